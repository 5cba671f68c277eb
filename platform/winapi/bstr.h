// Length-prefixed UTF-16 strings with the Automation layout: a 32-bit byte
// length stands before the text and a NUL code unit after it. A BSTR points
// at the first code unit, so it can be read as a zero-terminated string.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

using BSTR = char16_t*;
using OLECHAR = char16_t;

// Copies up to the first NUL; null in gives null out. Null when memory is short.
BSTR SysAllocString(const OLECHAR* text);
// Copies exactly `length` code units (embedded NULs kept); null text gives a
// zero-filled string of that length.
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
// Length in code units from the prefix; 0 for null.
uint32_t SysStringLen(BSTR text);
// Null is ignored.
void SysFreeString(BSTR text);

// Convenience for our own code and tests.
inline BSTR SysAllocString(std::u16string_view text) {
  return SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()));
}
inline std::u16string_view BstrView(BSTR text) {
  return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}
