// Extraction quality of tco on the corpus, scored against the reference text
// beside each document (LibreOffice's export) with the shared textscore tool.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/core/process.h"

namespace fs = std::filesystem;

namespace {

// The per-format mean recall must reach 0.98, even though any one document may fall as low as
// kMinRecall.
constexpr double kMinMeanRecall = 0.98;
constexpr double kMinRecall = 0.90;
constexpr double kMinPrecision = 0.90;

// Documents whose reference disagrees with what a reader of the document
// sees, so recall against it says nothing about us.
const std::map<std::string, const char*> kRecallExempt = {
    {"pandoc_track_changes_deletion.docx", "the reference shows the tracked deletion; we accept changes"},
    {"pandoc_unicode.docx", "the reference keeps Symbol-font characters as codes; we show the symbols they draw"},
    {"pandoc_trackedChanges.odt", "the reference shows the tracked deletion; we accept changes"},
    {"poi_smartart-rotated-text.pptx", "the reference is a PDF rendering that splits the rotated words"},
    {"tika_testPPT_groups.pptx", "the reference is a PDF rendering that splits and joins words"},
};
// Documents with text the reference leaves out (notes, text boxes, speaker
// notes, comments, headers and footers, text beyond the slide's edge), so our extra
// words lower precision.
const std::set<std::string> kPrecisionExempt = {
    "nwe_test13.docx", "pandoc_notes.docx",      "tika_testWORD_text_box.docx",   "odfdo_note.odt",
    "pandoc_footnote.odt", "poi_table_test2.pptx", "poi_with_japanese.pptx", "tika_testPPT_various.pptx",
    "poi_smartart-rotated-text.pptx", "tika_testPPT_groups.pptx", "pandoc_unicode.odt", "tika_testFooter.odt",
    "tika_testPPT_comment.pptx",
};

// Finds "name": and parses the number just past it; the +3 skips the two quotes and the colon. For
// "recall" that is 6+3=9 characters after the match. Returns -1 when the key is absent; atof
// returns 0 when no number follows.
double Field(const std::string& json, const std::string& name) {
  const size_t at = json.find("\"" + name + "\":");
  if (at == std::string::npos) return -1;
  return std::atof(json.c_str() + at + name.size() + 3);
}

// Runs textscore with --json and collects its whole standard output. When popen fails the result
// is empty, so Field gives -1 and the ASSERT_GE on recall reports the JSON.
std::string Score(const fs::path& tool, const fs::path& output, const fs::path& reference) {
  const std::string command = "'" + tool.string() + "' '" + output.string() + "' '" + reference.string() + "' --json";
  std::string json;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) json += buffer;
    pclose(pipe);
  }
  return json;
}

TEST(TcoQualityTest, RecallAndPrecisionAgainstTheReferences) {
  const fs::path corpus = QM_CORPUS_DIR;
  // textscore lives in tools/, a sibling of the corpus directory.
  const fs::path tool = corpus.parent_path() / "tools" / "textscore";
  if (!fs::exists(corpus / "MANIFEST.tsv")) GTEST_SKIP() << "no corpus at " << corpus;
  if (!fs::exists(tool)) GTEST_SKIP() << "no textscore at " << tool;
  // mkdtemp replaces the XXXXXX in place, so pattern itself becomes the directory path.
  char pattern[] = "/tmp/tco_quality_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;

  for (const char* format : {"docx", "odt", "pptx"}) {
    double recallSum = 0;
    int counted = 0;
    for (const auto& entry : fs::directory_iterator(corpus / format)) {
      const fs::path doc = entry.path();
      // Only files with the format's own extension are run; each extension is tested with the mode
      // of the same name.
      if (doc.extension() != std::string(".") + format) continue;
      const fs::path reference = doc.string() + ".ref.txt";
      // Documents without a reference text are not run or scored.
      if (!fs::exists(reference)) continue;
      const std::string name = doc.filename().string();
      const fs::path output = dir / (name + ".txt");
      ProcessOptions options;
      options.timeLimit = std::chrono::seconds(60);
      const ProcessResult run = RunHiddenProcessArgv({std::string(QM_BIN_DIR) + "/tco", format, doc.string(), output.string()}, options);
      // Only a normal exit is required; tco's exit status is not checked here, only the score of
      // its output.
      ASSERT_TRUE(run.exited) << name;
      const std::string json = Score(tool, output, reference);
      const double recall = Field(json, "recall"), precision = Field(json, "precision");
      ASSERT_GE(recall, 0) << name << ": textscore said " << json;
      std::printf("%-45s recall %.4f precision %.4f\n", name.c_str(), recall, precision);
      // Recall-exempt documents are printed but take part in neither check nor the mean.
      if (kRecallExempt.count(name)) continue;
      EXPECT_GE(recall, kMinRecall) << name;
      // The precision exemption lifts only the precision check; the document's recall still counts
      // toward the mean.
      if (!kPrecisionExempt.count(name)) {
        EXPECT_GE(precision, kMinPrecision) << name;
      }
      recallSum += recall;
      ++counted;
    }
    // A format with no scored document gets no mean check, avoiding a division by zero.
    if (counted > 0) {
      std::printf("%s: mean recall %.4f over %d documents\n", format, recallSum / counted, counted);
      EXPECT_GE(recallSum / counted, kMinMeanRecall) << format;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
