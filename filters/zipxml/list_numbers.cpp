/*
 * Turns a list item's number into its label in one NumberStyle, falling back to decimal digits
 * wherever a style cannot write the number.
 */
#include "list_numbers.h"

namespace {
// Letters repeat (a..z, aa..zz, ...) up to this many times.
constexpr long kMaxLetterRepeat = 32;
}

std::string FormatListNumber(long number, NumberStyle style) {
  // Zero and negative numbers have no roman or letter form, so -2 gives "-2".
  if (number <= 0) style = NumberStyle::Decimal;
  switch (style) {
    case NumberStyle::LowerRoman:
    case NumberStyle::UpperRoman: {
      if (number > 3999) break;
      static const std::pair<int, const char*> kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                          {100, "c"},  {90, "xc"},   {50, "l"},  {40, "xl"},
                                                          {10, "x"},   {9, "ix"},    {5, "v"},   {4, "iv"},
                                                          {1, "i"}};
      std::string out;
      long n = number;
      // Greedy from the largest value: 1994 takes m, cm, xc, iv and gives "mcmxciv".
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
      // Letters cycle every 26 and repeat once more each cycle: 28 gives repeat 2 and letter b, so
      // "bb"; past 32 × 26 = 832 the label is decimal.
      const long repeat = (number - 1) / 26 + 1;
      if (repeat > kMaxLetterRepeat) break;
      const char letter = char((style == NumberStyle::LowerLetter ? 'a' : 'A') + (number - 1) % 26);
      return std::string(size_t(repeat), letter);
    }
    case NumberStyle::Decimal: break;
  }
  return std::to_string(number);
}
