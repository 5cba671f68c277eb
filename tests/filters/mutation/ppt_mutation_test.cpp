// Mutated PowerPoint presentations through the filter: bit flips and cuts of
// whole files, and damage aimed at the records: lengths, types and container
// flags of record headers, persist offsets and the Current User's pointer,
// streams spliced from other presentations. Every input must give one of the
// filter's codes, never a crash, a hang or a read out of bounds (run it under
// the sanitizers to see those). QM_PPT_MUTATIONS sets the number of inputs
// (default 300), QM_PPT_MUTATION_SEED the random seed.
#include <gtest/gtest.h>

#include <filesystem>

#include "filters/core/chunk_filter.h"
#include "filters/ppt/ppt_filter.h"
#include "tests/filters/ppt/ppt_builder.h"
#include "tests/support/compound_mutation.h"
#include "tests/support/env_number.h"
#include "tests/support/filter_mutation.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kDefaultMutations = 300;

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  PptSpec spec;
  PptSlide slide;
  slide.shapes = {PptTextBox(u"Title", 0x0D, 0), PptGroup({PptTextBox(u"cell"), PptTextBox(u"cell")})};
  slide.listTexts = {{u"listed\rtext", 1, true, {}, {}}};
  // Numbered paragraphs: paragraph runs and the shape's numbering tag.
  slide.shapes[0].texts[0].chars = u"one\rtwo";
  slide.shapes[0].texts[0].runs = {{4, 0, 0x001A18E1, true}, {4, 1, 0x1, true}};
  slide.shapes[0].autoNumbers = {{true, 3, 1}, {true, 11, 2}};
  // The group as a table of two cells.
  slide.shapes[1].isTable = true;
  slide.shapes[1].group[0].childAnchor = std::make_pair(100, 0);
  slide.shapes[1].group[1].childAnchor = std::make_pair(0, 0);
  PptShape ref;
  ref.outlineRef = 0;
  slide.shapes.push_back(ref);
  slide.notes = {PptTextBox(u"notes", 0x0C, 2)};
  slide.comment = u"comment";
  slide.headersFooters = PptHeadersFooters{0x2D, u"date", u"footer"};
  spec.slides = {slide, slide};
  spec.slides[1].master = 1;
  spec.masters = {{PptTextBox(u"Prompt", 0x01, 0), PptTextBox(u"master text")}, {PptTextBox(u"second master")}};
  spec.slideFooters = PptHeadersFooters{0x29, {}, u"global"};
  // Embedded objects, deflated and plain.
  const std::string storage = BuildCompoundFile({{"WordDocument", std::string(600, 'w')}});
  spec.objects = {{storage, true}, {storage, false}};
  seeds.push_back(BuildPpt(spec));
  AddSeedFiles(seeds, fs::path(QM_CORPUS_DIR) / "ppt", {".ppt"});
  return seeds;
}

// Offsets of every record header in a stream, containers followed.
void RecordHeaders(const std::string& s, size_t begin, size_t end, int depth, std::vector<size_t>& out) {
  while (begin + 8 <= end && out.size() < 100000 && depth < 16) {
    const uint32_t length = uint8_t(s[begin + 4]) | uint8_t(s[begin + 5]) << 8 | uint8_t(s[begin + 6]) << 16 |
                            uint32_t(uint8_t(s[begin + 7])) << 24;
    out.push_back(begin);
    if (length > end - begin - 8) return;
    if ((s[begin] & 0x0F) == 0x0F) RecordHeaders(s, begin + 8, begin + 8 + length, depth + 1, out);
    begin += 8 + length;
  }
}

class Mutator : public CompoundSeedMutator {
 public:
  using CompoundSeedMutator::CompoundSeedMutator;

  std::string Next() {
    return NextCompound(6, [&](StreamList& streams) {
      std::string* document = nullptr;
      std::string* user = nullptr;
      for (auto& [name, data] : streams) {
        if (name == "PowerPoint Document") document = &data;
        if (name == "Current User") user = &data;
      }
      if (!document) return false;
      switch (Below(6)) {
        case 0:
        case 1: PokeRecords(*document); break;
        case 2: PokeNumbers(*document); break;
        case 3:
          if (user && user->size() >= 20) PutU32(*user, 16, RandomHeader(*document));
          break;
        case 4: document->resize(Below(document->size() + 1)); break;
        default: Splice(*document); break;
      }
      return true;
    });
  }

