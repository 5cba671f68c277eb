// The tree's direction rule, read from the #include lines of the sources:
// platform <- filters <- loader, converters <- program. Inside program,
// workbench/ and batch/ use engine/ and never each other, and the engine knows
// no window (no platform/window, no Qt). A wrong-way include fails here,
// naming its file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folders that ship; tests/ and bench/ may include any of them.
const std::vector<std::string> kShippedParts = {"platform", "filters", "loader", "converters", "program"};

// Inside platform/, what each folder may use besides itself. core is the base;
// a new folder must be given its row here before it can be included.
const std::map<std::string, std::set<std::string>> kPlatformUses = {
    {"platform/core", {}},
    {"platform/winapi", {"platform/core"}},
    {"platform/compound", {"platform/core", "platform/winapi"}},
    {"platform/biff", {"platform/core"}},
    {"platform/spreadsheet", {"platform/core", "platform/winapi", "platform/compound", "platform/biff"}},
    {"platform/ipc", {"platform/core"}},
    {"platform/sandbox", {"platform/core", "platform/ipc"}},
    {"platform/window", {"platform/core", "platform/winapi"}},
};

// What the programs may include of the library: its exported surface and the
// one helper around its LoadDoc call.
const std::set<std::string> kLibrarySurface = {"loader/brindlecap.h", "loader/load_doc_text.h"};

// The part a tree path belongs to, at the level the rule speaks of:
// "platform/core", "converters/xto", "program/engine", "filters", "loader".
std::string PartOf(const std::string& path) {
  const size_t slash = path.find('/');
  const std::string top = path.substr(0, slash);
  if (top == "platform" || top == "program" || top == "converters") {
    const size_t next = slash == std::string::npos ? std::string::npos : path.find('/', slash + 1);
    if (next != std::string::npos) return path.substr(0, next);
  }
  return top;
}

std::string TopOf(const std::string& part) { return part.substr(0, part.find('/')); }

// Why `from` (a source file) may not include the tree path `to`, or nothing
// when it may. Paths are relative to the source root.
std::optional<std::string> WrongWay(const std::string& from, const std::string& to) {
  const std::string fromPart = PartOf(from), toPart = PartOf(to);
  const std::string fromTop = TopOf(fromPart), toTop = TopOf(toPart);
  if (toTop == "tests" || toTop == "bench") return "only tests and benchmarks include " + toTop + "/";
  if (fromPart == toPart) return std::nullopt;
  const bool toPlatform = toTop == "platform";

  if (fromTop == "platform") {
    if (!toPlatform) return "platform/ uses nothing of ours above it";
    const auto row = kPlatformUses.find(fromPart);
    if (row == kPlatformUses.end()) return fromPart + " has no row in the platform table of this test";
    if (!row->second.count(toPart)) return fromPart + " does not use " + toPart;
    return std::nullopt;
  }
  // Below program/, nothing knows a window or runs a process of its own.
  if (toPart == "platform/window" && fromTop != "program") return fromTop + "/ knows no window";
  if ((toPart == "platform/ipc" || toPart == "platform/sandbox") && fromTop != "program" &&
      fromPart != "converters/worker")
    return "only the worker and the engine talk over " + toPart;

  if (fromTop == "filters") {
    if (toTop != "filters" && !toPlatform) return "filters/ use only platform/";
    return std::nullopt;
  }
  if (fromTop == "loader") {
    if (toTop != "loader" && toTop != "filters" && !toPlatform) return "loader/ uses only filters/ and platform/";
    return std::nullopt;
  }
  if (fromTop == "converters") {
    if (toTop != "converters" && toTop != "filters" && !toPlatform)
      return "converters/ use only filters/ and platform/";
    // common/ is their base; the worker serves xto's and tco's conversions.
    if (toTop == "converters" && toPart != "converters/common" && fromPart != "converters/worker")
      return fromPart + " uses only converters/common of the other converters";
    if (fromPart == "converters/common" && toTop == "converters") return "converters/common is their base";
    return std::nullopt;
  }
  if (fromTop == "program") {
    if (toTop == "filters" || toTop == "converters")
      return "program/ reaches " + toTop + "/ only through the library or a process";
    if (toTop == "loader" && !kLibrarySurface.count(to))
      return "program/ uses the library only through its exported surface";
    if (toPart == "platform/window" && fromPart != "program/workbench") return fromPart + " knows no window";
    if (toTop != "program") return std::nullopt;
    if (fromPart == "program/engine") return "the engine uses nothing else of program/";
    if (fromPart == "program/batch" && toPart != "program/engine") return "batch/ uses the engine only";
    if (fromPart == "program/workbook" && toPart != "program/engine")
      return "workbook/ takes values, not the dialog's state";
    if (fromPart == "program/workbench" && toPart == "program/batch") return "workbench/ never uses batch/";
    return std::nullopt;
  }
  return std::nullopt;
}

