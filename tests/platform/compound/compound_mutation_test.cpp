// Mutated compound files through the reader: bit flips, truncations, and
// numbers that parsers get wrong written over the header, the tables and the
// directory. Every input must open or be refused, and no stream may come out
// larger than the file: never a crash, a hang or a read out of bounds (run it
// under the sanitizers to see those). QM_CFB_MUTATIONS sets the number of
// inputs (default 2000), QM_CFB_MUTATION_SEED the random seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/compound/compound_file.h"
#include "tests/support/env_number.h"
#include "tests/support/mutation.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kDefaultMutations = 2000;
// Storages inside storages are followed this deep; a directory cycle would
// otherwise make the walk below endless (the reader's own lookups are bounded).
constexpr int kMaxWalkDepth = 4;

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  const std::string large(9000, 'L'), small(700, 's');
  for (const std::vector<NamedStream>& streams :
       {std::vector<NamedStream>{{"WordDocument", large}, {"1Table", small}, {"\x05SummaryInformation", small}},
        std::vector<NamedStream>{{"Workbook", std::string_view(large).substr(0, 4096)}},
        std::vector<NamedStream>{{"a", "1"}, {"b", ""}, {"c", small}, {"d", small}, {"e", small}}}) {
    std::string out;
    WriteCompoundFile(streams, out);
    seeds.push_back(out);
  }
  const fs::path corpus = QM_CORPUS_DIR;
  const fs::path fixtures = fs::path(QM_SOURCE_DIR) / "tests/fixtures/spreadsheet";
  for (const fs::path& dir : {corpus / "doc", corpus / "mixed-case", fixtures}) AddSeedFiles(seeds, dir, {".doc", ".xls"});
  return seeds;
}

class Mutator : public MutationRandom {
 public:
  Mutator(std::vector<std::string> seeds, uint64_t seed) : MutationRandom(seed), seeds_(std::move(seeds)) {}

  std::string Next() {
    std::string s = seeds_[Below(seeds_.size())];
    switch (Below(4)) {
      case 0: return FlipBits(s);
      case 1: return Truncate(s);
      default: PokeNumbers(s); return s;
    }
  }

 private:
  // Sector numbers, counts and sizes are 32-bit little-endian values at
  // 4-byte boundaries: the header's fields, FAT and DIFAT entries, and the
  // directory entries' links, starts and sizes.
  void PokeNumbers(std::string& s) {
    if (s.size() < 512) return;
    const uint32_t values[] = {0,           1,           2,           3,           0x40,       0x1000,
                               0x7FFFFFFF,  0x80000000u, 0xFFFFFFFAu, 0xFFFFFFFBu, 0xFFFFFFFCu, 0xFFFFFFFDu,
                               0xFFFFFFFEu, 0xFFFFFFFFu, uint32_t(s.size() / 512), uint32_t(s.size())};
    for (size_t i = 0, n = 1 + Below(4); i < n; ++i) {
      size_t at;
      switch (Below(3)) {
        case 0: at = 24 + 4 * Below((512 - 24) / 4); break;  // the header
        case 1: {  // a directory entry's links, start or size
          const size_t entry = 512 + 128 * Below((s.size() - 512) / 128);
          const size_t fields[] = {64, 68, 72, 76, 116, 120, 124};
          at = entry + fields[Below(std::size(fields))];
          break;
        }
        default: at = 4 * Below(s.size() / 4); break;
      }
      if (at + 4 > s.size()) continue;
      const uint32_t v = values[Below(std::size(values))];
      for (size_t b = 0; b < 4; ++b) s[at + b] = char(v >> (8 * b));
    }
  }

  std::vector<std::string> seeds_;
};

// Reads every stream reachable from `storage`; returns the bytes read.
size_t Walk(const CompoundFile& file, const std::string& storage, int depth, size_t fileBytes) {
  size_t total = 0;
  for (const std::string& name : file.List(storage)) {
    const std::string path = storage.empty() ? name : storage + "/" + name;
    StreamData data;
    if (file.ReadStream(path, data)) {
      EXPECT_LE(data.bytes.size(), fileBytes) << path;
      total += data.bytes.size();
    } else if (depth < kMaxWalkDepth) {
      total += Walk(file, path, depth + 1, fileBytes);
    }
  }
  return total;
}

TEST(CompoundMutation, MutatedFilesOpenOrAreRefused) {
  const size_t count = EnvNumber("QM_CFB_MUTATIONS", kDefaultMutations);
  const uint64_t seed = EnvNumber("QM_CFB_MUTATION_SEED", 20261217);
  Mutator mutator(Seeds(), seed);
  size_t opened = 0, withBytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string input = mutator.Next();
    const CompoundFile file(input);
    if (file.Status() != CompoundFile::OpenStatus::Ok) continue;
    ++opened;
    if (Walk(file, "", 0, input.size()) > 0) ++withBytes;
    for (const char* path : {"WordDocument", "1Table", "Workbook", "a/b/c"}) {
      StreamData data;
      file.ReadStream(path, data);
      ASSERT_LE(data.bytes.size(), input.size()) << "input " << i << " (seed " << seed << ")";
    }
  }
  std::printf("%zu inputs, %zu opened, %zu gave bytes\n", count, opened, withBytes);
  // Most mutations keep a readable file, so the tables were reached.
  if (count >= 100) {
    EXPECT_GT(withBytes, count / 4);
  }
}

}  // namespace
