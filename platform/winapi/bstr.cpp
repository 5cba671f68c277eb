/*
 * Allocates BSTRs with malloc as one block: a 32-bit byte length, the code units, then a NUL. The
 * returned pointer is just past the prefix. SysStringLen and SysFreeString step back by the prefix
 * size, so they work only on pointers from these allocators or on null.
 */
#include "platform/winapi/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
// The byte length must fit the 32-bit prefix.
constexpr uint32_t kMaxBstrChars = (std::numeric_limits<uint32_t>::max() / 2) - 8;
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
  if (length > kMaxBstrChars) return nullptr;
  // For length 3 this is 4 + 4 × 2 = 12 bytes: the prefix, three code units and the terminator.
  const size_t bytes = sizeof(uint32_t) + (size_t(length) + 1) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (!block) return nullptr;
  // This cannot wrap, because kMaxBstrChars is below half the uint32_t range.
  const uint32_t byteLength = length * uint32_t(sizeof(OLECHAR));
  std::memcpy(block, &byteLength, sizeof byteLength);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  if (text)
    std::memcpy(chars, text, size_t(length) * sizeof(OLECHAR));
  else
    std::memset(chars, 0, size_t(length) * sizeof(OLECHAR));
  // The terminator lies past the counted length and is not included in the prefix.
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t length = 0;
  while (text[length]) ++length;
  // Checked before narrowing, so an over-long string is refused instead of being cut by the cast.
  if (length > kMaxBstrChars) return nullptr;
  return SysAllocStringLen(text, uint32_t(length));
}

uint32_t SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t byteLength;
  // memcpy reads the prefix without relying on its alignment.
  std::memcpy(&byteLength, reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t), sizeof byteLength);
  return byteLength / uint32_t(sizeof(OLECHAR));
}

void SysFreeString(BSTR text) {
  if (!text) return;
  std::free(reinterpret_cast<unsigned char*>(text) - sizeof(uint32_t));
}
