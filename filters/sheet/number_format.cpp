/*
 * Turns a spreadsheet number format code into text for one cell value. The constructor splits the
 * code at unquoted semicolons into at most four sections, and ParseSection turns each one into a
 * flat list of tokens: literals, digit placeholders, point, comma, percent, exponent, slash, '@',
 * General and date fields. Format picks a section by its condition or by the value's sign. It then
 * hands the value to FormatDate, FormatNumber or FormatFraction; FormatNumber passes codes with a
 * slash on to FormatFraction. All number rendering rounds through DecimalDigits, which starts from
 * 15 significant digits. FormatGeneral and BuiltInFormatCode also stand on their own for callers.
 */
#include "filters/sheet/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace sheet {

namespace {

// Significant digits a workbook keeps of a number and shows at most.
constexpr int kSignificantDigits = 15;
// Largest denominator a fraction placeholder run may search (four '?').
constexpr int kMaxFractionDigits = 4;
// Sections of one code: positive; negative; zero; text.
constexpr size_t kMaxSections = 4;
// Below this a fraction's value has the precision to walk its continued
// fraction; above it (rare) every denominator is tried.
constexpr double kMaxContinuedFractionValue = 1e6;

// How good n/d is for x, as the search below and the walk compare it.
double FractionError(double x, long long n, long long d) { return std::fabs(x - double(n) / double(d)); }

// The fraction nearest `x` (0 <= x) with a denominator of 1..maxDen; of two
// nearly as near (within 1e-12), the one with the smaller denominator.
void SearchNearestFraction(double x, long long maxDen, long long& numerator, long long& denominator) {
  // Starts above the error the d = 1 candidate can have, so that candidate becomes the first best;
  // for a NaN x no error compares lower and the caller's numerator and denominator stay as they
  // were.
  double best = 2;
  for (long long d = 1; d <= maxDen; ++d) {
    const long long n = std::llround(x * double(d));
    const double error = FractionError(x, n, d);
    // A later denominator must beat the best by more than 1e-12, so a near tie keeps the smaller
    // denominator. Example x = 0.5: d = 1 gives 1/1 with error 0.5, then d = 2 gives 1/2 with
    // error 0 and stops.
    if (error < best - 1e-12) {
      best = error;
      numerator = n;
      denominator = d;
      // Nothing can beat an exact fraction, so the larger denominators are not tried.
      if (error == 0) break;
    }
  }
}

// The same in a few steps instead of maxDen: the nearest fraction is the last
// convergent of x's continued fraction within the bound, or the best
// semiconvergent after it.
void WalkNearestFraction(double x, long long maxDen, long long& numerator, long long& denominator) {
  // Seeds the convergent recurrence p(k) = a*p(k-1) + p(k-2): p1/q1 is the latest convergent and
  // p0/q0 the one before it. The first pass always runs, because q1 is 0 until a0/1 is made.
  long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double rest = x;
  for (;;) {
    const double whole = std::floor(rest);
    // The next convergent's denominator would pass the bound.
    if (q1 > 0 && whole > double((maxDen - q0) / q1)) break;
    const long long a = (long long)whole;
    const long long p2 = a * p1 + p0, q2 = a * q1 + q0;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const double fraction = rest - whole;
    // x had a finite expansion, so the last convergent equals it.
    if (fraction <= 0) break;
    rest = 1 / fraction;
    // A tiny leftover can make 1/fraction infinite, which floor cannot turn into a term.
    if (!std::isfinite(rest)) break;
  }
  // q1 is at least 1 here, because the first pass always sets it.
  numerator = p1, denominator = q1;
  // t is the largest multiplier whose semiconvergent (t*p1 + p0)/(t*q1 + q0) still fits the bound.
  // Example x = 1/3, maxDen 9: the convergent is 1/3 with p0/q0 = 0/1, so t = (9-1)/3 = 2 and the
  // semiconvergent is 2/7.
  const long long t = (maxDen - q0) / q1;
  // No semiconvergent fits, so the last convergent stands.
  if (t <= 0) return;
  const long long ps = t * p1 + p0, qs = t * q1 + q0;
  // The one a search from the smallest denominator up would keep.
  const bool semiFirst = qs < q1;
  const double convergentError = FractionError(x, p1, q1), semiError = FractionError(x, ps, qs);
  const double firstError = semiFirst ? semiError : convergentError;
  const double laterError = semiFirst ? convergentError : semiError;
  // Keeps the later-denominator candidate only when it is better by more than 1e-12, as
  // SearchNearestFraction would. When the convergent is the one kept, this returns; otherwise it
  // falls through to the semiconvergent. In the 1/3 example, 2/7 is later and worse, so 1/3 is
  // returned.
  if ((laterError < firstError - 1e-12) == semiFirst) return;
  numerator = ps, denominator = qs;
}

// What a token in a parsed section is; FormatNumber, FormatFraction and FormatDate each switch
// over these.
enum class Kind : uint8_t { Literal, Digit, Point, Comma, Percent, Exponent, Slash, Text, General, Date, AmPm };

// Date and time parts. Month and Month2 may be turned into Minute and Minute2 after the whole
// section is parsed.
enum class Field : uint8_t {
  Year2, Year4, Month, Month2, MonthShort, MonthLong, MonthLetter, Day, Day2, DayShort, DayLong,
  Hour, Hour2, Minute, Minute2, Second, Second2, ElapsedHours, ElapsedMinutes, ElapsedSeconds, SecondFraction
};

// One parsed unit of a section. Only the members named for its kind in the notes below carry
// meaning.
struct Token {
  Kind kind = Kind::Literal;
  std::u16string text;   // Literal: the text; AmPm: "AM/PM", "a/p" or "A/P"; Exponent: "+" or "-"
  char16_t digit = 0;    // Digit: '0', '#' or '?'
  Field field = Field::Year2;
  int width = 0;         // ElapsedX: digits; SecondFraction: decimals
};

// The test a bracketed condition such as "[<=100]" puts on the value; None means the section has
// no condition.
enum class Compare : uint8_t { None, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

// Indexed by month - 1; the short forms are the first three letters and the single letter is the
// first.
constexpr const char16_t* kMonthNames[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                              u"July",    u"August",   u"September", u"October", u"November", u"December"};
// Indexed from Sunday = 0, matching the weekday FormatDate computes.
constexpr const char16_t* kDayNames[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                          u"Thursday", u"Friday", u"Saturday"};

// Folds ASCII letters only; every other code unit is compared as it is.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool StartsWithNoCase(std::u16string_view s, size_t at, std::u16string_view word) {
  // The caller's index must not pass the end, or the unsigned subtraction wraps.
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(s[at + i]) != Lower(word[i])) return false;
  return true;
}

