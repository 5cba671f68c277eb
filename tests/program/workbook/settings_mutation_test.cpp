// Hostile app.dat files: a real settings file, mutated at the compound-file
// level and inside its Workbook stream, read as the program reads it at every
// start. Each one must end in values or "use the defaults", quickly, never in
// a crash or a hang. QM_MUTATION_ITERATIONS and QM_MUTATION_SEED as for the
// document harnesses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/core/files.h"
#include "platform/spreadsheet/biff_format.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "program/workbook/workbook.h"
#include "tests/support/env_number.h"

namespace fs = std::filesystem;

namespace {
constexpr unsigned kDefaultIterations = 400;
// One read of a small settings file; far above what a sound read takes.
constexpr auto kMaxReadTime = std::chrono::seconds(5);

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SettingsMutation : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qm-appdat-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ / "app.dat";
    SettingsValues values;
    for (size_t i = 0; i < values.size(); ++i) values[i] = i < 3 ? u"/home/user/folder " + std::u16string(1, u'A' + i) : u"1";
    ASSERT_TRUE(WriteSettingsWorkbook(PathFromNative(path_.string()), values));
    file_ = ReadFile(path_);
    spreadsheet::Workbook book;
    ASSERT_TRUE(book.LoadFromPath(PathFromNative(path_.string())));
    stream_ = book.WorkbookStream();  // its Workbook stream, for damage to the records
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads `bytes` as the program reads app.dat, and checks it ends in time.
  void ReadAsSettings(const std::string& bytes, const std::string& what) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    const auto start = std::chrono::steady_clock::now();
    const auto values = ReadSettingsWorkbook(PathFromNative(path_.string()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kMaxReadTime) << what;
    if (values) {
      for (const auto& v : *values) EXPECT_LE(v.size(), spreadsheet::kMaxCellTextChars) << what;
    }
  }

  fs::path dir_;
  fs::path path_;
  std::string file_;
  std::string stream_;
};

// Damage of the kinds a crafted file uses: random bytes, 32-bit fields set to
// extremes (counts, offsets), truncation and spliced repeats.
std::string Mutate(std::string bytes, std::mt19937& random) {
  const int kinds = 1 + int(random() % 4);
  for (int k = 0; k < kinds && !bytes.empty(); ++k) {
    std::uniform_int_distribution<size_t> at(0, bytes.size() - 1);
    switch (random() % 5) {
      case 0: bytes[at(random)] = char(random()); break;
      case 1: {
        static const uint32_t kExtremes[] = {0, 1, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000};
        const size_t p = at(random);
        const uint32_t v = kExtremes[random() % std::size(kExtremes)];
        for (size_t i = 0; i < 4 && p + i < bytes.size(); ++i) bytes[p + i] = char(v >> (8 * i));
        break;
      }
      case 2: bytes.resize(at(random)); break;
      case 3: {
        const size_t from = at(random), length = std::min<size_t>(random() % 512, bytes.size() - from);
        bytes.insert(at(random), bytes.substr(from, length));
        break;
      }
      default: bytes[at(random)] ^= char(1u << (random() % 8)); break;
    }
  }
  return bytes;
}

TEST_F(SettingsMutation, MutatedFilesEndInValuesOrDefaults) {
  const unsigned iterations = EnvNumber("QM_MUTATION_ITERATIONS", kDefaultIterations);
  std::mt19937 random(EnvNumber("QM_MUTATION_SEED", 12));
  for (unsigned i = 0; i < iterations; ++i) ReadAsSettings(Mutate(file_, random), "file mutation " + std::to_string(i));
}

TEST_F(SettingsMutation, MutatedWorkbookStreamsAreReadOrRefused) {
  const unsigned iterations = EnvNumber("QM_MUTATION_ITERATIONS", kDefaultIterations) * 4;
  std::mt19937 random(EnvNumber("QM_MUTATION_SEED", 12) + 1);
  for (unsigned i = 0; i < iterations; ++i) {
    spreadsheet::Workbook book;
    const auto start = std::chrono::steady_clock::now();
    book.ParseWorkbookStream(Mutate(stream_, random));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kMaxReadTime) << "stream mutation " << i;
  }
}
}  // namespace
