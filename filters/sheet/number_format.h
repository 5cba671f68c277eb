// Number formats of spreadsheets (the codes of XLS and XLSX workbooks, such
// as "#,##0.00", "0%", "d-mmm-yy" or "# ?/?"): a number rendered as a cell
// shows it. Sections (positive;negative;zero;text), conditions, colours,
// quoted and escaped literals, digit placeholders, thousands separators and
// scaling, percent, exponents, fractions, dates and times (12/24 hours,
// elapsed time, fractions of a second) in the 1900 and 1904 date systems.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sheet {

enum class DateSystem { Base1900, Base1904 };

// Longest format code we parse; longer codes show their numbers as General.
constexpr size_t kMaxFormatCodeChars = 1024;
// Most decimals a placeholder run asks for that we honour.
constexpr int kMaxDecimals = 30;

// A number as the General format shows it: up to 15 significant digits,
// no trailing zeros, scientific beyond the range where that is shorter.
std::u16string FormatGeneral(double value);

// The code of a built-in format (ids 0..49 of both workbook formats), or
// empty when the id names none.
std::u16string_view BuiltInFormatCode(unsigned id);

class NumberFormat {
 public:
  explicit NumberFormat(std::u16string_view code);
  ~NumberFormat();
  NumberFormat(NumberFormat&&) noexcept;
  NumberFormat& operator=(NumberFormat&&) noexcept;

  std::u16string Format(double value, DateSystem dates) const;
  // A text cell through the format's text section ("@" stands for the text).
  std::u16string FormatText(std::u16string_view text) const;
  // True when the format shows a date or time.
  bool IsDate() const;

  struct Section;

 private:
  std::vector<Section> sections_;
};

// One call for a code used once.
std::u16string FormatNumber(double value, std::u16string_view code, DateSystem dates);

}  // namespace sheet
