// Small text helpers the renderers share.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>

#include "platform/core/text.h"

namespace render {

// A string of a filter's event as valid UTF-8 (events carry what the format
// stored, which need not be).
inline std::string CleanUtf8(std::string_view text) {
  return IsValidUtf8(text) ? std::string(text) : Utf16ToUtf8(Utf8ToUtf16(text));
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

inline bool AllBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// U+2028 or U+2029 at `i`: they end a line as well.
inline bool LineSeparatorAt(std::string_view utf8, size_t i) {
  return i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i]) == 0xE2 &&
         static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 || static_cast<unsigned char>(utf8[i + 2]) == 0xA9);
}

// Walks `utf8` in runs of text: `text(run)` for each, `lineEnd()` where a
// line ends (LF, CR, FF, VT, U+2028, U+2029), `control()` for any other C0
// control but TAB, which the outputs write as a space.
template <typename Text, typename LineEnd, typename Control>
void SplitLines(std::string_view utf8, Text text, LineEnd lineEnd, Control control) {
  size_t start = 0;
  for (size_t i = 0; i <= utf8.size(); ++i) {
    const auto u = i < utf8.size() ? static_cast<unsigned char>(utf8[i]) : 0;
    const bool separator = LineSeparatorAt(utf8, i);
    const bool isLineEnd = u == '\n' || u == '\r' || u == '\f' || u == '\v' || separator;
    const bool isControl = !isLineEnd && u != 0 && u < 0x20 && u != '\t';
    if (i < utf8.size() && !isLineEnd && !isControl) continue;
    text(utf8.substr(start, i - start));
    if (i == utf8.size()) break;
    if (separator) i += 2;
    start = i + 1;
    if (isControl) {
      control();
    } else {
      lineEnd();
    }
  }
}

}  // namespace render