void AppendAscii(std::u16string& out, std::string_view s) {
  // Each byte is widened on its own, so this suits the ASCII digits and signs it is given.
  for (char c : s) out.push_back(char16_t(static_cast<unsigned char>(c)));
}

// The decimal digits of `a` (not negative) rounded half away from zero to
// `decimals` places, from its 15 significant digits, as a workbook shows it:
// `whole` without leading zeros (empty for zero), `fraction` of exactly
// `decimals` digits.
void DecimalDigits(double a, int decimals, std::string& whole, std::string& fraction) {
  whole.clear();
  fraction.assign(size_t(decimals), '0');
  // Zero, negatives, NaN and infinities all give an empty whole and a fraction of all zeros.
  if (!(a > 0) || !std::isfinite(a)) return;
  char buf[64];
  // "%.14e" writes one digit, a point, 14 digits and an exponent, so the digits gathered below are
  // exactly 15.
  std::snprintf(buf, sizeof buf, "%.*e", kSignificantDigits - 1, a);
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  // digits = 0.d1d2... x 10^(exponent + 1); keep exponent + 1 + decimals of them.
  const int keep = exponent + 1 + decimals;
  // The first significant digit lies more than one place past the last decimal, so the result is
  // zero. Example 0.0004 with 2 decimals: exponent -4 gives keep = -1.
  if (keep < 0) return;
  if (keep < int(digits.size())) {
    // Rounds half up on the first dropped digit, which is away from zero because a is positive.
    const bool up = digits[size_t(keep)] >= '5';
    digits.resize(size_t(keep));
    if (up) {
      // Carries through trailing nines. With keep = 0 the loop has nothing to walk and goes
      // straight to the new leading 1. Example 0.006 with 2 decimals becomes "1" at exponent -2,
      // which shows as 0.01.
      int i = keep - 1;
      for (; i >= 0; --i) {
        if (digits[size_t(i)] == '9') {
          digits[size_t(i)] = '0';
        } else {
          ++digits[size_t(i)];
          break;
        }
      }
      // All kept digits were nines, so the number gains a digit. Example 9.996 with 2 decimals:
      // "999" becomes "000", a '1' is put in front and the exponent rises to 1, giving whole "10"
      // and fraction "00".
      if (i < 0) {
        digits.insert(digits.begin(), '1');
        ++exponent;
      }
    }
  }
  const int point = exponent + 1;  // digits before the decimal point
  if (point > 0) {
    whole = digits.substr(0, size_t(std::min<int>(point, int(digits.size()))));
    // Numbers past 15 significant digits get zeros in the integer places that the digits do not
    // reach.
    if (int(whole.size()) < point) whole.append(size_t(point) - whole.size(), '0');
  }
  for (int i = 0; i < decimals; ++i) {
    const int at = point + i;
    // Negative positions are the zeros between the point and the first significant digit of a
    // small number.
    fraction[size_t(i)] = at >= 0 && at < int(digits.size()) ? digits[size_t(at)] : '0';
  }
  // Leading zeros are stripped, and an all-zero whole becomes empty, so callers decide how to show
  // a zero integer part.
  const size_t nonZero = whole.find_first_not_of('0');
  whole = nonZero == std::string::npos ? std::string() : whole.substr(nonZero);
}

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Moves the day count so that day 0 is 0000-03-01, the start of an era.
  z += 719468;
  // Floor division, so days before the era start land in the earlier era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Year within the era, 0..399, after taking out the leap days counted so far.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index from March = 0; (5*doy + 2) / 153 spreads the 30- and 31-day months evenly.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the civil year after the March-based one.
  if (m <= 2) ++y;
}

// Days from 1970-01-01 to the day a date system counts from.
constexpr int64_t kDays1899_12_30 = -25569;
// Each system's day 0 as days from the Unix epoch, added to the whole days of a serial before
// CivilFromDays.
constexpr int64_t kDays1904_01_01 = -24107;
// Serial numbers beyond these are no dates a workbook can show.
constexpr double kMaxDateSerial = 2958465.0 + 1;  // 9999-12-31
constexpr double kMinDateSerial = -693594.0;      // 0001-01-01 in the 1900 system

}  // namespace

// One semicolon-separated part of a code. The flags are set while it is parsed and tell Format and
// FormatText how to use it.
struct NumberFormat::Section {
  std::vector<Token> tokens;
  Compare compare = Compare::None;
  double limit = 0;
  bool isDate = false;
  bool hasText = false;
  bool hasAmPm = false;

  // A section with no condition matches every value.
  bool Matches(double v) const {
    switch (compare) {
      case Compare::Less: return v < limit;
      case Compare::LessEqual: return v <= limit;
      case Compare::Greater: return v > limit;
      case Compare::GreaterEqual: return v >= limit;
      case Compare::Equal: return v == limit;
      case Compare::NotEqual: return v != limit;
      default: return true;
    }
  }
  std::u16string FormatNumber(double v, bool negative) const;
  std::u16string FormatDate(double v, DateSystem dates) const;
  std::u16string FormatFraction(double a, bool negative, size_t slash) const;
};

