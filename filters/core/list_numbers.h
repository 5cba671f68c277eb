// List labels as a document's own renderer shows them, shared by every
// filter: numbers in their styles (1, i, I, a, A), the style names each
// format writes, and the counters of a multi-level list with its restarts.
#pragma once
#include <array>
#include <string>
#include <string_view>

enum class NumberStyle { Decimal, LowerRoman, UpperRoman, LowerLetter, UpperLetter, Bullet, None };

// `number` as the style writes it; past what a style can write (roman past
// 3999, letters past a bound) it falls back to decimal. Bullet and None
// write nothing.
std::string FormatListNumber(long number, NumberStyle style);

// The style of a format's own name for it.
NumberStyle NumberStyleFromOoxml(std::string_view numFmt);  // "decimal", "lowerRoman", "bullet", ...
NumberStyle NumberStyleFromOdf(std::string_view numFormat);  // "1", "i", "I", "a", "A", "" (none)
NumberStyle NumberStyleFromNfc(int nfc);                     // Word's binary and RTF number format codes

// Levels a list can have in every format we read (Word's 9; ODF's 10).
constexpr int kMaxListLevels = 10;
// Largest start value or counter we keep; beyond it numbers stay put.
constexpr long kMaxListNumber = 1000000000;

// The counters of one list: counting an item at a level restarts the deeper
// levels (unless a level says otherwise). An outer level with no item yet
// has no number (At gives 0): a label shows its start value there.
class ListCounters {
 public:
  // Counts an item at `level` and returns its number. `start(l)` gives a
  // level's start value; `restartsAfter(l)` the outermost level whose items
  // restart level l: l - 1 by default (any outer item), -1 for never.
  template <typename StartOf, typename RestartOf>
  long Count(int level, StartOf start, RestartOf restartsAfter) {
    if (level < 0 || level >= kMaxListLevels) return 0;
    counters_[level] = counters_[level] == 0 ? Clamp(start(level)) : Clamp(counters_[level] + 1);
    for (int deeper = level + 1; deeper < kMaxListLevels; ++deeper)
      if (level <= restartsAfter(deeper)) counters_[deeper] = 0;
    return counters_[level];
  }
  // The current number of a level (0 when it has none yet).
  long At(int level) const { return level >= 0 && level < kMaxListLevels ? counters_[level] : 0; }
  // Makes the next item of `level` take its start value again.
  void Restart(int level) {
    if (level >= 0 && level < kMaxListLevels) counters_[level] = 0;
  }
  // Sets a level so that its next item gets `next`.
  void SetNext(int level, long next) {
    if (level >= 0 && level < kMaxListLevels) counters_[level] = Clamp(next) - 1;
  }

 private:
  static long Clamp(long n) { return n < 0 ? 0 : n > kMaxListNumber ? kMaxListNumber : n; }
  std::array<long, kMaxListLevels> counters_{};
};
