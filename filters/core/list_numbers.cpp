/*
 * Formats a list item's number as text in a given style, and maps format names from OOXML, ODF and
 * numeric codes onto those styles.
 */
#include "filters/core/list_numbers.h"

#include <utility>

namespace {
// Letters repeat (a..z, aa..zz, ...) up to this many times.
constexpr long kMaxLetterRepeat = 32;
}  // namespace

std::string FormatListNumber(long number, NumberStyle style) {
  // Bullets and unnumbered items have no number text; zero and negative numbers are always
  // decimal, so -3 gives "-3".
  if (style == NumberStyle::Bullet || style == NumberStyle::None) return {};
  if (number <= 0) style = NumberStyle::Decimal;
  switch (style) {
    case NumberStyle::LowerRoman:
    case NumberStyle::UpperRoman: {
      // Values past 3999 fall through to decimal; otherwise greedy subtraction from the largest
      // value turns 1994 into m, cm, xc, iv, giving mcmxciv.
      if (number > 3999) break;
      static const std::pair<int, const char*> kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                          {100, "c"},  {90, "xc"},   {50, "l"},  {40, "xl"},
                                                          {10, "x"},   {9, "ix"},    {5, "v"},   {4, "iv"},
                                                          {1, "i"}};
      std::string out;
      long n = number;
      for (const auto& [value, letters] : kRoman)
        while (n >= value) {
          out += letters;
          n -= value;
        }
      if (style == NumberStyle::UpperRoman)
        for (char& c : out) c = char(c - 'a' + 'A');
      return out;
    }
    case NumberStyle::LowerLetter:
    case NumberStyle::UpperLetter: {
      // Every 26 numbers add one more copy of the letter: 1 gives a, 26 z, 27 aa, 28 bb; beyond 32
      // copies, from 833 up, the number is written in decimal.
      const long repeat = (number - 1) / 26 + 1;
      if (repeat > kMaxLetterRepeat) break;
      const char letter = char((style == NumberStyle::LowerLetter ? 'a' : 'A') + (number - 1) % 26);
      return std::string(size_t(repeat), letter);
    }
    default: break;
  }
  // Decimal, and every style that broke out above, ends here.
  return std::to_string(number);
}

NumberStyle NumberStyleFromOoxml(std::string_view numFmt) {
  if (numFmt == "lowerRoman") return NumberStyle::LowerRoman;
  if (numFmt == "upperRoman") return NumberStyle::UpperRoman;
  if (numFmt == "lowerLetter") return NumberStyle::LowerLetter;
  if (numFmt == "upperLetter") return NumberStyle::UpperLetter;
  if (numFmt == "bullet") return NumberStyle::Bullet;
  if (numFmt == "none") return NumberStyle::None;
  return NumberStyle::Decimal;
}

NumberStyle NumberStyleFromOdf(std::string_view numFormat) {
  // An empty format means no number; any unrecognised nonempty format counts as decimal.
  if (numFormat.empty()) return NumberStyle::None;
  if (numFormat == "i") return NumberStyle::LowerRoman;
  if (numFormat == "I") return NumberStyle::UpperRoman;
  if (numFormat == "a") return NumberStyle::LowerLetter;
  if (numFormat == "A") return NumberStyle::UpperLetter;
  return NumberStyle::Decimal;
}

NumberStyle NumberStyleFromNfc(int nfc) {
  // Codes not listed here give decimal.
  switch (nfc) {
    case 1: return NumberStyle::UpperRoman;
    case 2: return NumberStyle::LowerRoman;
    case 3: return NumberStyle::UpperLetter;
    case 4: return NumberStyle::LowerLetter;
    case 23: return NumberStyle::Bullet;
    case 255: return NumberStyle::None;
    default: return NumberStyle::Decimal;
  }
}