namespace {

// Runs of literal text become one token. FormatFraction reads the digits at the start of the
// literal after a slash as a fixed denominator, and the minute test skips over literals as units.
void AddLiteral(std::vector<Token>& tokens, std::u16string_view text) {
  if (text.empty()) return;
  if (!tokens.empty() && tokens.back().kind == Kind::Literal) {
    tokens.back().text.append(text);
    return;
  }
  Token t;
  t.kind = Kind::Literal;
  t.text = text;
  tokens.push_back(std::move(t));
}

Token TokenOf(Kind kind) {
  Token t;
  t.kind = kind;
  return t;
}

void AddDate(std::vector<Token>& tokens, Field field, int width = 0) {
  Token t;
  t.kind = Kind::Date;
  t.field = field;
  t.width = width;
  tokens.push_back(t);
}

// Counts one letter, either case, from `at`; `letter` must be given in lower case.
size_t RunLength(std::u16string_view s, size_t at, char16_t letter) {
  size_t n = 0;
  while (at + n < s.size() && Lower(s[at + n]) == letter) ++n;
  return n;
}

// A bracketed part: a condition, an elapsed-time field, a currency or
// locale ([$€-407]); colours and other modifiers show nothing.
void ParseBracket(std::u16string_view inner, NumberFormat::Section& section) {
  // An empty "[]" adds nothing. Brackets that match none of the forms below, such as colour names,
  // are dropped too.
  if (inner.empty()) return;
  const char16_t first = inner[0];
  if (first == u'<' || first == u'>' || first == u'=') {
    size_t at = 1;
    Compare compare = Compare::Equal;
    if (first == u'<') {
      compare = Compare::Less;
      if (at < inner.size() && inner[at] == u'=') compare = Compare::LessEqual, ++at;
      else if (at < inner.size() && inner[at] == u'>') compare = Compare::NotEqual, ++at;
    } else if (first == u'>') {
      compare = Compare::Greater;
      if (at < inner.size() && inner[at] == u'=') compare = Compare::GreaterEqual, ++at;
    }
    std::string number;
    // Copies at most 64 code units and turns non-ASCII ones into spaces, so strtod reads the
    // leading number; text that is not a number gives a limit of 0.
    for (; at < inner.size() && number.size() < 64; ++at) number.push_back(char(inner[at] < 128 ? inner[at] : ' '));
    section.compare = compare;
    section.limit = std::strtod(number.c_str(), nullptr);
    return;
  }
  // Keeps the text between '$' and the first '-' as a literal. "[$USD]" shows "USD", and a "-"
  // straight after '$' adds nothing.
  if (first == u'$') {
    const size_t dash = inner.find(u'-');
    AddLiteral(section.tokens, inner.substr(1, dash == std::u16string_view::npos ? std::u16string_view::npos : dash - 1));
    return;
  }
  const char16_t letter = Lower(first);
  // Only a bracket that is wholly one letter, such as "[h]" or "[mm]", is an elapsed field; its
  // width is the letter count.
  if ((letter == u'h' || letter == u'm' || letter == u's') && RunLength(inner, 0, letter) == inner.size()) {
    AddDate(section.tokens, letter == u'h' ? Field::ElapsedHours : letter == u'm' ? Field::ElapsedMinutes : Field::ElapsedSeconds,
            int(inner.size()));
    section.isDate = true;
  }
}

NumberFormat::Section ParseSection(std::u16string_view s) {
  NumberFormat::Section section;
  auto& tokens = section.tokens;
  // Each branch moves i past what it consumed. The multi-letter words come before the single
  // letters they start with.
  for (size_t i = 0; i < s.size();) {
    const char16_t c = s[i];
    const char16_t lower = Lower(c);
    // An unclosed quote takes the rest of the section as text.
    if (c == u'"') {
      const size_t end = s.find(u'"', i + 1);
      const size_t stop = end == std::u16string_view::npos ? s.size() : end;
      AddLiteral(tokens, s.substr(i + 1, stop - i - 1));
      i = stop + 1;
    } else if (c == u'\\') {
      if (i + 1 < s.size()) AddLiteral(tokens, s.substr(i + 1, 1));
      i += 2;
    } else if (c == u'_') {
      AddLiteral(tokens, u" ");
      i += 2;
    } else if (c == u'*') {
      i += 2;  // fill to the column's width: nothing in text
    } else if (c == u'[') {
      const size_t end = s.find(u']', i + 1);
      const size_t stop = end == std::u16string_view::npos ? s.size() : end;
      ParseBracket(s.substr(i + 1, stop - i - 1), section);
      i = stop + 1;
    } else if (c == u'0' || c == u'#' || c == u'?') {
      Token t;
      t.kind = Kind::Digit;
      t.digit = c;
      tokens.push_back(t);
      ++i;
    } else if (c == u'.') {
      // After seconds, ".0" to ".000" are fractions of a second.
      const size_t zeros = RunLength(s, i + 1, u'0');
      bool afterSeconds = false;
      // Looks back past literals to the last real token, so "ss.00" and "ss\".\"00" are read
      // alike.
      for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        if (it->kind == Kind::Literal) continue;
        afterSeconds = it->kind == Kind::Date &&
                       (it->field == Field::Second || it->field == Field::Second2 || it->field == Field::ElapsedSeconds);
        break;
      }
      if (afterSeconds && zeros > 0) {
        // Only three decimals of a second are kept, but every zero in the run is consumed.
        AddDate(tokens, Field::SecondFraction, int(std::min<size_t>(zeros, 3)));
        i += 1 + zeros;
      } else {
        tokens.push_back(TokenOf(Kind::Point));
        ++i;
      }
    } else if (c == u',') {
      tokens.push_back(TokenOf(Kind::Comma));
      ++i;
    } else if (c == u'%') {
      tokens.push_back(TokenOf(Kind::Percent));
      ++i;
    } else if (c == u'/') {
      tokens.push_back(TokenOf(Kind::Slash));
      ++i;
    } else if (c == u'@') {
      tokens.push_back(TokenOf(Kind::Text));
      section.hasText = true;
      ++i;
    } else if (lower == u'e' && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
      Token t;
      t.kind = Kind::Exponent;
      t.text = s.substr(i + 1, 1);
      tokens.push_back(t);
      i += 2;
    } else if (StartsWithNoCase(s, i, u"general")) {
      tokens.push_back(TokenOf(Kind::General));
      i += 7;
    } else if (StartsWithNoCase(s, i, u"am/pm")) {
      Token t;
      t.kind = Kind::AmPm;
      t.text = u"AM/PM";
      tokens.push_back(t);
      section.hasAmPm = section.isDate = true;
      i += 5;
    } else if (StartsWithNoCase(s, i, u"a/p")) {
      Token t;
      t.kind = Kind::AmPm;
      t.text = s.substr(i, 3);
      tokens.push_back(t);
      section.hasAmPm = section.isDate = true;
      i += 3;
    } else if (lower == u'y' || lower == u'e') {
      const size_t n = RunLength(s, i, lower);
      // One or two y's give a two-digit year, three or more a four-digit year; 'e' always gives
      // four.
      AddDate(tokens, lower == u'e' || n > 2 ? Field::Year4 : Field::Year2);
      section.isDate = true;
      i += n;
    } else if (lower == u'm') {
      const size_t n = RunLength(s, i, u'm');
      // An m run is a month here; the pass after the loop may make it a minute.
      AddDate(tokens, n == 1 ? Field::Month : n == 2 ? Field::Month2 : n == 3 ? Field::MonthShort
                      : n == 4 ? Field::MonthLong : Field::MonthLetter);
      section.isDate = true;
      i += n;
    } else if (lower == u'd') {
      const size_t n = RunLength(s, i, u'd');
      AddDate(tokens, n == 1 ? Field::Day : n == 2 ? Field::Day2 : n == 3 ? Field::DayShort : Field::DayLong);
      section.isDate = true;
      i += n;
    } else if (lower == u'h') {
      const size_t n = RunLength(s, i, u'h');
      AddDate(tokens, n == 1 ? Field::Hour : Field::Hour2);
      section.isDate = true;
      i += n;
    } else if (lower == u's') {
      const size_t n = RunLength(s, i, u's');
      AddDate(tokens, n == 1 ? Field::Second : Field::Second2);
      section.isDate = true;
      i += n;
    } else if ((lower == u'b' || lower == u'g') && section.isDate) {
      i += RunLength(s, i, lower);  // calendar and era letters: not shown here
    } else {
      // Anything else, such as spaces, '-', ':' or '(', is shown as it stands.
      AddLiteral(tokens, s.substr(i, 1));
      ++i;
    }
  }
  if (!section.isDate) return section;
  // "m" is a minute right after an hour or right before a second.
  for (size_t i = 0; i < tokens.size(); ++i) {
    Token& t = tokens[i];
    if (t.kind != Kind::Date || (t.field != Field::Month && t.field != Field::Month2)) continue;
    bool minute = false;
    for (size_t j = i; j-- > 0;) {
      if (tokens[j].kind == Kind::Literal) continue;
      minute = tokens[j].kind == Kind::Date && (tokens[j].field == Field::Hour || tokens[j].field == Field::Hour2 ||
                                                tokens[j].field == Field::ElapsedHours);
      break;
    }
    // The forward look runs only if the backward look found no hour.
    for (size_t j = i + 1; j < tokens.size() && !minute; ++j) {
      if (tokens[j].kind == Kind::Literal) continue;
      minute = tokens[j].kind == Kind::Date && (tokens[j].field == Field::Second || tokens[j].field == Field::Second2);
      break;
    }
    if (minute) t.field = t.field == Field::Month ? Field::Minute : Field::Minute2;
  }
  return section;
}

}  // namespace

