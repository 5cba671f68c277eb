/*
 * Builds a document's lists from its list tables and turns list paragraphs into labels. The
 * constructor reads the LSTF records for each list's id and level count, then the LVL records of
 * all lists in list order, then the LFO overrides and, from their LFOData, the per-level start-at
 * values. Label resolves an override to its list by lsid, advances that list's shared counters and
 * formats the level's number text. Every call advances the counters, so paragraphs must be
 * labelled in document order. Counts are capped at kMaxDocLists.
 */
#include "filters/doc/doc_lists.h"

#include <algorithm>

#include "platform/core/byte_cursor.h"
#include "filters/core/symbol_fonts.h"

namespace {
constexpr size_t kLstfBytes = 28;
constexpr size_t kLfoBytes = 16;
constexpr size_t kLfoLevelBytes = 8;

// One LVL: its fixed part, the property lists we pass over, and the number
// text. False when the bytes end first.
template <typename Level>
bool ReadLevel(ByteCursor& c, Level& level) {
  const int32_t startAt = int32_t(c.U32());
  const uint8_t nfc = c.U8();
  const uint8_t flags = c.U8();
  c.Skip(9 + 1 + 4 + 4);  // rgbxchNums, ixchFollow, dxaIndentSav, unused
  const uint8_t cbChpx = c.U8();
  const uint8_t cbPapx = c.U8();
  const uint8_t restartLimit = c.U8();
  c.Skip(1);
  // Passes over the level's property lists, whose sizes were read just before; both are single
  // bytes, so the skip is at most 510 bytes.
  c.Skip(size_t(cbPapx) + cbChpx);
  const uint16_t cch = c.U16();
  if (!c.Ok()) return false;
  level.style = NumberStyleFromNfc(nfc);
  // A negative or oversized start value is clamped into 0..kMaxListNumber.
  level.start = std::clamp<long>(startAt, 0, kMaxListNumber);
  level.noRestart = (flags & 0x08) != 0;
  level.restartLimit = restartLimit;
  level.text.clear();
  // All cch characters are consumed even past kMaxDocLevelTextChars, so the cursor ends at the
  // next LVL.
  for (uint16_t i = 0; i < cch; ++i) {
    const char16_t ch = char16_t(c.U16());
    if (level.text.size() < kMaxDocLevelTextChars) level.text.push_back(ch);
  }
  return c.Ok();
}
}  // namespace

DocLists::DocLists(std::span<const uint8_t> lst, std::span<const uint8_t> levels, std::span<const uint8_t> lfo) {
  ByteCursor c(lst);
  // The count is signed 16-bit: zero or negative means no lists.
  const int16_t count = int16_t(c.U16());
  if (!c.Ok() || count <= 0) return;
  const size_t lists = std::min<size_t>(size_t(count), kMaxDocLists);
  lists_.resize(lists);
  for (List& list : lists_) {
    list.lsid = c.U32();
    c.Skip(4 + 18);  // tplc, rgistdPara
    const uint8_t flags = c.U8();
    c.Skip(1);
    list.levelCount = (flags & 0x01) ? 1 : kLevels;  // fSimpleList
  }
  // The uncapped records are skipped only to check that the table really holds all `count`
  // records; if it does not, every list is dropped.
  if (size_t(count) > lists) c.Skip((size_t(count) - lists) * kLstfBytes);
  if (!c.Ok()) {
    lists_.clear();
    return;
  }
  ByteCursor lvl(levels);
  // One cursor runs through the LVLs of every list in turn; a simple list consumes a single LVL.
  for (size_t i = 0; i < lists_.size(); ++i) {
    for (int l = 0; l < lists_[i].levelCount; ++l) {
      if (!ReadLevel(lvl, lists_[i].levels[l])) {
        lists_.resize(i);  // the lists read whole before the damage stay
        break;
      }
    }
  }

  ByteCursor o(lfo);
  const uint32_t lfoCount = o.U32();
  if (!o.Ok()) return;
  const size_t overrides = std::min<size_t>(lfoCount, kMaxDocLists);
  std::vector<uint8_t> levelCounts(overrides);
  overrides_.resize(overrides);
  for (size_t i = 0; i < overrides; ++i) {
    // Each LFO is 16 bytes: lsid, 8 skipped bytes, the count of override levels, 3 skipped bytes.
    overrides_[i].lsid = o.U32();
    o.Skip(8);
    levelCounts[i] = o.U8();
    o.Skip(3);
  }
  if (lfoCount > overrides) o.Skip(size_t(lfoCount - overrides) * kLfoBytes);
  if (!o.Ok()) {
    overrides_.clear();
    return;
  }
  // LFOData, one for each LFO: a cp, then the override levels; a level with
  // fFormatting carries a whole LVL after it.
  for (size_t i = 0; i < overrides; ++i) {
    o.Skip(4);
    for (uint8_t k = 0; k < levelCounts[i] && o.Ok(); ++k) {
      // Each override level is 8 bytes: start-at, a bit field, 3 skipped bytes.
      const int32_t startAt = int32_t(o.U32());
      const uint8_t bits = o.U8();
      o.Skip(3);
      const int ilvl = bits & 0x0F;
      // Bit 0x10 marks a start-at override for the level in the low 4 bits; clamping to at least 1
      // keeps 0 meaning no override.
      if ((bits & 0x10) && ilvl < kLevels) overrides_[i].startAt[ilvl] = std::clamp<long>(startAt, 1, kMaxListNumber);
      // Bit 0x20 means a whole LVL follows; it is read only to step past it.
      if (bits & 0x20) {
        Level ignored;
        if (!ReadLevel(o, ignored)) break;
      }
    }
    // Damaged LFOData stops the reading; start values already read stay.
    if (!o.Ok()) break;
  }
}

