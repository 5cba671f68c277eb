// Characters of the Symbol and Wingdings fonts as Unicode. Word keeps text in
// these fonts as their own codes (0x20..0xFF, or the private-use F020..F0FF
// that stands for them); a reader sees Greek letters, arrows and bullets.
#pragma once
#include <string_view>

enum class SymbolFont {
  None,       // an ordinary font: characters are what they are
  Symbol,
  Wingdings,
  Unknown,    // a symbol font we cannot name: only its common bullets and arrows
};

// The symbol font a font name is (case-insensitive "Symbol", "Wingdings"...).
SymbolFont SymbolFontOfName(std::string_view name);

// The Unicode character that `code` (0x20..0xFF, or F020..F0FF) shows in
// `font`, or 0 when there is none we keep.
char16_t SymbolFontToUnicode(SymbolFont font, char16_t code);
