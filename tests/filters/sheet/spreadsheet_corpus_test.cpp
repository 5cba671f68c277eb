// The three spreadsheet filters on the development corpus: words found
// against LibreOffice's export of every sheet (as shared/tools/textscore
// counts them), and a truthful code for every encrypted or broken workbook.
// Skips when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "filters/ods/ods_filter.h"
#include "filters/xls/biff_cells.h"
#include "filters/xlsx/xlsx_filter.h"
#include "platform/core/text.h"
#include "tests/filters/zipxml/package_builder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool IsCjk(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Words as textscore counts them: runs of letters and digits, each CJK
// character a word of its own, compared without regard to case.
std::map<std::u32string, size_t> Words(std::string_view utf8) {
  std::u32string text;
  const std::u16string u16 = Utf8ToUtf16(utf8);
  for (size_t i = 0; i < u16.size(); ++i) {
    char32_t c = u16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u16.size()) c = 0x10000 + ((c - 0xD800) << 10) + (u16[++i] - 0xDC00);
    text.push_back(c);
  }
  std::map<std::u32string, size_t> words;
  std::u32string word;
  auto flush = [&] {
    if (!word.empty()) ++words[word];
    word.clear();
  };
  for (char32_t c : text) {
    if (IsCjk(c)) {
      flush();
      word.push_back(c);
      flush();
    } else if (c < 0x80 ? std::isalnum(int(c)) != 0 : c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x2BFF)) {
      word.push_back(c < 0x80 ? char32_t(std::tolower(int(c))) : c);
    } else {
      flush();
    }
  }
  flush();
  return words;
}

double Recall(std::string_view out, std::string_view reference) {
  const auto got = Words(out), want = Words(reference);
  size_t shared = 0, total = 0;
  for (const auto& [word, count] : want) {
    total += count;
    if (auto found = got.find(word); found != got.end()) shared += std::min(count, found->second);
  }
  return total == 0 ? 1.0 : double(shared) / double(total);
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
