// The tco program as the dialog runs it: arguments, exit codes, the text file
// it leaves, and every DOCX, ODT and PPTX document of the corpus.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/process.h"
#include "tests/filters/zipxml/package_builder.h"

namespace fs = std::filesystem;

namespace {


// A converter that runs longer than this on one small document is hung.
constexpr std::chrono::seconds kTimeLimit{60};

// Each test gets its own mkdtemp directory, removed with everything in it by TearDown.
class TcoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tco_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // The tco path is prepended here, so callers pass only tco's own arguments.
  static ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(QM_BIN_DIR) + "/tco");
    ProcessOptions options;
    options.timeLimit = kTimeLimit;
    return RunHiddenProcessArgv(args, options);
  }
  // Returns nullopt when the file cannot be opened, so tests can tell "no target written" from
  // "empty target".
  static std::optional<std::string> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

// --help exits 0. The argument lists, in order: no arguments, mode only, no target, unknown mode,
// upper-case mode, and one argument too many. Each must give 99, and no run may create the .txt.
TEST_F(TcoTest, ArgumentsAndHelp) {
  EXPECT_EQ(Run({"--help"}).exitStatus, 0);
  const std::string doc = Write("a.docx", BuildDocx("<w:p><w:r><w:t>x</w:t></w:r></w:p>"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"docx"}, {"docx", doc}, {"pdf", doc, doc + ".txt"}, {"DOCX", doc, doc + ".txt"}, {"docx", doc, "t", "extra"}}) {
    const ProcessResult r = Run(args);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 99) << args.size() << " arguments";
  }
  EXPECT_FALSE(fs::exists(doc + ".txt"));
}

// The mode names a format, but content decides how a file is read: a DOCX run as odt still
// converts. Lines in the text are separated by \r\n.
TEST_F(TcoTest, ConvertsByContentAndReportsFailures) {
  const std::string docx = BuildDocx("<w:p><w:r><w:t>Hello</w:t></w:r></w:p><w:p><w:r><w:t>w\xC3\xB6rld</w:t></w:r></w:p>");
  const std::string odt = BuildOdt("<text:p>from odt</text:p>");
  const std::string pptx = BuildPptx(OneSlide(PptxShape({"slide text"})));
  const std::string damaged = BuildDocx("<w:p><w:r><w:t>before</w:t></w:r></w:p><w:p><w:r><w:t>after</w:r>");
  const std::string rtf = "{\\rtf1\\ansi plain rtf\\par}";
  struct Case {
    const char* what;
    std::string mode;
    std::string bytes;
    int exit;
    std::optional<std::string> text;  // nullopt: no target file
  } cases[] = {
      {"docx", "docx", docx, 0, "Hello\r\nw\xC3\xB6rld"},
      {"docx named odt", "odt", docx, 0, "Hello\r\nw\xC3\xB6rld"},
      {"odt named docx", "docx", odt, 0, "from odt"},
      {"pptx named rtf", "rtf", pptx, 0, "slide text"},
      {"unknown content", "docx", "just some bytes", 1, std::nullopt},
      {"an empty file", "pptx", "", 1, std::nullopt},
      {"encrypted", "docx", BuildEncryptedOoxmlStandIn(), 3, std::nullopt},
      {"damaged: the text before the damage", "docx", damaged, 4, "before"},
      {"rtf", "rtf", rtf, 0, "plain rtf"},
      {"rtf named docx", "docx", rtf, 0, "plain rtf"},
      {"rtf fragment", "rtf", "{\\pard\\b frag\\b0\\par}{\\pard ment\\par}", 0, "frag\r\nment"},
      {"rtf fragment named docx", "docx", "{\\pard\\b frag\\b0\\par}", 1, std::nullopt},
      {"plain text named rtf", "rtf", "plain {text} with a \\ backslash", 1, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The source extension follows the mode, so in the "named" cases the extension disagrees with
    // the content.
    const std::string source = Write("doc" + std::to_string(n) + "." + c.mode, c.bytes);
    const std::string target = (dir_ / ("out" + std::to_string(n++) + ".txt")).string();
    const ProcessResult r = Run({c.mode, source, target});
    ASSERT_TRUE(r.exited) << c.what;
    EXPECT_EQ(r.exitStatus, c.exit) << c.what;
    const auto written = Read(target);
    if (c.text) {
      ASSERT_TRUE(written) << c.what;
      // Only a prefix of the output is compared, so text after the expected part is allowed; for
      // the damaged DOCX, "before" must lead.
      EXPECT_EQ(written->substr(0, c.text->size()), *c.text) << c.what;
    } else {
      EXPECT_FALSE(written) << c.what;
    }
  }
  // Nothing temporary is left beside the targets.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    // rfind(prefix, 0) == 0 tests whether the name starts with the prefix; any other name would be
    // a leftover file.
    EXPECT_TRUE(name.rfind("doc", 0) == 0 || name.rfind("out", 0) == 0) << name;
  }
}

