// The tree's direction rule, read from the #include lines of the sources:
// platform <- filters <- loader, converters <- program; inside program,
// workbench/ and batch/ use engine/ and never each other, and the engine
// knows no window. A wrong-way include fails here with its file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The part a tree path belongs to, at the level the rule speaks of:
// "program/engine", "program/workbench", "platform/core", "filters", ...
std::string PartOf(const std::string& path) {
  const size_t slash = path.find('/');
  const std::string top = path.substr(0, slash);
  if ((top == "program" || top == "platform") && slash != std::string::npos) {
    const size_t next = path.find('/', slash + 1);
    if (next != std::string::npos) return path.substr(0, next);
  }
  return top;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Why `from` (a source file) may not include `to` (a path in the tree), or
// nothing when it may. Paths are relative to the source root.
std::optional<std::string> WrongWay(const std::string& from, const std::string& to) {
  const std::string fromPart = PartOf(from), toPart = PartOf(to);
  const std::string fromTop = fromPart.substr(0, fromPart.find('/'));
  const std::string toTop = toPart.substr(0, toPart.find('/'));
  if (toTop == "tests" || toTop == "bench") return "only tests and benchmarks include " + toTop + "/";
  if (fromTop == "platform") {
    if (toTop != "platform") return "platform/ uses nothing of ours above it";
    if (fromPart == "platform/core" && toPart != "platform/core") return "platform/core is the base of platform/";
    return std::nullopt;
  }
  if (fromTop == "filters") {
    if (toTop != "filters" && toTop != "platform") return "filters/ use only platform/";
    if (toPart == "platform/window") return "filters/ know no window";
    return std::nullopt;
  }
  if (fromTop == "loader" || fromTop == "converters") {
    if (toTop != fromTop && toTop != "filters" && toTop != "platform") return fromTop + "/ uses only filters/ and platform/";
    if (toPart == "platform/window") return fromTop + "/ knows no window";
    return std::nullopt;
  }
  if (fromTop == "program") {
    if (toTop == "filters" || toTop == "converters") return "program/ reaches " + toTop + "/ only through the library or a process";
    if (toTop == "loader" && !StartsWith(to, "loader/brindlecap.h") && !StartsWith(to, "loader/load_doc_text.h"))
      return "program/ uses the library only through its exported LoadDoc";
    if (fromPart == "program/engine") {
      if (toPart == "platform/window") return "the engine knows no window";
      if (toTop == "program" && toPart != "program/engine") return "the engine uses nothing else of program/";
    }
    if (fromPart == "program/batch" && toTop == "program" && toPart != "program/batch" && toPart != "program/engine")
      return "batch/ uses the engine only";
    if (fromPart == "program/batch" && toPart == "platform/window") return "batch/ knows no window";
    if (fromPart == "program/workbench" && toPart == "program/batch") return "workbench/ never uses batch/";
    if (fromPart == "program/workbook" && toTop == "program" && toPart != "program/workbook" &&
        toPart != "program/engine")
      return "workbook/ takes values, not the dialog's state";
    return std::nullopt;
  }
  return std::nullopt;
}

TEST(IncludeDirection, TheRuleItself) {
  const struct {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"platform/core/files.cpp", "platform/core/text.h", true},
      {"platform/core/files.cpp", "platform/winapi/hresult.h", false},
      {"platform/winapi/bstr.cpp", "platform/core/text.h", true},
      {"platform/spreadsheet/x.cpp", "filters/core/ifilter.h", false},
      {"filters/doc/x.cpp", "platform/compound/compound_file.h", true},
      {"filters/doc/x.cpp", "loader/extract.h", false},
      {"loader/extract.cpp", "filters/core/registry.h", true},
      {"loader/extract.cpp", "converters/common/text_output.h", false},
      {"converters/tco/tco.cpp", "loader/brindlecap.h", false},
      {"converters/xto/x.cpp", "filters/pdf/pdf_text.h", true},
      {"program/engine/convert.cpp", "loader/brindlecap.h", true},
      {"program/engine/convert.cpp", "loader/extract.h", false},
      {"program/engine/convert.cpp", "filters/core/ifilter.h", false},
      {"program/engine/job.cpp", "program/workbench/job.h", false},
      {"program/engine/job.cpp", "platform/window/window.h", false},
      {"program/batch/main.cpp", "program/engine/job.h", true},
      {"program/batch/main.cpp", "program/workbench/job.h", false},
      {"program/workbench/job.cpp", "program/batch/report.h", false},
      {"program/workbench/job.cpp", "program/workbook/workbook.h", true},
      {"program/workbook/settings_file.cpp", "program/workbench/state/job_state.h", false},
      {"program/engine/job.cpp", "tests/support/temp_dir.h", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!WrongWay(c.from, c.to).has_value(), c.allowed) << c.from << " -> " << c.to;
}

TEST(IncludeDirection, EveryIncludeOfTheTreePointsTheRightWay) {
  const fs::path root = QM_SOURCE_DIR;
  const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  const std::vector<std::string> parts = {"platform", "filters", "loader", "converters", "program"};
  size_t filesRead = 0;
  for (const std::string& part : parts) {
    ASSERT_TRUE(fs::is_directory(root / part)) << "the tree has no " << part << "/";
    for (const auto& entry : fs::recursive_directory_iterator(root / part)) {
      const std::string ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".in")) continue;
      const std::string from = fs::relative(entry.path(), root).generic_string();
      std::ifstream in(entry.path());
      std::string line;
      std::smatch match;
      for (int number = 1; std::getline(in, line); ++number) {
        if (!std::regex_search(line, match, include)) continue;
        std::string to = match[1];
        // A name without a folder is beside the including file.
        if (to.find('/') == std::string::npos) to = fs::path(from).parent_path().generic_string() + "/" + to;
        if (const auto why = WrongWay(from, to)) ADD_FAILURE() << from << ":" << number << ": includes \"" << match[1] << "\": " << *why;
      }
      ++filesRead;
    }
  }
  EXPECT_GT(filesRead, 0u);
}

}  // namespace