// Shows up to 15 significant digits with trailing zeros removed. Exponents of 15 and above, or
// below -9, switch to scientific form.
std::u16string FormatGeneral(double value) {
  // Infinities and NaN show "0" here; Format itself turns them into "#NUM!" before any section is
  // tried.
  if (value == 0 || !std::isfinite(value)) return u"0";
  std::u16string out;
  if (value < 0) out.push_back(u'-');
  const double a = std::fabs(value);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", kSignificantDigits - 1, a);
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Example 1.5e20 gives "1.5E+20" and 1e-10 gives "1E-10"; the exponent has at least two digits.
  if (exponent >= kSignificantDigits || exponent < -9) {
    out.push_back(char16_t(digits[0]));
    if (digits.size() > 1) {
      out.push_back(u'.');
      AppendAscii(out, std::string_view(digits).substr(1));
    }
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    AppendAscii(out, e);
    return out;
  }
  std::string whole, fraction;
  // Asks for just enough decimals to show every significant digit. Example 0.000123: digits "123"
  // with exponent -4 give 3-1+4 = 6 decimals, "000123", so the result is "0.000123".
  DecimalDigits(a, std::max(0, int(digits.size()) - 1 - exponent), whole, fraction);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  AppendAscii(out, whole.empty() ? "0" : whole);
  if (!fraction.empty()) {
    out.push_back(u'.');
    AppendAscii(out, fraction);
  }
  // A minus sign in front of a bare zero is dropped.
  if (out == u"-0") return u"0";
  return out;
}

std::u16string_view BuiltInFormatCode(unsigned id) {
  switch (id) {
    case 0: return u"General";
    case 1: return u"0";
    case 2: return u"0.00";
    case 3: return u"#,##0";
    case 4: return u"#,##0.00";
    case 5: return u"\"$\"#,##0_);(\"$\"#,##0)";
    case 6: return u"\"$\"#,##0_);[Red](\"$\"#,##0)";
    case 7: return u"\"$\"#,##0.00_);(\"$\"#,##0.00)";
    case 8: return u"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)";
    case 9: return u"0%";
    case 10: return u"0.00%";
    case 11: return u"0.00E+00";
    case 12: return u"# ?/?";
    case 13: return u"# ?\?/??";
    case 14: return u"m/d/yyyy";
    case 15: return u"d-mmm-yy";
    case 16: return u"d-mmm";
    case 17: return u"mmm-yy";
    case 18: return u"h:mm AM/PM";
    case 19: return u"h:mm:ss AM/PM";
    case 20: return u"h:mm";
    case 21: return u"h:mm:ss";
    case 22: return u"m/d/yyyy h:mm";
    case 37: return u"#,##0_);(#,##0)";
    case 38: return u"#,##0_);[Red](#,##0)";
    case 39: return u"#,##0.00_);(#,##0.00)";
    case 40: return u"#,##0.00_);[Red](#,##0.00)";
    case 41: return u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)";
    case 42: return u"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)";
    case 43: return u"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)";
    case 44: return u"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)";
    case 45: return u"mm:ss";
    case 46: return u"[h]:mm:ss";
    case 47: return u"mm:ss.0";
    case 48: return u"##0.0E+0";
    case 49: return u"@";
    default: return {};
  }
}

