// Runs tests/support/xlrd_check.py: xlrd, an independent reader, opens a
// workbook of ours and compares every cell with what the test expects.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace xlrd_check {

constexpr const char* kPython = "/usr/bin/python3";

// One cell xlrd should read: `kind` picks which of `text` or `number` is compared, and an unset
// `bold` is written as null.
struct Cell {
  int row = 0;
  int column = 0;
  enum Kind { Text, Number, Empty } kind = Empty;
  std::u16string text;
  double number = 0;
  std::optional<bool> bold;
};

// Why xlrd cannot run here, or empty when it can.
inline std::string Unavailable() {
  // Checks only that the interpreter can be executed; the import check comes next.
  if (::access(kPython, X_OK) != 0) return std::string(kPython) + " is not installed";
  // The import exits nonzero when the module is missing, and stderr is discarded.
  if (std::system("/usr/bin/python3 -c 'import xlrd' 2>/dev/null") != 0) return "python3-xlrd is not installed";
  return {};
}

inline std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  char buffer[8];
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(char(c));
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(c));
      out += buffer;
    }
  }
  return out + "\"";
}

// Empty when xlrd reads exactly `cells` (and nothing else) from the first
// sheet; otherwise xlrd's complaints.
inline std::string Check(const std::string& workbook, const std::string& sheetName, int rows, int columns,
                         const std::vector<Cell>& cells) {
  const std::string expectation = workbook + ".expect.json";
  {
    std::ofstream json(expectation);
    // Seventeen significant digits let each double read back unchanged.
    json.precision(17);
    json << "{\"sheet\": \"" << sheetName << "\", \"rows\": " << rows << ", \"cols\": " << columns
         << ", \"cells\": [";
    for (size_t i = 0; i < cells.size(); ++i) {
      const Cell& c = cells[i];
      json << (i ? ",\n" : "") << "[" << c.row << ", " << c.column << ", ";
      switch (c.kind) {
        case Cell::Text: json << "\"text\", " << JsonString(c.text); break;
        case Cell::Number: json << "\"number\", " << c.number; break;
        case Cell::Empty: json << "\"empty\", null"; break;
      }
      json << ", " << (c.bold ? (*c.bold ? "true" : "false") : "null") << "]";
    }
    json << "]}\n";
  }
  // The script's stderr joins its stdout, so its complaints reach `output`.
  const std::string command = std::string(kPython) + " " QM_SOURCE_DIR "/tests/support/xlrd_check.py '" + workbook +
                              "' '" + expectation + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "cannot start python";
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  // `pclose` returns a wait status, so only a normal exit with code zero counts as a pass.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return output.empty() ? "xlrd_check failed" : output;
}

}  // namespace xlrd_check
