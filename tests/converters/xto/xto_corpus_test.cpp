// Extraction quality on the development corpus, scored like pdftotext's own
// output: against its reference (ref.txt, made by pdftotext) and against the
// source projects' expected texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <memory>

#include "converters/xto/xto_convert.h"
#include "xto_test_support.h"

namespace {
namespace fs = std::filesystem;
const fs::path kCorpus = QM_CORPUS_DIR;
const fs::path kTextScore = kCorpus.parent_path() / "tools" / "textscore";
// Recall against pdftotext's reference must reach 0.99 for every corpus PDF that differs from it.
constexpr double kMinRecall = 0.99;

// -1 marks a value textscore did not report.
struct Score {
  double recall = -1;
  double order = -1;
};

// Parses the number after "name": in the JSON; the +3 skips two quotes and the colon. Returns -1
// when the key is absent.
double Field(const std::string& json, const std::string& name) {
  const size_t at = json.find("\"" + name + "\":");
  return at == std::string::npos ? -1 : std::strtod(json.c_str() + at + name.size() + 3, nullptr);
}

Score TextScore(const fs::path& output, const fs::path& reference) {
  const std::string command = "'" + kTextScore.string() + "' '" + output.string() + "' '" + reference.string() + "' --json";
  // The deleter is pclose, so the pipe is closed on every way out. When popen fails the read loop
  // does not run, and both fields come back -1.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string json;
  char buffer[1024];
  for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) json.append(buffer, n);
  return {Field(json, "recall"), Field(json, "order")};
}

TEST(XtoCorpus, MatchesPdftotextQuality) {
  if (!fs::is_directory(kCorpus / "pdf")) GTEST_SKIP() << "no corpus at " << kCorpus;
  if (!fs::exists(kTextScore)) GTEST_SKIP() << "no textscore at " << kTextScore;
  TempDir dir{"xto"};
  int scored = 0;
  for (const auto& entry : fs::directory_iterator(kCorpus / "pdf")) {
    const fs::path pdf = entry.path();
    if (pdf.extension() != ".pdf") continue;
    const fs::path ref = pdf.string() + ".ref.txt";
    const fs::path expected = pdf.string() + ".expected.txt";
    if (!fs::exists(ref)) continue;  // the password-protected sample has none
    const std::string out = dir / (pdf.filename().string() + ".txt");
    const ConversionOutcome outcome = ConvertPdfToText(ParseXtoArguments({"-enc", "UTF-8", pdf.string(), out}));
    ASSERT_EQ(outcome.exitCode, kExitOk) << pdf << ": " << outcome.message;

    // Word for word pdftotext's text: it scores as pdftotext does, and
    // textscore (seconds per file) need not run.
    std::string lf = ReadBytes(out);
    // xto ends lines with \r\n; removing every \r lets the output compare with the reference byte
    // for byte.
    std::erase(lf, '\r');
    // An exact match counts as scored without running textscore, which takes seconds per file.
    if (lf == ReadBytes(ref)) {
      ++scored;
      continue;
    }
    const Score vsRef = TextScore(out, ref);
    ASSERT_GE(vsRef.recall, 0) << "textscore did not run for " << pdf;
    EXPECT_GE(vsRef.recall, kMinRecall) << pdf;
    // Where the source project's expected text exists, our output must score at least as well as
    // pdftotext's on both recall and order.
    if (fs::exists(expected)) {
      const Score ours = TextScore(out, expected);
      const Score theirs = TextScore(ref, expected);
      EXPECT_GE(ours.recall, theirs.recall) << pdf;
      EXPECT_GE(ours.order, theirs.order) << pdf;
    }
    ++scored;
  }
  // Fails if the corpus directory held no scorable PDF.
  EXPECT_GT(scored, 0);
}
}  // namespace
