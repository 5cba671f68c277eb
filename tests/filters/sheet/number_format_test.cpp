#include "filters/sheet/number_format.h"

#include <gtest/gtest.h>

#include "platform/core/text.h"

namespace {

using sheet::DateSystem;

struct Case {
  const char* code;
  double value;
  const char* shown;
  DateSystem dates = DateSystem::Base1900;
};

void Check(const Case& c) {
  EXPECT_EQ(Utf16ToUtf8(sheet::FormatNumber(c.value, Utf8ToUtf16(c.code), c.dates)), c.shown)
      << "code " << c.code << " value " << c.value;
}

TEST(NumberFormatTest, General) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"},          {1, "1"},         {-1.05, "-1.05"},    {0.1 + 0.2, "0.3"},  {123456789012.0, "123456789012"},
      {1e15, "1E+15"},   {1.5e20, "1.5E+20"}, {1e-11, "1E-11"}, {0.000462963333326857, "0.000462963333326857"},
      {-0.0, "0"}};
  for (const auto& [value, shown] : cases)
    EXPECT_EQ(Utf16ToUtf8(sheet::FormatGeneral(value)), shown) << value;
}

TEST(NumberFormatTest, DecimalsThousandsPercentAndScaling) {
  const Case cases[] = {
      {"0.00", 12.344, "12.34"},
      {"0.00", 2.675, "2.68"},  // rounded from the 15 digits shown, not the binary value
      {"0.0", -0.04, "-0.0"},   // rounded to zero, still negative
      {"000.00", 12.3, "012.30"},
      {"#.##", 0.5, ".5"},
      {"###.##", 12.3, "12.3"},
      {"$#.#", -12.34, "-$12.3"},
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0", 12, "12"},
      {",#", 1234567, ",1234567"},
      {"#,##0,", 1234567, "1,235"},  // a trailing comma scales by a thousand
      {"0.0,,", 12345678, "12.3"},
      {"0%", 0.256, "26%"},
      {"0.00%", 0.01234, "1.23%"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.00012345, "1.23E-04"},
      {"##0.0E+0", 12345, "12.3E+3"},
      {"000-00-0000", 123456789, "123-45-6789"},
      {"\"a \"0\" b\"", 7, "a 7 b"},
      {"\\a $#.00\" profit\"", 12.3, "a $12.30 profit"},
      {"0_);(0)", -5, "(5)"},
      {"0;-0;\"zero\"", 0, "zero"},
      {"0;;", -3, ""},
      {"[>=100]\"big\";[<0]\"neg\";\"small\"", 150, "big"},
      {"[>=100]\"big\";[<0]\"neg\";\"small\"", -1, "neg"},
      {"[>=100]\"big\";[<0]\"neg\";\"small\"", 5, "small"},
      {"[Red]0.0", 3, "3.0"},
      {"[$\xE2\x82\xAC-407] #,##0.00", 1234.5, "\xE2\x82\xAC 1,234.50"},
      {"\"$\"#,##0_);(\"$\"#,##0)", -1234, "($1,234)"},
      {"General", 3.5, "3.5"},
      {"0.00;@", 1, "1.00"},
  };
  for (const Case& c : cases) Check(c);
}

TEST(NumberFormatTest, Fractions) {
  const Case cases[] = {
      {"# ?/?", 1.5, "1 1/2"},
      {"# ?/?", -0.94, "- 8/9"},
      {"# ?/?", 0.00046, "0    "},
      {"# ??/??", -1.05, "-1  1/20"},
      {"# ?/2", -0.75, "- 1/2"},  // an exact half goes down
      {"# ?/10", 0.65, " 7/10"},  // 0.65 is a little above in binary
      {"# ?/10", 0.95, " 9/10"},  // and 0.95 a little below
      {"# ??/16", 0.9, " 14/16"},
      {"?/?", 1.5, "3/2"},
      // The nearest within the placeholders, as Excel shows pi: a convergent
      // of the continued fraction, or a semiconvergent past the last one.
      {"# ???/???", 3.14159265358979, "3  16/113"},
      {"???/???", 3.14159265358979, "355/113"},
      {"# ??/??", 3.14159265358979, "3 14/99"},
      {"????/????", 0.7071067811865476, "5741/8119"},
      {"# ??/?????????", 0.25, "0.25"},  // too long a denominator: General
  };
  for (const Case& c : cases) Check(c);
}