NumberFormat::NumberFormat(std::u16string_view code) {
  // Codes longer than kMaxFormatCodeChars are treated as General.
  if (code.size() > kMaxFormatCodeChars) code = u"General";
  size_t start = 0;
  bool quoted = false;
  // The loop runs one step past the end so that the last section is flushed like the others.
  for (size_t i = 0; i <= code.size(); ++i) {
    if (i < code.size()) {
      const char16_t c = code[i];
      if (c == u'"') quoted = !quoted;
      if (quoted) continue;
      // The code unit after '\', '_' or '*' is skipped, so a ';' there is not a separator;
      // ParseSection consumes these pairs the same way.
      if (c == u'\\' || c == u'_' || c == u'*') {
        ++i;
        continue;
      }
      if (c != u';') continue;
    }
    // Sections past the fourth are dropped. An empty section has no tokens, so "0;;" shows nothing
    // for zero or for negatives.
    if (sections_.size() < kMaxSections) sections_.push_back(ParseSection(code.substr(start, i - start)));
    start = i + 1;
  }
}

NumberFormat::~NumberFormat() = default;
NumberFormat::NumberFormat(NumberFormat&&) noexcept = default;
NumberFormat& NumberFormat::operator=(NumberFormat&&) noexcept = default;

// Only the first section decides whether the whole code counts as a date.
bool NumberFormat::IsDate() const { return !sections_.empty() && sections_[0].isDate; }

std::u16string NumberFormat::Format(double value, DateSystem dates) const {
  // NaN and infinities never reach a section.
  if (!std::isfinite(value)) return u"#NUM!";
  // The numeric sections: a text section (with "@") does not count.
  size_t count = sections_.size();
  while (count > 1 && sections_[count - 1].hasText) --count;
  // A code whose first section has '@' shows numbers as General.
  if (count == 0 || sections_[0].hasText) return FormatGeneral(value);
  size_t pick = 0;
  // A condition on either of the first two sections switches selection from sign to the
  // conditions.
  bool conditional = sections_[0].compare != Compare::None || (count > 1 && sections_[1].compare != Compare::None);
  if (conditional) {
    // The first matching condition wins, then a third section, then an unconditioned second one.
    // Example "[>100]0.0;[<0]-0;0" with 50: neither condition holds, so section 2 is used.
    if (sections_[0].Matches(value)) pick = 0;
    else if (count > 1 && sections_[1].compare != Compare::None && sections_[1].Matches(value)) pick = 1;
    else if (count > 2) pick = 2;
    else if (count > 1 && sections_[1].compare == Compare::None) pick = 1;
    else return FormatGeneral(value);
  } else if (count == 2) {
    // Two sections: negatives use the second and zero uses the first.
    pick = value < 0 ? 1 : 0;
  } else if (count >= 3) {
    pick = value > 0 ? 0 : value < 0 ? 1 : 2;
  }
  const Section& section = sections_[pick];
  // The first section of a code with a negative section shows no sign of
  // its own; a negative number in a one-section code gets a minus.
  const bool negative = value < 0 && pick == 0 && (count == 1 || conditional);
  // Date sections get the signed serial; number sections get the magnitude and the sign flag.
  if (section.isDate) return section.FormatDate(value, dates);
  return section.FormatNumber(std::fabs(value), negative);
}

std::u16string NumberFormat::FormatText(std::u16string_view text) const {
  const Section* section = nullptr;
  for (const Section& s : sections_)
    if (s.hasText) section = &s;
  // A fourth section without '@' is still used for text.
  if (!section && sections_.size() == kMaxSections) section = &sections_.back();
  if (!section) return std::u16string(text);
  std::u16string out;
  for (const Token& t : section->tokens) {
    // Only '@' and literals show; placeholders and date fields in a text section print nothing.
    if (t.kind == Kind::Text) out.append(text);
    else if (t.kind == Kind::Literal) out.append(t.text);
  }
  return out;
}

