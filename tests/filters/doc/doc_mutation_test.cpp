// Mutated Word documents through the filter: bit flips, truncations, changed
// numbers inside the Word streams, and streams spliced from other documents.
// Every input must give one of the filter's codes, never a crash, a hang or
// a read out of bounds (run it under the sanitizers to see those).
// QM_DOC_MUTATIONS sets the number of inputs (default 300),
// QM_DOC_MUTATION_SEED the random seed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "filters/core/chunk_filter.h"
#include "filters/doc/word_document.h"
#include "tests/filters/doc/word_builder.h"
#include "tests/support/compound_mutation.h"
#include "tests/support/env_number.h"
#include "tests/support/filter_mutation.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kDefaultMutations = 300;

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  TestDocument built;
  built.pieces = {{u"Body\x02 text \x13 PAGE \x14" u"1\x15\ra\x07" u"b\x07\x07", true},
                  {u"\x02 note \u0416\r", false},
                  {u"header\r", true}};
  built.ccp = {19, 9, 7, 0, 0, 0, 0, 0};
  built.rowEndCps = {18};
  built.footnoteRefCps = {4};
  seeds.push_back(BuildWordDocument(built));
  // List paragraphs and list tables.
  TestDocument lists;
  lists.pieces = {{u"one\rsub\rdot\r\xF0B7\r", false}};
  lists.plfLst = BuildPlfLst({{5, {{0, std::u16string(u"\x00" u".", 2)}, {4, std::u16string(u"\x01" u")", 2)}}},
                              {6, {{23, u"\xF0B7"}}}});
  lists.plfLfo = BuildPlfLfo({{5, {}}, {6, {{0, 3}}}});
  lists.listParagraphs = {{0, 4, 1, 0}, {4, 8, 1, 1}, {8, 12, 2, 0}};
  seeds.push_back(BuildWordDocument(lists));
  for (const char* dir : {"doc", "mixed-case"}) AddSeedFiles(seeds, fs::path(QM_CORPUS_DIR) / dir, {".doc"});
  return seeds;
}

class Mutator : public CompoundSeedMutator {
 public:
  using CompoundSeedMutator::CompoundSeedMutator;

  std::string Next() {
    return NextCompound(5, [&](StreamList& streams) {
      auto& target = streams[Below(streams.size())].second;
      switch (Below(4)) {
        case 0: target = FlipBits(target); break;
        case 1: PokeNumbers(target); break;
        case 2: target.resize(Below(target.size() + 1)); break;
        default: Splice(streams); break;
      }
      return true;
    });
  }

 private:
  // Overwrites 32-bit or 16-bit values with numbers parsers get wrong:
  // boundaries, lengths near the stream size, and huge counts.
  void PokeNumbers(std::string& s) {
    if (s.size() < 4) return;
    const uint32_t values[] = {0, 1, 2, 0x7F, 0xFF, 0x200, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu,
                               uint32_t(s.size()), uint32_t(s.size() - 1), uint32_t(s.size() + 1), 0x40000000u};
    for (size_t i = 0, n = 1 + Below(4); i < n; ++i) {
      // The FIB is where most offsets and counts live: aim there often.
      const size_t at = Below(2) ? Below(std::min<size_t>(s.size(), 900) - 3) : Below(s.size() - 3);
      const uint32_t v = values[Below(std::size(values))];
      const size_t width = Below(2) ? 4 : 2;
      for (size_t b = 0; b < width; ++b) s[at + b] = char(v >> (8 * b));
    }
  }

  // A stream of one document put in place of the same-named stream (or a
  // byte range) of another.
  void Splice(StreamList& streams) {
    const StreamList& other = SeedStreams()[Below(SeedStreams().size())];
    if (other.empty()) return;
    auto& target = streams[Below(streams.size())];
    for (const auto& [name, data] : other)
      if (name == target.first && Below(2)) {
        target.second = data;
        return;
      }
    const std::string& from = other[Below(other.size())].second;
    if (from.empty() || target.second.empty()) return;
    const size_t len = 1 + Below(std::min<size_t>(from.size(), 4096));
    const size_t src = Below(from.size() - len + 1);
    const size_t dst = Below(target.second.size());
    target.second.replace(dst, std::min(len, target.second.size() - dst), from, src, len);
  }
};

TEST(DocMutation, MutatedDocumentsGiveCodesNotCrashes) {
  const size_t count = EnvNumber("QM_DOC_MUTATIONS", kDefaultMutations);
  const uint64_t seed = EnvNumber("QM_DOC_MUTATION_SEED", 20261217);
  Mutator mutator(Seeds(), seed);
  const MutationTally tally = RunFilterMutations(
      "doc", count, seed, [&] { return mutator.Next(); }, ExtractWordDocument, kMaxWordDocumentChars);
  // Most mutations keep a readable document, so the parser itself was reached.
  if (count >= 100) {
    EXPECT_GT(tally.withText, count / 10);
  }
}

}  // namespace
