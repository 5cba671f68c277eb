// List numbers and symbol-font characters, the tables every word-processing
// filter shares: each case is what Word (or the format's own renderer) shows.
#include <gtest/gtest.h>

#include <string>

#include "filters/core/list_numbers.h"
#include "filters/core/symbol_fonts.h"

namespace {

// Roman numerals cover 1 to 3999, and 4000 falls back to decimal. Letters repeat (n-1)/26+1 times,
// so 27 gives "aa" and 53 gives "AAA". 832 gives 32 z's, while 833 would need 33 letters and falls
// back to "833". Zero and negative numbers are decimal, and Bullet and None give empty labels.
TEST(ListNumbers, EachStyleWritesItsNumbersAndFallsBackToDecimal) {
  const struct {
    long number;
    NumberStyle style;
    std::string label;
  } cases[] = {
      {1, NumberStyle::Decimal, "1"},
      {4, NumberStyle::LowerRoman, "iv"},
      {9, NumberStyle::UpperRoman, "IX"},
      {1994, NumberStyle::UpperRoman, "MCMXCIV"},
      {3999, NumberStyle::LowerRoman, "mmmcmxcix"},
      {4000, NumberStyle::UpperRoman, "4000"},  // past what roman numerals write
      {1, NumberStyle::LowerLetter, "a"},
      {26, NumberStyle::UpperLetter, "Z"},
      {27, NumberStyle::LowerLetter, "aa"},  // Word repeats the letter
      {53, NumberStyle::UpperLetter, "AAA"},
      {26 * 32, NumberStyle::LowerLetter, std::string(32, 'z')},
      {26 * 32 + 1, NumberStyle::LowerLetter, "833"},
      {0, NumberStyle::LowerRoman, "0"},
      {-3, NumberStyle::UpperLetter, "-3"},
      {5, NumberStyle::Bullet, ""},
      {5, NumberStyle::None, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatListNumber(c.number, c.style), c.label) << c.number;
}

// Unknown OOXML names such as "decimalZero" fall to Decimal. An empty ODF format gives None.
TEST(ListNumbers, EachFormatNamesItsStyles) {
  EXPECT_EQ(NumberStyleFromOoxml("lowerRoman"), NumberStyle::LowerRoman);
  EXPECT_EQ(NumberStyleFromOoxml("upperLetter"), NumberStyle::UpperLetter);
  EXPECT_EQ(NumberStyleFromOoxml("bullet"), NumberStyle::Bullet);
  EXPECT_EQ(NumberStyleFromOoxml("none"), NumberStyle::None);
  EXPECT_EQ(NumberStyleFromOoxml("decimalZero"), NumberStyle::Decimal);
  EXPECT_EQ(NumberStyleFromOdf("i"), NumberStyle::LowerRoman);
  EXPECT_EQ(NumberStyleFromOdf("A"), NumberStyle::UpperLetter);
  EXPECT_EQ(NumberStyleFromOdf(""), NumberStyle::None);
  EXPECT_EQ(NumberStyleFromOdf("1"), NumberStyle::Decimal);
  // Word's binary and RTF codes (nfc): 0 decimal, 1 I, 2 i, 3 A, 4 a, 23 bullet, 255 none.
  const NumberStyle nfc[] = {NumberStyle::Decimal, NumberStyle::UpperRoman, NumberStyle::LowerRoman,
                             NumberStyle::UpperLetter, NumberStyle::LowerLetter};
  // Codes 0 to 4 map in order to the five styles listed in nfc.
  for (int code = 0; code < 5; ++code) EXPECT_EQ(NumberStyleFromNfc(code), nfc[code]) << code;
  EXPECT_EQ(NumberStyleFromNfc(23), NumberStyle::Bullet);
  EXPECT_EQ(NumberStyleFromNfc(255), NumberStyle::None);
  EXPECT_EQ(NumberStyleFromNfc(22), NumberStyle::Decimal);  // leading zero: still a number
}

// Count returns the next number at a level, taking the start from the first function. The restart
// rule passed with an outer item decides whether deeper levels reset: with outerRestarts, level
// 0's second item resets level 1 to 1. With the -1 rule at the third level-0 item, level 1 goes on
// to 3.
TEST(ListNumbers, CountersRestartDeeperLevelsAndStayBounded) {
  ListCounters counters;
  const auto startAtOne = [](int) { return 1L; };
  const auto outerRestarts = [](int level) { return level - 1; };
  EXPECT_EQ(counters.Count(0, startAtOne, outerRestarts), 1);
  EXPECT_EQ(counters.Count(1, startAtOne, outerRestarts), 1);
  EXPECT_EQ(counters.Count(1, startAtOne, outerRestarts), 2);
  EXPECT_EQ(counters.Count(0, startAtOne, outerRestarts), 2);
  EXPECT_EQ(counters.Count(1, startAtOne, outerRestarts), 1) << "an outer item restarts the level";
  EXPECT_EQ(counters.Count(1, startAtOne, [](int) { return -1; }), 2);
  EXPECT_EQ(counters.Count(0, startAtOne, [](int) { return -1; }), 3);
  EXPECT_EQ(counters.Count(1, startAtOne, outerRestarts), 3) << "a level that never restarts goes on";
  // Levels outside 0 to kMaxListLevels-1 are not counted and give 0.
  EXPECT_EQ(counters.Count(kMaxListLevels, startAtOne, outerRestarts), 0);
  EXPECT_EQ(counters.Count(-1, startAtOne, outerRestarts), 0);
  // A start past kMaxListNumber is clamped to it, and later items stay there.
  counters.SetNext(2, kMaxListNumber + 50);
  EXPECT_EQ(counters.Count(2, startAtOne, outerRestarts), kMaxListNumber);
  EXPECT_EQ(counters.Count(2, startAtOne, outerRestarts), kMaxListNumber);
  // After Restart, the next item takes its number from the start function again, here 7.
  counters.Restart(2);
  EXPECT_EQ(counters.Count(2, [](int) { return 7L; }, outerRestarts), 7);
}

// Names match without regard to case, surrounding quotes or trailing blanks, and "Symbol MT"
// counts as Symbol. Wingdings 2, Wingdings 3 and Webdings are known as symbol fonts without a
// table (Unknown), unlike an ordinary font (None).
TEST(SymbolFonts, FontNamesAndTheirCharacters) {
  const struct {
    const char* font;
    SymbolFont kind;
  } names[] = {
      {"Symbol", SymbolFont::Symbol},       {"\"SYMBOL\" ", SymbolFont::Symbol},
      {"Symbol MT", SymbolFont::Symbol},    {"wingdings", SymbolFont::Wingdings},
      {"Wingdings 2", SymbolFont::Unknown}, {"Wingdings 3", SymbolFont::Unknown},
      {"Webdings", SymbolFont::Unknown},    {"Times New Roman", SymbolFont::None},
      {"", SymbolFont::None},
  };
  for (const auto& n : names) EXPECT_EQ(SymbolFontOfName(n.font), n.kind) << n.font;

  // 0 means no mapping. Codes in the 0xF0xx private-use form are accepted, and codes below 0x20 or
  // at 0x100 give 0. An Unknown font maps 0xF0B7 to a bullet but 0x61 to nothing.
  const struct {
    SymbolFont font;
    char16_t code;
    char16_t shown;
  } characters[] = {
      {SymbolFont::Symbol, 0x61, u'\u03B1'},     // alpha
      {SymbolFont::Symbol, 0xF070, u'\u03C0'},   // pi, through the private-use form
      {SymbolFont::Symbol, 0xB7, u'\u2022'},     // the bullet of Word's bulleted lists
      {SymbolFont::Symbol, 0xAE, u'\u2192'},     // arrow right
      {SymbolFont::Symbol, 0xA5, u'\u221E'},     // infinity
      {SymbolFont::Symbol, 0x60, 0},             // a piece of a larger glyph
      {SymbolFont::Wingdings, 0xA7, u'\u25AA'},  // small square bullet
      {SymbolFont::Wingdings, 0xF0D8, u'\u27A2'},
      {SymbolFont::Wingdings, 0x6C, u'\u25CF'},
      {SymbolFont::Unknown, 0xF0B7, u'\u2022'},
      {SymbolFont::Unknown, 0x61, 0},
      {SymbolFont::None, 0x61, 0},
      {SymbolFont::Symbol, 0x1F, 0},
      {SymbolFont::Symbol, 0x100, 0},
  };
  // The font kind and the code in hex name the failing row.
  for (const auto& c : characters)
    EXPECT_EQ(SymbolFontToUnicode(c.font, c.code), c.shown) << int(c.font) << " " << std::hex << int(c.code);
}

}  // namespace