std::u16string NumberFormat::Section::FormatNumber(double a, bool negative) const {
  // Where the parts of the number are.
  size_t point = tokens.size(), exponent = tokens.size(), slash = tokens.size();
  int percent = 0;
  bool general = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Kind k = tokens[i].kind;
    // Only the first point before any exponent marks the decimals, and a slash counts only when a
    // placeholder sits right before it.
    if (k == Kind::Point && point == tokens.size() && exponent == tokens.size()) point = i;
    else if (k == Kind::Exponent && exponent == tokens.size()) exponent = i;
    else if (k == Kind::Percent) ++percent;
    else if (k == Kind::General) general = true;
    else if (k == Kind::Slash && slash == tokens.size() && i > 0 && tokens[i - 1].kind == Kind::Digit) slash = i;
  }
  // Each '%' scales by 100, at most four times.
  for (int i = 0; i < percent && i < 4; ++i) a *= 100;
  // A slash after a placeholder, with no point or exponent, makes this a fraction code.
  if (slash < tokens.size() && point == tokens.size() && exponent == tokens.size()) return FormatFraction(a, negative, slash);

  const size_t intEnd = std::min(point, exponent);
  // Integer placeholders, grouping and scaling commas.
  std::vector<size_t> intDigits;
  for (size_t i = 0; i < intEnd; ++i)
    if (tokens[i].kind == Kind::Digit) intDigits.push_back(i);
  bool grouping = false;
  std::vector<bool> commaShown(tokens.size(), false);
  // Sorts each integer-part comma. A comma between placeholders turns on grouping, a comma after
  // the last placeholder divides by 1000 ("0," shows 1500 as 2), and one before any placeholder is
  // printed as text.
  for (size_t i = 0; i < intEnd; ++i) {
    if (tokens[i].kind != Kind::Comma) continue;
    const bool digitBefore = !intDigits.empty() && intDigits.front() < i;
    const bool digitAfter = !intDigits.empty() && intDigits.back() > i;
    if (digitBefore && digitAfter) grouping = true;
    else if (digitBefore) a /= 1000;  // scaling by thousands
    else commaShown[i] = true;        // a comma before any digit is text
  }
  // Commas after the last decimal ("0.0,,") scale too.
  for (size_t i = point + 1; i < exponent && i < tokens.size(); ++i) {
    if (tokens[i].kind != Kind::Comma) continue;
    bool digitAfter = false;
    for (size_t k = i + 1; k < exponent && k < tokens.size(); ++k) digitAfter = digitAfter || tokens[k].kind == Kind::Digit;
    if (!digitAfter) a /= 1000;
  }
  int decimals = 0;
  const size_t fracEnd = exponent;
  for (size_t i = point; i < fracEnd && i < tokens.size(); ++i)
    if (tokens[i].kind == Kind::Digit) ++decimals;
  // kMaxDecimals caps the decimals however many placeholders the section has.
  decimals = std::min(decimals, kMaxDecimals);

  int exponentValue = 0;
  if (exponent < tokens.size()) {
    int step = 1;
    // With more than one integer placeholder and a leading '#', exponents come in multiples of
    // that count. Example "##0.0E+0": 12345 has log10 4, which becomes 3, so it shows "12.3E+3".
    if (intDigits.size() > 1 && tokens[intDigits.front()].digit == u'#') step = int(intDigits.size());
    if (a > 0) {
      exponentValue = int(std::floor(std::log10(a)));
      exponentValue = int(std::floor(double(exponentValue) / step)) * step;
      a /= std::pow(10.0, exponentValue);
      // Rounding may carry the mantissa to the next power of ten.
      std::string w, f;
      DecimalDigits(a, decimals, w, f);
      // Example "0.0E+0" with 9.96: one decimal rounds it to "10.0", two digits where step is 1.
      // The exponent becomes 1 and the mantissa 0.996, which then shows as "1.0".
      if (int(w.size()) > step) {
        exponentValue += step;
        a /= std::pow(10.0, step);
      }
    }
  }

  std::string whole, fraction;
  // A General token formats the number itself, so no digits are computed for it here.
  if (!general) DecimalDigits(a, decimals, whole, fraction);
  std::u16string out;
  // A negative number shown as zero keeps its minus, as spreadsheets show it.
  if (negative) out.push_back(u'-');

  // Trailing decimals: '#' drops a zero, '?' shows a space.
  std::vector<char16_t> fractionShown(fraction.begin(), fraction.end());
  {
    std::vector<size_t> fracDigits;
    for (size_t i = point; i < fracEnd && i < tokens.size(); ++i)
      if (tokens[i].kind == Kind::Digit && fracDigits.size() < size_t(decimals)) fracDigits.push_back(i);
    for (size_t k = fracDigits.size(); k-- > 0;) {
      if (fraction[k] != '0') break;
      const char16_t d = tokens[fracDigits[k]].digit;
      if (d == u'0') break;
      fractionShown[k] = d == u'?' ? u' ' : 0;
    }
  }

  const size_t placeholders = intDigits.size();
  size_t intSeen = 0, fracSeen = 0, expSeen = 0;
  std::string expDigits = std::to_string(std::abs(exponentValue));
  size_t expPlaceholders = 0;
  for (size_t i = exponent; i < tokens.size(); ++i)
    if (tokens[i].kind == Kind::Digit) ++expPlaceholders;
  // Emits one integer digit and the thousands separator after it.
  auto emitInt = [&](char ch, size_t position) {
    out.push_back(char16_t(ch));
    if (grouping && position > 0 && position % 3 == 0 && ch != ' ') out.push_back(u',');
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    switch (t.kind) {
      case Kind::Literal: out.append(t.text); break;
      case Kind::Percent: out.push_back(u'%'); break;
      case Kind::Comma:
        if (commaShown[i]) out.push_back(u',');
        break;
      // General and '@' in a numeric section both show the scaled magnitude in General form.
      case Kind::General: out.append(FormatGeneral(a)); break;
      case Kind::Text: out.append(FormatGeneral(a)); break;
      case Kind::Slash: out.push_back(u'/'); break;
      case Kind::Point:
        if (i == point) {
          // With no integer placeholders, the whole digits go right before the point, so ".00"
          // shows 12.5 as "12.50".
          if (placeholders == 0) AppendAscii(out, whole);
          out.push_back(u'.');
        } else {
          out.push_back(u'.');
        }
        break;
      case Kind::Exponent:
        out.push_back(u'E');
        // A negative exponent always shows '-'; a positive one shows '+' only for "E+".
        if (exponentValue < 0) out.push_back(u'-');
        else if (t.text == u"+") out.push_back(u'+');
        break;
      case Kind::Digit:
        if (i < intEnd) {
          // Placeholders are matched to digits from the right: the leftmost of four is slot 3.
          // Extra digits all go out at the first placeholder, and empty slots give '0', a space
          // for '?', or nothing for '#'.
          const size_t slot = placeholders - 1 - intSeen;  // from the right
          if (intSeen == 0 && whole.size() > placeholders) {
            for (size_t k = 0; k + placeholders < whole.size(); ++k) emitInt(whole[k], whole.size() - 1 - k);
          }
          if (slot < whole.size()) emitInt(whole[whole.size() - 1 - slot], slot);
          else if (t.digit == u'0') emitInt('0', slot);
          else if (t.digit == u'?') out.push_back(u' ');
          ++intSeen;
        } else if (i < fracEnd) {
          // Decimals marked 0 in fractionShown were dropped and print nothing.
          if (fracSeen < fractionShown.size() && fractionShown[fracSeen]) out.push_back(fractionShown[fracSeen]);
          ++fracSeen;
        } else {
          // Exponent digits fill their placeholders the same way, right-aligned, with overflow at
          // the first one.
          const size_t slot = expPlaceholders - 1 - expSeen;
          if (expSeen == 0 && expDigits.size() > expPlaceholders)
            AppendAscii(out, std::string_view(expDigits).substr(0, expDigits.size() - expPlaceholders));
          if (slot < expDigits.size()) out.push_back(char16_t(expDigits[expDigits.size() - 1 - slot]));
          else if (t.digit == u'0') out.push_back(u'0');
          else if (t.digit == u'?') out.push_back(u' ');
          ++expSeen;
        }
        break;
      default: break;
    }
  }
  // A code with no placeholder at all still shows the number's digits
  // when it has a point to hang them on; otherwise only its literals.
  return out;
}