// Why `from` may not include the system header `name`, or nothing when it may.
std::optional<std::string> WrongWaySystem(const std::string& from, const std::string& name) {
  const bool qt = std::regex_search(name, std::regex(R"(^Qt|^Q[A-Z])"));
  if (qt && PartOf(from) != "platform/window" && PartOf(from) != "program/workbench")
    return "Qt belongs to the window layer and the dialog program";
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
      {"platform/spreadsheet/x.cpp", "platform/compound/compound_file.h", true},
      {"platform/spreadsheet/x.cpp", "filters/core/ifilter.h", false},
      {"platform/sandbox/x.cpp", "platform/ipc/channel.h", true},
      {"platform/ipc/x.cpp", "platform/sandbox/sandbox.h", false},
      {"platform/window/x.cpp", "platform/spreadsheet/workbook.h", false},
      {"platform/newpart/x.cpp", "platform/core/text.h", false},
      {"filters/doc/x.cpp", "platform/compound/compound_file.h", true},
      {"filters/doc/x.cpp", "platform/window/window.h", false},
      {"filters/doc/x.cpp", "platform/ipc/channel.h", false},
      {"filters/doc/x.cpp", "loader/extract.h", false},
      {"loader/extract.cpp", "filters/core/registry.h", true},
      {"loader/extract.cpp", "converters/common/text_output.h", false},
      {"loader/loaddoc/main.cpp", "loader/extract_to.h", true},
      {"converters/tco/tco.cpp", "loader/brindlecap.h", false},
      {"converters/tco/tco.cpp", "converters/common/text_output.h", true},
      {"converters/tco/tco.cpp", "converters/xto/xto_convert.h", false},
      {"converters/common/text_output.cpp", "converters/xto/xto_convert.h", false},
      {"converters/worker/x.cpp", "converters/xto/xto_convert.h", true},
      {"converters/worker/x.cpp", "platform/sandbox/sandbox.h", true},
      {"converters/xto/x.cpp", "filters/pdf/pdf_text.h", true},
      {"program/engine/convert.cpp", "loader/brindlecap.h", true},
      {"program/engine/convert.cpp", "loader/extract.h", false},
      {"program/engine/convert.cpp", "filters/core/ifilter.h", false},
      {"program/engine/convert.cpp", "converters/common/exit_codes.h", false},
      {"program/engine/pool.cpp", "platform/ipc/channel.h", true},
      {"program/engine/job.cpp", "program/workbench/job.h", false},
      {"program/engine/job.cpp", "platform/window/window.h", false},
      {"program/batch/main.cpp", "program/engine/job.h", true},
      {"program/batch/main.cpp", "program/workbench/job.h", false},
      {"program/workbench/job.cpp", "program/batch/report.h", false},
      {"program/workbench/job.cpp", "program/workbook/workbook.h", true},
      {"program/workbench/job.cpp", "platform/window/window.h", true},
      {"program/workbook/settings_file.cpp", "program/workbench/state/job_state.h", false},
      {"program/engine/job.cpp", "tests/support/temp_dir.h", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!WrongWay(c.from, c.to).has_value(), c.allowed) << c.from << " -> " << c.to;

  EXPECT_TRUE(WrongWaySystem("program/engine/job.cpp", "QString").has_value());
  EXPECT_TRUE(WrongWaySystem("filters/html/x.cpp", "QtCore/QString").has_value());
  EXPECT_FALSE(WrongWaySystem("platform/window/qt_window.cpp", "QApplication").has_value());
  EXPECT_FALSE(WrongWaySystem("program/engine/job.cpp", "queue").has_value());
}

TEST(IncludeDirection, EveryIncludeOfTheTreePointsTheRightWay) {
  const fs::path root = QM_SOURCE_DIR;
  const std::regex include(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
  size_t includesRead = 0;
  for (const std::string& part : kShippedParts) {
    ASSERT_TRUE(fs::is_directory(root / part)) << "the tree has no " << part << "/";
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / part)) {
      const std::string ext = entry.path().extension();
      if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".c" || ext == ".in"))
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string from = fs::relative(file, root).generic_string();
      std::ifstream in(file);
      std::string line;
      std::smatch match;
      for (int number = 1; std::getline(in, line); ++number) {
        if (!std::regex_search(line, match, include)) continue;
        ++includesRead;
        const std::string written = match[2];
        const std::string top = written.substr(0, written.find('/'));
        const bool ours = std::find(kShippedParts.begin(), kShippedParts.end(), top) != kShippedParts.end() ||
                          top == "tests" || top == "bench";
        std::optional<std::string> why;
        if (match[1] == "<" && !ours) {
          why = WrongWaySystem(from, written);
        } else {
          // A quoted name is the tree's, from its root, or beside the includer.
          std::string to = written;
          if (!ours) to = (fs::path(from).parent_path() / written).lexically_normal().generic_string();
          why = WrongWay(from, to);
        }
        if (why) ADD_FAILURE() << from << ":" << number << ": " << line << ": " << *why;
      }
    }
  }
  EXPECT_GT(includesRead, 100u) << "the tree's includes were not found under " << root;
}

}  // namespace
