// The list a paragraph style gives its paragraphs, from the style sheet
// (STSH) of a Word 97-2003 document: each style's own sprmPIlfo and
// sprmPIlvl, else those of the style it is based on; and the heading level:
// Word's built-in Heading 1..9 styles, else the style's outline level.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

// Styles we read from one style sheet (Word allows fewer than 4,095).
constexpr size_t kMaxDocStyles = 4096;
// Links of a based-on chain we follow; a longer chain (or a loop) stops there.
constexpr int kMaxStyleChainDepth = 16;

struct StyleList {
  bool hasIlfo = false;
  bool hasIlvl = false;
  uint16_t ilfo = 0;
  uint8_t ilvl = 0;
  int heading = 0;  // 1..9; 0 for a style of body text
};

// Word's outline levels 0..8 are heading levels 1..9 (9 is body text).
constexpr int kDocHeadingLevels = 9;

class DocStyles {
 public:
  DocStyles() = default;
  // `stsh` is the style sheet's bytes; a damaged one gives what was read
  // before the damage.
  explicit DocStyles(std::span<const uint8_t> stsh);
  // The list properties paragraphs of style `istd` take from it.
  StyleList ListOf(uint16_t istd) const { return istd < resolved_.size() ? resolved_[istd] : StyleList{}; }

 private:
  std::vector<StyleList> resolved_;
};