 private:
  uint32_t RandomHeader(const std::string& s) {
    std::vector<size_t> headers;
    RecordHeaders(s, 0, s.size(), 0, headers);
    return headers.empty() ? uint32_t(Below(s.size() + 1)) : uint32_t(headers[Below(headers.size())]);
  }

  // Record headers with lengths past their container or zero, types of
  // other records, atoms made containers and back.
  void PokeRecords(std::string& s) {
    std::vector<size_t> headers;
    RecordHeaders(s, 0, s.size(), 0, headers);
    if (headers.empty()) return;
    static const uint16_t kTypes[] = {0x03E8, 0x03EE, 0x03EF, 0x03F0, 0x03F3, 0x03F8, 0x040C, 0x0BC3, 0x0F9E, 0x0F9F,
                                      0x0FA0, 0x0FA8, 0x0FF0, 0x0FF5, 0x1772, 0x2EE0, 0x2F14, 0xF002, 0xF003, 0xF004,
                                      0xF00D, 0xF011, 0x0FD9, 0x0FD8, 0x138B};
    for (size_t i = 0, n = 1 + Below(4); i < n; ++i) {
      const size_t at = headers[Below(headers.size())];
      switch (Below(3)) {
        case 0: {
          const uint32_t lengths[] = {0, 1, 7, 8, 0x7FFFFFFF, 0xFFFFFFFFu, 0xFFFFFFF8u, uint32_t(s.size()),
                                      uint32_t(s.size() - at)};
          PutU32(s, at + 4, lengths[Below(std::size(lengths))]);
          break;
        }
        case 1: {
          const uint16_t type = kTypes[Below(std::size(kTypes))];
          s[at + 2] = char(type & 0xFF);
          s[at + 3] = char(type >> 8);
          break;
        }
        default: s[at] = char(s[at] ^ 0x0F); break;
      }
    }
  }

  // Numbers parsers get wrong, anywhere: persist offsets, ids, counts.
  void PokeNumbers(std::string& s) {
    if (s.size() < 4) return;
    for (size_t i = 0, n = 1 + Below(4); i < n; ++i) {
      const uint32_t values[] = {0, 1, 0xFFFFF, 0x7FFFFFFF, 0xFFFFFFFFu, uint32_t(s.size()), RandomHeader(s),
                                 RandomHeader(s) | 0xFFF00000u};
      PutU32(s, Below(s.size() - 3), values[Below(std::size(values))]);
    }
  }

  // A piece of another presentation's stream pasted over this one's.
  void Splice(std::string& target) {
    const StreamList& other = SeedStreams()[Below(SeedStreams().size())];
    for (const auto& [name, from] : other) {
      if (name != "PowerPoint Document" || from.empty() || target.empty()) continue;
      const size_t len = 1 + Below(std::min<size_t>(from.size(), 4096));
      const size_t src = Below(from.size() - len + 1);
      const size_t dst = Below(target.size());
      target.replace(dst, std::min(len, target.size() - dst), from, src, len);
    }
  }
};

TEST(PptMutation, MutatedPresentationsGiveCodesNotCrashes) {
  const size_t count = EnvNumber("QM_PPT_MUTATIONS", kDefaultMutations);
  const uint64_t seed = EnvNumber("QM_PPT_MUTATION_SEED", 20261217);
  Mutator mutator(Seeds(), seed);
  const MutationTally tally = RunFilterMutations(
      "ppt", count, seed, [&] { return mutator.Next(); }, ExtractPpt, kMaxPptChars + size_t(kMaxPptSlides));
  // Most mutations keep a readable presentation, so the walk itself was reached.
  if (count >= 100) {
    EXPECT_GT(tally.withText, count / 10);
  }
}

}  // namespace
