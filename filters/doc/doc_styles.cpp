/*
 * Reads the style sheet into, for each style index, the list override, list level and heading
 * level that a paragraph of that style takes. The first pass reads each STD record, keeps only
 * paragraph styles, and takes its base, a heading from its built-in sti, and the ilfo, ilvl and
 * outline sprms of its first UPX. The second pass resolves these along the base chain, bounded by
 * kMaxStyleChainDepth so a looping chain still ends. Styles after a truncated record keep their
 * defaults.
 */
#include "filters/doc/doc_styles.h"

#include <algorithm>

#include "filters/doc/doc_sprms.h"

namespace {
constexpr uint16_t kNoStyle = 0x0FFF;
constexpr uint8_t kParagraphStyle = 1;

// The built-in style ids (sti) of Heading 1..9.
constexpr uint16_t kStiHeading1 = 1;
constexpr uint16_t kStiHeading9 = 9;

struct Style {
  uint16_t base = kNoStyle;
  StyleList own;
  int outline = -1;  // sprmPOutLvl; -1: not said
};
}  // namespace

DocStyles::DocStyles(std::span<const uint8_t> stsh) {
  ByteCursor c(stsh);
  // cbStshi counts the header bytes after its own length field; the records start right after
  // them.
  const uint16_t cbStshi = c.U16();
  const size_t stshiAt = c.Offset();
  const uint16_t cstd = c.U16();
  const uint16_t cbStdBase = c.U16();
  c.Seek(stshiAt + cbStshi);
  if (!c.Ok() || cbStdBase < 10) return;
  std::vector<Style> styles(std::min<size_t>(cstd, kMaxDocStyles));
  for (Style& style : styles) {
    const uint16_t cbStd = c.U16();
    // Each record is cut out by its length, so reads within it cannot run into the next record,
    // and `c` always moves past the whole record.
    ByteCursor record(c.Bytes(cbStd));
    if (!c.Ok()) {
      break;
    }
    if (cbStd == 0) continue;  // an empty slot
    const uint16_t sti = record.U16() & 0x0FFF;
    const uint16_t kindAndBase = record.U16();
    const uint16_t upxCount = record.U16() & 0x0F;
    // The name follows the fixed part at cbStdBase: its length, its characters, then a 2-byte
    // terminator.
    record.Seek(cbStdBase);
    const uint16_t nameChars = record.U16();
    record.Skip(size_t(nameChars) * 2 + 2);
    // A skipped style keeps base kNoStyle and no list or outline of its own.
    if (!record.Ok() || (kindAndBase & 0x0F) != kParagraphStyle || upxCount == 0) continue;
    style.base = kindAndBase >> 4;
    // Built-in styles 1..9 give headings 1..9.
    if (sti >= kStiHeading1 && sti <= kStiHeading9) style.own.heading = sti - kStiHeading1 + 1;
    // The first UPX of a paragraph style is its paragraph properties: the
    // style index, then the sprms.
    const uint16_t cbUpx = record.U16();
    ByteCursor upx(record.Bytes(cbUpx));
    if (!record.Ok() || cbUpx < 2) continue;
    upx.Skip(2);
    doc_sprms::Walk(upx, [&](uint16_t sprm, ByteCursor operand) {
      if (sprm == doc_sprms::kPIlfo) {
        style.own.hasIlfo = true;
        style.own.ilfo = operand.U16();
      } else if (sprm == doc_sprms::kPIlvl) {
        style.own.hasIlvl = true;
        style.own.ilvl = operand.U8();
      } else if (sprm == doc_sprms::kPOutLvl) {
        style.outline = operand.U8();
      }
    });
  }
  resolved_.resize(styles.size());
  for (size_t i = 0; i < styles.size(); ++i) {
    StyleList list = styles[i].own;
    // A heading style's level; else the first outline level said on the chain.
    if (list.heading == 0) {
      size_t from = i;
      for (int depth = 0; depth < kMaxStyleChainDepth && from < styles.size(); ++depth) {
        if (styles[from].outline >= 0) {
          // Outline levels below kDocHeadingLevels give heading outline + 1, so outline 0 is
          // heading 1; a higher one means no heading and ends the search.
          list.heading = styles[from].outline < kDocHeadingLevels ? styles[from].outline + 1 : 0;
          break;
        }
        from = styles[from].base;
      }
    }
    size_t at = styles[i].base;
    // ilfo and ilvl are each inherited from the nearest base that sets it; the walk stops once
    // both are known.
    for (int depth = 0; depth < kMaxStyleChainDepth && at < styles.size() && !(list.hasIlfo && list.hasIlvl); ++depth) {
      const StyleList& base = styles[at].own;
      if (!list.hasIlfo && base.hasIlfo) {
        list.hasIlfo = true;
        list.ilfo = base.ilfo;
      }
      if (!list.hasIlvl && base.hasIlvl) {
        list.hasIlvl = true;
        list.ilvl = base.ilvl;
      }
      at = styles[at].base;
    }
    resolved_[i] = list;
  }
}
