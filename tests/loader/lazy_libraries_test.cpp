// expat, gumbo, minizip and zlib are opened when a document needs them, not
// at start: the programs and the library name none of them, a DOC or an XLS
// never loads them, and a document that needs one that cannot be loaded
// fails with E_MODULE_NOT_FOUND instead of crashing. loaddoc runs here with a
// preloaded shim that refuses chosen libraries and lists what was loaded.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filters/core/lazy_libraries.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

enum Library : unsigned { kExpat = 1, kGumbo = 2, kMinizip = 4, kZlib = 8 };
constexpr unsigned kAll = kExpat | kGumbo | kMinizip | kZlib;
struct Known {
  Library library;
  const char* soname;
};
constexpr Known kLibraries[] = {
    {kExpat, kExpatSoname}, {kGumbo, kGumboSoname}, {kMinizip, kMinizipSoname}, {kZlib, kZlibSoname}};

std::string Names(unsigned set) {
  std::string names;
  for (const Known& known : kLibraries)
    if (set & known.library) names += (names.empty() ? "" : ",") + std::string(known.soname);
  return names;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RunCommand(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int rc = ::pclose(pipe);
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

struct LoaddocRun {
  int exitStatus = -1;
  std::string code;  // the result code loaddoc reports, "0x........"
  std::string text;
  unsigned loaded = 0;  // which of the four were loaded at exit
};

// Runs loaddoc on `document` with the libraries in `refused` refused.
LoaddocRun RunLoaddoc(const fs::path& document, unsigned refused) {
  TempDir dir("lazy");
  const fs::path out = dir.path() / "out.txt", loaded = dir.path() / "loaded.txt";
  // The shim comes before the address sanitizer's runtime in a sanitizer build.
  const char* asan = ::getenv("ASAN_OPTIONS");
  const std::string asanOptions = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  const std::string command = "env LD_PRELOAD='" + std::string(QM_REFUSE_SHIM) + "' QM_REFUSE_LIBRARIES='" +
                              Names(refused) + "' QM_LOADED_LIBRARIES='" + loaded.string() + "' ASAN_OPTIONS='" +
                              asanOptions + "' '" + QM_BIN_DIR + "/loaddoc' '" + document.string() + "' '" +
                              out.string() + "' 2>&1";
  LoaddocRun run;
  const std::string said = RunCommand(command, run.exitStatus);
  if (const size_t at = said.rfind("0x"); at != std::string::npos) run.code = said.substr(at, 10);
  run.text = ReadAll(out);
  std::istringstream lines(ReadAll(loaded));
  for (std::string line; std::getline(lines, line);)
    for (const Known& known : kLibraries)
      if (fs::path(line).filename() == known.soname) run.loaded |= known.library;
  return run;
}

fs::path Corpus() { return QM_CORPUS_DIR; }

// LibreOffice's PPT with a spreadsheet object, which it stores deflated.
fs::path WritePptWithDeflatedObject(const TempDir& dir) {
  const std::string fixture = std::string(QM_SOURCE_DIR) + "/tests/fixtures/embedded/embedded_sheet.ppt.gz";
  std::string bytes;
  if (gzFile in = gzopen(fixture.c_str(), "rb")) {
    char buffer[65536];
    for (int got; (got = gzread(in, buffer, sizeof buffer)) > 0;) bytes.append(buffer, size_t(got));
    gzclose(in);
  }
  const fs::path path = dir.path() / "embedded_sheet.ppt";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(LazyLibraries, NoProgramOrLibraryNamesThem) {
  for (const char* file : {"loaddoc", "libBrindlecap.so", "tco", "quillmere-worker"}) {
    int status = -1;
    const std::string dynamic = RunCommand("readelf -d '" + std::string(QM_BIN_DIR) + "/" + file + "' 2>/dev/null", status);
    if (dynamic.empty()) GTEST_SKIP() << "readelf is not available";
    EXPECT_NE(dynamic.find("(NEEDED)"), std::string::npos) << file;
    for (const Known& known : kLibraries)
      EXPECT_EQ(dynamic.find("[" + std::string(known.soname) + "]"), std::string::npos) << file << " needs " << known.soname;
  }
}

TEST(LazyLibraries, OnlyTheDocumentsThatNeedOneLoadIt) {
  if (!fs::exists(Corpus() / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << Corpus();
  TempDir dir("lazy-ppt");
  const struct {
    fs::path document;
    unsigned loaded;
  } rows[] = {
      {Corpus() / "xls/poi_SampleSS.xls", 0},
      {Corpus() / "doc/nwe_test11.doc", 0},
      {Corpus() / "ppt/poi_SampleShow.ppt", 0},
      // minizip brings zlib with it.
      {Corpus() / "docx/pandoc_tables.docx", kExpat | kMinizip | kZlib},
      {Corpus() / "xlsx/calamine_has_x000D_.xlsx", kExpat | kMinizip | kZlib},
      {Corpus() / "html/htmltotext_test.html", kGumbo},
      {Corpus() / "epub/pandoc_tiny.epub", kAll},
      {WritePptWithDeflatedObject(dir), kZlib},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.document.string());
    const LoaddocRun run = RunLoaddoc(row.document, 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(run.text.empty());
    EXPECT_EQ(run.loaded, row.loaded) << "loaded " << Names(run.loaded);
  }
}

TEST(LazyLibraries, AMissingLibraryFailsOnlyTheDocumentsThatNeedIt) {
  if (!fs::exists(Corpus() / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << Corpus();
  constexpr char kModuleNotFound[] = "0x8007007E";
  const struct {
    const char* document;
    unsigned refused;
  } failing[] = {
      {"docx/pandoc_tables.docx", kMinizip}, {"docx/pandoc_tables.docx", kExpat},
      {"odt/odfdo_dormeur.odt", kExpat},     {"xlsx/calamine_has_x000D_.xlsx", kMinizip},
      {"epub/pandoc_tiny.epub", kGumbo},     {"html/htmltotext_test.html", kGumbo},
  };
  for (const auto& row : failing) {
    SCOPED_TRACE(std::string(row.document) + " without " + Names(row.refused));
    const LoaddocRun run = RunLoaddoc(Corpus() / row.document, row.refused);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.code, kModuleNotFound);
    EXPECT_TRUE(run.text.empty());
  }

  // Documents that need none convert as ever.
  for (const char* document : {"xls/poi_SampleSS.xls", "doc/nwe_test11.doc", "ppt/poi_SampleShow.ppt"}) {
    SCOPED_TRACE(document);
    const LoaddocRun without = RunLoaddoc(Corpus() / document, kAll), with = RunLoaddoc(Corpus() / document, 0);
    EXPECT_EQ(without.exitStatus, 0);
    EXPECT_EQ(without.code, "0x00000000");
    EXPECT_FALSE(without.text.empty());
    EXPECT_EQ(without.text, with.text);
  }

  // Without zlib a deflated object is skipped like a damaged one; the slides stay.
  TempDir dir("lazy-ppt");
  const fs::path ppt = WritePptWithDeflatedObject(dir);
  const LoaddocRun with = RunLoaddoc(ppt, 0), without = RunLoaddoc(ppt, kZlib);
  EXPECT_NE(with.text.find("Embedded: Object 1.xls"), std::string::npos) << with.text;
  EXPECT_EQ(without.exitStatus, 0);
  EXPECT_EQ(without.text, "Slide with an embedded sheet");
}

}  // namespace
