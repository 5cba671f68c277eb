// Mutated Excel workbooks through the XLS filter: bit flips and truncations
// of whole files, and damage that knows the record layout inside the
// workbook stream (record lengths, row and column numbers, string counts and
// sheet offsets changed, records dropped, repeated or taken from another
// workbook), wrapped again in a compound file. Every input must end in one of
// the filter's codes, never a crash, a hang or a read out of bounds (run it
// under the sanitizers to see those). QM_MUTATION_ITERATIONS sets the count
// (a modest default), QM_MUTATION_SEED the random seed.
#include <gtest/gtest.h>

#include <filesystem>

#include "filters/sheet/sheet_writer.h"
#include "filters/xls/biff_cells.h"
#include "platform/compound/compound_file.h"
#include "tests/filters/xls/biff_builder.h"
#include "tests/support/env_number.h"
#include "tests/support/filter_mutation.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kDefaultIterations = 300;

// The workbook stream of a file, or empty.
std::string StreamOf(const std::string& file) {
  CompoundFile compound(file);
  StreamData data;
  if (!compound.ReadStream("Workbook", data) && !compound.ReadStream("Book", data)) return {};
  return std::string(data.bytes.begin(), data.bytes.end());
}

std::vector<std::string> Seeds() {
  using namespace biff_test;
  Book book;
  book.formats = {{164, u"[h]:mm:ss.00;@"}, {165, u"# ??/??"}};
  book.cellFormats = {164, 165, 14};
  book.sharedStrings = {std::u16string(120, u'x'), u"\u0416 wide", u"s"};
  book.sstSplit = 64;
  book.sheets = {{u"A", LabelSst(0, 0, 0) + LabelSst(0, 1, 1) + Number(1, 0, 1.5, 16) + Number(1, 1, 2.25, 17) +
                            MulRk(2, 0, {6, 10, 14}, 18) + FormulaSpecial(3, 0, 0, 0) + StringResult(u"str") +
                            BoolErr(3, 1, 7, true)},
                 {u"B", Label8(0, 0, u"label") + FormulaNumber(0, 1, 3)}};
  std::vector<std::string> seeds{BuildXls(book)};
  Book old;
  old.version = kBiff5;
  old.codePage = 1251;
  old.formats = {{164, u"0.00%"}};
  old.cellFormats = {164};
  old.sheets = {{u"Old", Label5(0, 0, "\xCF\xF0\xE8") + Number(0, 1, 0.5, 16)}};
  seeds.push_back(BuildXls(old));
  AddSeedFiles(seeds, fs::path(QM_CORPUS_DIR) / "xls", {".xls"});
  return seeds;
}

class Mutator : public MutationRandom {
 public:
  using MutationRandom::MutationRandom;

  std::string Mutate(const std::string& file, const std::string& other) {
    switch (Below(5)) {
      case 0: return FlipBits(file);
      case 1: return Truncate(file);
      default: {
        std::string stream = StreamOf(file);
        if (stream.empty()) return FlipBits(file);
        const std::string otherStream = StreamOf(other);
        const size_t edits = 1 + Below(4);
        for (size_t i = 0; i < edits; ++i) DamageRecords(stream, otherStream);
        if (stream.size() < 4096) stream.resize(4096, '\0');
        const NamedStream streams[] = {{"Workbook", stream}};
        std::string out;
        WriteCompoundFile(streams, out);
        return out;
      }
    }
  }

 private:
  // The offsets of the records of a stream, as far as they chain.
  static std::vector<size_t> Records(const std::string& stream) {
    std::vector<size_t> at;
    for (size_t pos = 0; pos + 4 <= stream.size() && at.size() < 100000;) {
      at.push_back(pos);
      const size_t length = uint8_t(stream[pos + 2]) | size_t(uint8_t(stream[pos + 3])) << 8;
      pos += 4 + length;
    }
    return at;
  }

  void DamageRecords(std::string& stream, const std::string& other) {
    const std::vector<size_t> records = Records(stream);
    if (records.empty()) return;
    const size_t at = records[Below(records.size())];
    const size_t length = uint8_t(stream[at + 2]) | size_t(uint8_t(stream[at + 3])) << 8;
    const size_t end = std::min(stream.size(), at + 4 + length);
    static const uint32_t kNumbers[] = {0, 1, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
    switch (Below(6)) {
      case 0: {  // a 16- or 32-bit field of the body set to an edge value
        if (end - at <= 4) return;
        const size_t field = at + 4 + Below(end - at - 4);
        const uint32_t v = kNumbers[Below(std::size(kNumbers))];
        for (size_t k = 0; k < (Below(2) ? 2u : 4u) && field + k < stream.size(); ++k) stream[field + k] = char(v >> (8 * k));
        break;
      }
      case 1:  // the record's length
        stream[at + 2] = char(Below(256));
        stream[at + 3] = char(Below(2) ? 0 : Below(256));
        break;
      case 2: stream.erase(at, end - at); break;
      case 3: {  // repeated
        const std::string record = stream.substr(at, end - at);
        for (size_t k = Below(50); k > 0 && stream.size() < (8u << 20); --k) stream.insert(at, record);
        break;
      }
      case 4: {  // a record from another workbook
        const std::vector<size_t> theirs = Records(other);
        if (theirs.empty()) return;
        const size_t from = theirs[Below(theirs.size())];
        const size_t theirLength = uint8_t(other[from + 2]) | size_t(uint8_t(other[from + 3])) << 8;
        stream.insert(at, other.substr(from, 4 + theirLength));
        break;
      }
      default: stream.resize(at + Below(end - at + 1)); break;
    }
  }
};

TEST(XlsMutationTest, NoMutationCrashesOrHangs) {
  const std::vector<std::string> seeds = Seeds();
  const unsigned iterations = EnvNumber("QM_MUTATION_ITERATIONS", kDefaultIterations);
  const uint64_t seed = EnvNumber("QM_MUTATION_SEED", 20261217);
  Mutator mutator(seed);
  RunFilterMutations(
      "xls", iterations, seed,
      [&] { return mutator.Mutate(seeds[mutator.Below(seeds.size())], seeds[mutator.Below(seeds.size())]); },
      ExtractXls, kMaxFilterChars);
}

}  // namespace
