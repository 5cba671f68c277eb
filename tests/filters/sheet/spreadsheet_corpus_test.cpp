// The three spreadsheet filters on the development corpus: words found
// against LibreOffice's export of every sheet (as shared/tools/textscore
// counts them), and a truthful code for every encrypted or broken workbook.
// Skips when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "filters/ods/ods_filter.h"
#include "filters/xls/biff_cells.h"
#include "filters/xlsx/xlsx_filter.h"
#include "platform/core/text.h"
#include "tests/filters/zipxml/package_builder.h"
#include "tests/support/corpus_words.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Format {
  const char* name;
  ExtractFunction extract;
};

class SpreadsheetCorpusTest : public ::testing::TestWithParam<Format> {};

// Mean recall over the workbooks that have a reference; an encrypted
// workbook (named so in the corpus) needs a password; one without a
// reference (LibreOffice could not read it) is never a clean success.
TEST_P(SpreadsheetCorpusTest, RecallAndTruthfulOutcomes) {
  const Format& format = GetParam();
  const fs::path dir = fs::path(QM_CORPUS_DIR) / format.name;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "development corpus not found at " << dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == std::string(".") + format.name) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  double sum = 0;
  size_t scored = 0;
  for (const fs::path& file : files) {
    const Extracted out = Extract(format.extract, ReadFile(file));
    const std::string name = file.filename().string();
    const fs::path reference = file.string() + ".ref.txt";
    if (name.find("password") != std::string::npos || name.find("protected") != std::string::npos) {
      EXPECT_EQ(out.code, FILTER_E_PASSWORD) << name;
      EXPECT_EQ(out.text, "") << name;
    } else if (!fs::exists(reference)) {
      EXPECT_NE(out.code, S_OK) << name << " is broken and should say so";
    } else {
      EXPECT_EQ(out.code, S_OK) << name;
      const double recall = Recall(out.text, ReadFile(reference));
      EXPECT_GE(recall, 0.9) << name;
      sum += recall;
      ++scored;
    }
  }
  ASSERT_GT(scored, 0u);
  const double mean = sum / double(scored);
  std::printf("%s: mean recall %.4f over %zu workbooks\n", format.name, mean, scored);
  EXPECT_GE(mean, 0.98);
}

INSTANTIATE_TEST_SUITE_P(Formats, SpreadsheetCorpusTest,
                         ::testing::Values(Format{"xls", ExtractXls}, Format{"xlsx", ExtractXlsx}, Format{"ods", ExtractOds}),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

// The encrypted OOXML workbook of the corpus is a compound file: read as an
// .xls by name, it still needs a password.
TEST(SpreadsheetCorpusTest, EncryptedPackageNamedXls) {
  const fs::path file = fs::path(QM_CORPUS_DIR) / "xlsx" / "msoffcrypto_example_password.xlsx";
  if (!fs::exists(file)) GTEST_SKIP() << "development corpus not found at " << file;
  EXPECT_EQ(Extract(ExtractXls, ReadFile(file)).code, FILTER_E_PASSWORD);
}

}  // namespace
