#include "platform/core/path_order.h"

#include <cstdint>
#include <string>

#include "platform/core/files.h"

bool PathLessAsUtf16(std::string_view a, std::string_view b) {
  size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  // After an ASCII byte both decode alike and a character starts: from the
  // last one before the first difference the two can be compared as text.
  size_t start = common;
  while (start > 0 && uint8_t(a[start - 1]) >= 0x80) --start;
  const bool asciiAtDifference = common == a.size() || common == b.size() || uint8_t(a[common]) < 0x80 ||
                                 uint8_t(b[common]) < 0x80;
  if (start == common && asciiAtDifference) return a.substr(common) < b.substr(common);
  return PathFromNative(a.substr(start)) < PathFromNative(b.substr(start));
}