// A missing source or a directory as source gives 1; a target inside missing directories gives 2.
// None of the failed runs may create o.txt.
TEST_F(TcoTest, SourceAndTargetErrors) {
  const std::string doc = Write("a.docx", BuildDocx("<w:p><w:r><w:t>x</w:t></w:r></w:p>"));
  EXPECT_EQ(Run({"docx", (dir_ / "missing.docx").string(), (dir_ / "o.txt").string()}).exitStatus, 1);
  EXPECT_EQ(Run({"docx", dir_.string(), (dir_ / "o.txt").string()}).exitStatus, 1);
  EXPECT_EQ(Run({"docx", doc, (dir_ / "no" / "such" / "dir.txt").string()}).exitStatus, 2);
  EXPECT_FALSE(fs::exists(dir_ / "o.txt"));
  // A target that already exists is replaced whole.
  const std::string target = Write("old.txt", std::string(10000, 'z'));
  EXPECT_EQ(Run({"docx", doc, target}).exitStatus, 0);
  EXPECT_EQ(Read(target), "x");
}

// Every DOCX, ODT and PPTX document of the corpus: exit 0, or the code its
// documented defect calls for (3 encrypted; 1 broken, or 4 with the text
// before the damage); never a crash or hang.
TEST_F(TcoTest, CorpusDocuments) {
  const fs::path corpus = QM_CORPUS_DIR;
  std::ifstream manifest(corpus / "MANIFEST.tsv");
  if (!manifest) GTEST_SKIP() << "no corpus at " << corpus;
  std::string line;
  int seen = 0;
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::stringstream row(line);
    // Splits the manifest line on tabs. Field 0 is the document path, field 1 the format and field
    // 6 the notes; shorter lines are skipped.
    for (std::string f; std::getline(row, f, '\t');) fields.push_back(f);
    if (fields.size() < 7) continue;
    const std::string& format = fields[1];
    if (format != "docx" && format != "odt" && format != "pptx") continue;
    const std::string& notes = fields[6];
    // ENCRYPTED is checked first, so notes with both words expect 3. Notes with neither expect 0.
    const int expected = notes.find("ENCRYPTED") != std::string::npos ? 3 : notes.find("BROKEN") != std::string::npos ? 1 : 0;
    const std::string target = (dir_ / (fs::path(fields[0]).filename().string() + ".txt")).string();
    const ProcessResult r = Run({format, (corpus / fields[0]).string(), target});
    EXPECT_TRUE(r.exited && !r.timedOut && r.signal == 0) << fields[0];
    // A BROKEN document may also exit 4 with the text before the damage; that is counted as the
    // expected 1.
    const bool partial = expected == 1 && r.exitStatus == 4;
    EXPECT_EQ(partial ? 1 : r.exitStatus, expected) << fields[0] << " (" << notes.substr(0, 40) << ")";
    // A target must exist after a clean run or a partial one, and only then.
    EXPECT_EQ(fs::exists(target), expected == 0 || partial) << fields[0];
    ++seen;
  }
  EXPECT_GT(seen, 0) << "the manifest lists no DOCX, ODT or PPTX document";
}

}  // namespace