std::u16string NumberFormat::Section::FormatFraction(double a, bool negative, size_t slash) const {
  // Numerator: the placeholders right before the slash; the whole part: any
  // placeholders before those, apart from them.
  size_t numStart = slash;
  while (numStart > 0 && tokens[numStart - 1].kind == Kind::Digit) --numStart;
  bool hasWhole = false;
  for (size_t i = 0; i < numStart; ++i)
    if (tokens[i].kind == Kind::Digit) hasWhole = true;
  // Denominator: placeholders, or digits written out ("/16", "/100").
  size_t denEnd = slash + 1;
  size_t literalDigitsUsed = 0;  // of a literal at denEnd that goes on past the digits
  std::string fixed;
  int denPlaceholders = 0;
  // Placeholders widen the denominator. A '0', or any placeholder after a written digit, also adds
  // a '0' to `fixed`. A literal that starts with 1-9 gives its leading digits; if text follows
  // them, the rest of that literal is kept for output.
  for (; denEnd < tokens.size(); ++denEnd) {
    const Token& t = tokens[denEnd];
    if (t.kind == Kind::Digit) {
      if (!fixed.empty() || t.digit == u'0') fixed.push_back('0');
      ++denPlaceholders;
    } else if (t.kind == Kind::Literal && !t.text.empty() && t.text[0] >= u'1' && t.text[0] <= u'9') {
      // Only the leading digits of a literal belong to the denominator.
      size_t n = 0;
      while (n < t.text.size() && t.text[n] >= u'0' && t.text[n] <= u'9') ++n;
      for (size_t k = 0; k < n; ++k) fixed.push_back(char(t.text[k]));
      if (n < t.text.size()) {
        literalDigitsUsed = n;
        break;
      }
    } else {
      break;
    }
  }
  // A fixed string of only zeros, as from "?/00", is not a fixed denominator and is searched like
  // placeholders.
  const bool fixedDenominator = !fixed.empty() && fixed.find_first_not_of('0') != std::string::npos;
  // Longer denominators than a search can afford are shown as General.
  if (!fixedDenominator && denPlaceholders > kMaxFractionDigits) {
    std::u16string general = FormatGeneral(a);
    return negative ? u"-" + general : general;
  }
  // Without whole placeholders the integer part stays in the fraction, so "?/?" shows 1.75 as
  // "7/4".
  double whole = hasWhole ? std::floor(a) : 0;
  const double part = a - whole;
  long long numerator = 0, denominator = 1;
  if (fixedDenominator) {
    denominator = std::max(1LL, std::atoll(fixed.c_str()));
    // Halves go down, as office suites show them (0.75 in halves is 1/2).
    // The product in extended precision, so 0.95 (just below in binary) in
    // tenths is 9/10 and not a tie.
    numerator = (long long)std::ceil((long double)part * (long double)denominator - 0.5L);
  } else {
    const int digits = std::clamp(denPlaceholders, 1, kMaxFractionDigits);
    long long maxDen = 1;
    for (int i = 0; i < digits; ++i) maxDen *= 10;
    --maxDen;
    if (part >= 0 && part < kMaxContinuedFractionValue)
      WalkNearestFraction(part, maxDen, numerator, denominator);
    else
      SearchNearestFraction(part, maxDen, numerator, denominator);
  }
  // A fraction that rounds to a whole carries into the whole part. Example 2.999 with "# ?/?": the
  // nearest fraction within 9 is 1/1, so the whole becomes 3 with numerator 0.
  if (hasWhole && numerator >= denominator) {
    whole += double(numerator / denominator);
    numerator %= denominator;
  }
  if (!hasWhole && !std::isfinite(part)) numerator = 0;
  const bool zeroFraction = numerator == 0;
  std::u16string out;
  // No minus when nothing nonzero is shown.
  if (negative && (whole != 0 || numerator != 0)) out.push_back(u'-');
  std::string wholeDigits, unused;
  DecimalDigits(whole, 0, wholeDigits, unused);
  // When both parts are zero, the whole part shows "0" so something prints. A zero whole with a
  // nonzero fraction leaves '#' empty: 0.5 in "# ?/?" shows " 1/2".
  if (hasWhole && wholeDigits.empty() && zeroFraction) wholeDigits = "0";
  const std::string numDigits = std::to_string(numerator);
  const std::string denDigits = fixedDenominator ? std::to_string(denominator) : std::to_string(denominator);
  std::vector<size_t> wholeSlots;
  for (size_t i = 0; i < numStart; ++i)
    if (tokens[i].kind == Kind::Digit) wholeSlots.push_back(i);
  size_t wholeSeen = 0;
  const size_t numPlaceholders = slash - numStart;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (i < numStart) {
      if (t.kind == Kind::Literal) out.append(t.text);
      else if (t.kind == Kind::Percent) out.push_back(u'%');
      else if (t.kind == Kind::Digit) {
        // Whole digits fill the slots right-aligned, as in FormatNumber.
        const size_t slot = wholeSlots.size() - 1 - wholeSeen;
        if (wholeSeen == 0 && wholeDigits.size() > wholeSlots.size())
          AppendAscii(out, std::string_view(wholeDigits).substr(0, wholeDigits.size() - wholeSlots.size()));
        if (slot < wholeDigits.size()) out.push_back(char16_t(wholeDigits[wholeDigits.size() - 1 - slot]));
        else if (t.digit == u'0') out.push_back(u'0');
        else if (t.digit == u'?') out.push_back(u' ');
        ++wholeSeen;
      }
      continue;
    }
    if (i == numStart) {
      // The fraction as one piece: numerator right-aligned, denominator left-aligned.
      std::u16string piece;
      for (size_t k = numDigits.size(); k < numPlaceholders; ++k) piece.push_back(u' ');
      AppendAscii(piece, numDigits);
      piece.push_back(u'/');
      AppendAscii(piece, denDigits);
      const size_t denWidth = fixedDenominator ? fixed.size() : size_t(std::max(denPlaceholders, 1));
      for (size_t k = denDigits.size(); k < denWidth; ++k) piece.push_back(u' ');
      // A zero fraction with a whole part turns blank, keeping the width; without a whole part it
      // shows "0" followed by padding.
      if (zeroFraction && hasWhole) piece.assign(piece.size(), u' ');
      else if (zeroFraction && !hasWhole) piece = u"0" + std::u16string(piece.size() > 1 ? piece.size() - 1 : 0, u' ');
      out.append(piece);
      // The loop's increment lands on denEnd, past the denominator tokens the piece already
      // covered.
      i = denEnd - 1;
      continue;
    }
    if (i >= denEnd) {
      // The digits already taken for the denominator are not printed again: "# ?/16 units" shows "
      // units" after the fraction.
      if (t.kind == Kind::Literal) out.append(std::u16string_view(t.text).substr(i == denEnd ? literalDigitsUsed : 0));
      else if (t.kind == Kind::Percent) out.push_back(u'%');
    }
  }
  return out;
}

