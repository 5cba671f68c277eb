// Labels of numbered list items and notes: 1, i, I, a, A in their usual forms.
#pragma once
#include <string>

enum class NumberStyle { Decimal, LowerRoman, UpperRoman, LowerLetter, UpperLetter };

// `number` as the style writes it; past what a style can write (roman past
// 3999, letters past a bound) it falls back to decimal.
std::string FormatListNumber(long number, NumberStyle style);