TEST(NumberFormatTest, DatesAndTimes) {
  // 11-Oct-1952 14:35:27 and 01-Feb-2003 04:05:06.009 in the 1900 system.
  const double oct1952 = 19278 + (14 * 3600 + 35 * 60 + 27) / 86400.0;
  const double feb2003 = 37653 + (4 * 3600 + 5 * 60 + 6.009) / 86400.0;
  const Case cases[] = {
      {"d-m-y", oct1952, "11-10-52"},
      {"ddd-mmm-yyy", oct1952, "Sat-Oct-1952"},
      {"DDDD-MMMM-YYYY", oct1952, "Saturday-October-1952"},
      {"mmmmm", oct1952, "O"},
      {"h:m:s", oct1952, "14:35:27"},
      {"hh:mm:ss a/p", oct1952, "02:35:27 p"},
      {"HH:MM:SS A/P", oct1952, "02:35:27 P"},
      {"hh:mm:ss.000 am/pm", oct1952, "02:35:27.000 PM"},
      {"h:m:s.00", feb2003, "4:5:6.01"},
      {"hh:mm:ss.000", feb2003, "04:05:06.009"},
      {"d \\d\\a\\y\\s h", oct1952, "11 days 14"},
      {"m/d/yyyy", 39304, "8/10/2007"},
      {"d-mmm-yy", 39304, "10-Aug-07"},
      {"m/d/yyyy", 61, "3/1/1900"},
      {"[h]:mm:ss", 1.5, "36:00:00"},
      {"[mm]:ss", 0.0625, "90:00"},
      {"mm:ss.0", 0.5 / 86400, "00:00.5"},
      {"h:mm AM/PM", 0.75, "6:00 PM"},
      {"h:mm AM/PM", 0, "12:00 AM"},
      {"yyyy-mm-dd hh:mm", 36525.99999999, "2000-01-01 00:00"},  // seconds round into the next day
      // 1904: day 0 is 1 January 1904.
      {"m/d/yyyy", 0, "1/1/1904", DateSystem::Base1904},
      {"m/d/yyyy", 35064, "1/1/2000", DateSystem::Base1904},
      {"yyyy", 3e9, "3000000000"},  // no date: shown as General
  };
  for (const Case& c : cases) Check(c);
}

TEST(NumberFormatTest, TextSectionAndBuiltIns) {
  EXPECT_EQ(sheet::NumberFormat(u"0;-0;0;\"[\"@\"]\"").FormatText(u"x"), u"[x]");
  EXPECT_EQ(sheet::NumberFormat(u"0.00").FormatText(u"x"), u"x");
  EXPECT_EQ(sheet::BuiltInFormatCode(14), u"m/d/yyyy");
  EXPECT_TRUE(sheet::BuiltInFormatCode(200).empty());
  EXPECT_TRUE(sheet::NumberFormat(sheet::BuiltInFormatCode(22)).IsDate());
  EXPECT_FALSE(sheet::NumberFormat(sheet::BuiltInFormatCode(4)).IsDate());
  // Hostile codes: unbalanced quotes and brackets, a huge code.
  for (const char16_t* code : {u"\"", u"[", u"0.0000000000000000000000000000000000000000000000000", u"E+", u"?/", u"/?", u"[h"})
    sheet::FormatNumber(12.5, code, DateSystem::Base1900);
  EXPECT_EQ(sheet::FormatNumber(2.5, std::u16string(5000, u'0'), DateSystem::Base1900), u"2.5");
}

}  // namespace