std::u16string NumberFormat::Section::FormatDate(double v, DateSystem dates) const {
  // Serials outside the years 1..9999 are shown as General.
  if (v < kMinDateSerial || v >= kMaxDateSerial) return FormatGeneral(v);
  int fractionDigits = 0;
  // The widest fraction-of-second token sets how finely the value is rounded.
  for (const Token& t : tokens)
    if (t.kind == Kind::Date && t.field == Field::SecondFraction) fractionDigits = std::max(fractionDigits, t.width);
  double scale = 1;
  for (int i = 0; i < fractionDigits; ++i) scale *= 10;
  // Whole units of the smallest shown part of a second since day 0.
  const double units = std::round(v * 86400.0 * scale);
  const int64_t perDay = int64_t(86400 * scale);
  int64_t total = int64_t(units);
  // Floor division, so a negative serial such as -0.25 becomes day -1 at 18:00.
  int64_t days = total >= 0 ? total / perDay : -((-total + perDay - 1) / perDay);
  int64_t inDay = total - days * perDay;
  const int64_t secondsInDay = inDay / int64_t(scale);
  const int64_t subSecond = inDay % int64_t(scale);
  const int hour = int(secondsInDay / 3600), minute = int(secondsInDay / 60 % 60), second = int(secondsInDay % 60);
  int64_t y;
  unsigned m, d;
  CivilFromDays(days + (dates == DateSystem::Base1904 ? kDays1904_01_01 : kDays1899_12_30), y, m, d);
  const int64_t epochDays = days + (dates == DateSystem::Base1904 ? kDays1904_01_01 : kDays1899_12_30);
  // Adding 7 before the modulo keeps the weekday in 0..6 for days before the epoch, matching
  // kDayNames from Sunday.
  const int weekday = int(((epochDays % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  // Elapsed fields count whole seconds from serial 0 over all days.
  const int64_t totalSeconds = total / int64_t(scale);

  std::u16string out;
  // Zero-pads to `width` digits and never truncates.
  auto number = [&](int64_t n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(n));
    AppendAscii(out, buf);
  };
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Kind::Literal: out.append(t.text); break;
      case Kind::Point: out.push_back(u'.'); break;
      case Kind::Comma: out.push_back(u','); break;
      case Kind::Slash: out.push_back(u'/'); break;
      case Kind::Percent: out.push_back(u'%'); break;
      // In a date section only a '0' placeholder prints, as a literal zero.
      case Kind::Digit: if (t.digit == u'0') out.push_back(u'0'); break;
      case Kind::General: out.append(FormatGeneral(v)); break;
      case Kind::AmPm: {
        const bool pm = hour >= 12;
        if (t.text == u"AM/PM") out.append(pm ? u"PM" : u"AM");
        else out.push_back(pm ? t.text[2] : t.text[0]);
        break;
      }
      case Kind::Date:
        switch (t.field) {
          // The double modulo keeps two-digit years nonnegative.
          case Field::Year2: number(((y % 100) + 100) % 100, 2); break;
          case Field::Year4: number(y, 4); break;
          case Field::Month: number(m, 1); break;
          case Field::Month2: number(m, 2); break;
          case Field::MonthShort: out.append(std::u16string_view(kMonthNames[m - 1]).substr(0, 3)); break;
          case Field::MonthLong: out.append(kMonthNames[m - 1]); break;
          case Field::MonthLetter: out.push_back(kMonthNames[m - 1][0]); break;
          case Field::Day: number(d, 1); break;
          case Field::Day2: number(d, 2); break;
          case Field::DayShort: out.append(std::u16string_view(kDayNames[weekday]).substr(0, 3)); break;
          case Field::DayLong: out.append(kDayNames[weekday]); break;
          case Field::Hour:
          case Field::Hour2: {
            int h = hour;
            // With AM/PM the hour is on a 12-hour clock: 0 shows 12 and 13 shows 1.
            if (hasAmPm) h = h % 12 == 0 ? 12 : h % 12;
            number(h, t.field == Field::Hour ? 1 : 2);
            break;
          }
          case Field::Minute: number(minute, 1); break;
          case Field::Minute2: number(minute, 2); break;
          case Field::Second: number(second, 1); break;
          case Field::Second2: number(second, 2); break;
          // Example 1.5 days in "[h]:mm" gives 129600 seconds, so 36 hours; the "mm" after [h] was
          // made a minute and shows 00.
          case Field::ElapsedHours: number(totalSeconds / 3600, std::min(t.width, 10)); break;
          case Field::ElapsedMinutes: number(totalSeconds / 60, std::min(t.width, 10)); break;
          case Field::ElapsedSeconds: number(totalSeconds, std::min(t.width, 10)); break;
          case Field::SecondFraction: {
            out.push_back(u'.');
            int64_t shown = subSecond;
            // A shorter fraction token truncates the finer count. Example: with three decimals
            // elsewhere, ".0" shows 456 thousandths as 4.
            for (int k = t.width; k < fractionDigits; ++k) shown /= 10;
            number(shown, t.width);
            break;
          }
        }
        break;
      default: break;
    }
  }
  return out;
}

std::u16string FormatNumber(double value, std::u16string_view code, DateSystem dates) {
  // Parses the code on every call; callers formatting many values with one code can build a
  // NumberFormat once.
  return NumberFormat(code).Format(value, dates);
}

}  // namespace sheet