std::u16string DocLists::Label(uint32_t ilfo, uint32_t ilvl) {
  // `ilfo` is 1-based, so 0 means the paragraph is in no list.
  if (ilfo == 0 || ilfo > overrides_.size() || ilvl >= kLevels) return {};
  Override& override = overrides_[ilfo - 1];
  auto found = std::find_if(lists_.begin(), lists_.end(), [&](const List& l) { return l.lsid == override.lsid; });
  if (found == lists_.end()) return {};
  List& list = *found;
  // Levels beyond a simple list's count fall to its last level: ilvl 3 in a one-level list uses
  // level 0.
  const int level = int(std::min<uint32_t>(ilvl, uint32_t(list.levelCount - 1)));
  // The first paragraph under an override restarts each level it gives a start for, once; later
  // paragraphs continue the count.
  if (!override.used) {
    override.used = true;
    for (int l = 0; l < kLevels; ++l)
      if (override.startAt[l] > 0) list.counters.Restart(l);
  }
  auto start = [&](int l) { return override.startAt[l] > 0 ? override.startAt[l] : list.levels[l].start; };
  // The rule handed to the counters gives -1 for a no-restart level, else the previous level,
  // lowered to restartLimit - 1 when a limit is set: level 4 with limit 2 gives 1.
  list.counters.Count(level, start, [&](int l) {
    if (l >= kLevels) return l - 1;
    const Level& def = list.levels[l];
    if (def.noRestart) return -1;
    // ilvlRestartLim: restarted only by levels before this one (1-based).
    if (def.restartLimit > 0) return std::min(l - 1, def.restartLimit - 1);
    return l - 1;
  });
  const Level& def = list.levels[level];
  if (def.style == NumberStyle::None) return {};
  std::u16string label;
  for (char16_t ch : def.text) {
    // Characters below 9 in the number text stand for the number at that level.
    if (ch < kLevels) {
      const Level& shown = list.levels[ch];
      // A counter of 0 shows the level's start value instead.
      const long n = list.counters.At(ch) == 0 ? start(ch) : list.counters.At(ch);
      // A bullet or unnumbered level named in another level's text shows as decimal.
      const NumberStyle style =
          shown.style == NumberStyle::Bullet || shown.style == NumberStyle::None ? NumberStyle::Decimal : shown.style;
      for (char c : FormatListNumber(n, style)) label.push_back(char16_t(c));
    } else if (def.style == NumberStyle::Bullet) {
      const char16_t mapped = SymbolFontToUnicode(SymbolFont::Unknown, ch);
      // Private-use characters the font table does not map become a bullet; others are kept as
      // they are.
      label.push_back(mapped ? mapped : (ch >= 0xE000 && ch <= 0xF8FF ? u'\u2022' : ch));
    } else if (ch >= 0x20) {
      label.push_back(ch);
    }
  }
  // A bullet level whose text gives nothing still shows a bullet.
  if (def.style == NumberStyle::Bullet && label.empty()) label = u"\u2022";
  return label.empty() ? label : label + u" ";
}
