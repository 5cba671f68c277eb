/*
 * Maps characters written in symbol fonts to Unicode, so text set in those fonts reads as the
 * signs it shows. SymbolFontOfName sorts a font name into one of the known tables.
 * SymbolFontToUnicode then looks a code up in that font's table: Symbol by direct index over
 * 0x20..0xFF, Wingdings and the unnamed fallback by searching code pairs. Any code without an
 * entry maps to 0.
 */
#include "filters/core/symbol_fonts.h"

#include <array>

namespace {

// Symbol, 0x20..0xFF; 0 where the font draws a piece of a larger glyph.
constexpr char16_t kSymbol[224] = {
    // 0x20
    u' ', u'!', u'\u2200', u'#', u'\u2203', u'%', u'&', u'\u220B', u'(', u')', u'\u2217', u'+', u',', u'\u2212', u'.', u'/',
    // 0x30
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    // 0x40
    u'\u2245', u'\u0391', u'\u0392', u'\u03A7', u'\u0394', u'\u0395', u'\u03A6', u'\u0393', u'\u0397', u'\u0399',
    u'\u03D1', u'\u039A', u'\u039B', u'\u039C', u'\u039D', u'\u039F',
    // 0x50
    u'\u03A0', u'\u0398', u'\u03A1', u'\u03A3', u'\u03A4', u'\u03A5', u'\u03C2', u'\u03A9', u'\u039E', u'\u03A8',
    u'\u0396', u'[', u'\u2234', u']', u'\u22A5', u'_',
    // 0x60
    0, u'\u03B1', u'\u03B2', u'\u03C7', u'\u03B4', u'\u03B5', u'\u03C6', u'\u03B3', u'\u03B7', u'\u03B9', u'\u03D5',
    u'\u03BA', u'\u03BB', u'\u03BC', u'\u03BD', u'\u03BF',
    // 0x70
    u'\u03C0', u'\u03B8', u'\u03C1', u'\u03C3', u'\u03C4', u'\u03C5', u'\u03D6', u'\u03C9', u'\u03BE', u'\u03C8',
    u'\u03B6', u'{', u'|', u'}', u'\u223C', 0,
    // 0x80..0x9F: unused
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    u'\u20AC', u'\u03D2', u'\u2032', u'\u2264', u'\u2044', u'\u221E', u'\u0192', u'\u2663', u'\u2666', u'\u2665',
    u'\u2660', u'\u2194', u'\u2190', u'\u2191', u'\u2192', u'\u2193',
    // 0xB0
    u'\u00B0', u'\u00B1', u'\u2033', u'\u2265', u'\u00D7', u'\u221D', u'\u2202', u'\u2022', u'\u00F7', u'\u2260',
    u'\u2261', u'\u2248', u'\u2026', 0, 0, u'\u21B5',
    // 0xC0
    u'\u2135', u'\u2111', u'\u211C', u'\u2118', u'\u2297', u'\u2295', u'\u2205', u'\u2229', u'\u222A', u'\u2283',
    u'\u2287', u'\u2284', u'\u2282', u'\u2286', u'\u2208', u'\u2209',
    // 0xD0
    u'\u2220', u'\u2207', u'\u00AE', u'\u00A9', u'\u2122', u'\u220F', u'\u221A', u'\u22C5', u'\u00AC', u'\u2227',
    u'\u2228', u'\u21D4', u'\u21D0', u'\u21D1', u'\u21D2', u'\u21D3',
    // 0xE0
    u'\u25CA', u'\u2329', u'\u00AE', u'\u00A9', u'\u2122', u'\u2211', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xF0
    0, u'\u232A', u'\u222B', u'\u2320', 0, u'\u2321', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// One code of a font and the character it stands for; a table lists only the codes it knows.
struct Pair {
  unsigned char code;
  char16_t ch;
};

// Wingdings: the characters with a plain Unicode counterpart in the
// Basic Multilingual Plane, as lists and forms use them.
constexpr Pair kWingdings[] = {
    {0x22, u'\u2702'}, {0x23, u'\u2701'}, {0x28, u'\u260E'}, {0x29, u'\u2706'}, {0x2A, u'\u2709'},
    {0x36, u'\u231B'}, {0x37, u'\u2328'}, {0x3E, u'\u2707'}, {0x3F, u'\u270D'}, {0x41, u'\u270C'},
    {0x45, u'\u261C'}, {0x46, u'\u261E'}, {0x47, u'\u261D'}, {0x48, u'\u261F'}, {0x4A, u'\u263A'},
    {0x4C, u'\u2639'}, {0x4E, u'\u2620'}, {0x51, u'\u2708'}, {0x52, u'\u263C'}, {0x54, u'\u2744'},
    {0x56, u'\u271E'}, {0x58, u'\u2720'}, {0x59, u'\u2721'}, {0x5A, u'\u262A'}, {0x5B, u'\u262F'},
    {0x5D, u'\u2638'}, {0x5E, u'\u2648'}, {0x5F, u'\u2649'}, {0x60, u'\u264A'}, {0x61, u'\u264B'},
    {0x62, u'\u264C'}, {0x63, u'\u264D'}, {0x64, u'\u264E'}, {0x65, u'\u264F'}, {0x66, u'\u2650'},
    {0x67, u'\u2651'}, {0x68, u'\u2652'}, {0x69, u'\u2653'}, {0x6C, u'\u25CF'}, {0x6D, u'\u274D'},
    {0x6E, u'\u25A0'}, {0x6F, u'\u25A1'}, {0x71, u'\u2751'}, {0x72, u'\u2752'}, {0x73, u'\u2B27'},
    {0x74, u'\u29EB'}, {0x75, u'\u25C6'}, {0x76, u'\u2756'}, {0x77, u'\u2B25'}, {0x78, u'\u2327'},
    {0x79, u'\u2353'}, {0x7A, u'\u2318'}, {0x7B, u'\u2740'}, {0x7C, u'\u273F'}, {0x7D, u'\u275D'},
    {0x7E, u'\u275E'}, {0x9F, u'\u2022'}, {0xA1, u'\u25CB'}, {0xA4, u'\u25C9'}, {0xA7, u'\u25AA'},
    {0xA8, u'\u25FB'}, {0xAB, u'\u2605'}, {0xD8, u'\u27A2'}, {0xE8, u'\u2794'}, {0xEF, u'\u21E6'},
    {0xF0, u'\u21E8'}, {0xF1, u'\u21E7'}, {0xF2, u'\u21E9'}, {0xFB, u'\u2717'}, {0xFC, u'\u2713'},
    {0xFD, u'\u2612'}, {0xFE, u'\u2611'},
};

// A symbol font we cannot name: its codes most used as list bullets and
// signs, the Symbol reading where the two fonts differ.
constexpr Pair kUnknown[] = {
    {0xB7, u'\u2022'}, {0xA7, u'\u25AA'}, {0xA8, u'\u2666'}, {0xA9, u'\u2665'}, {0xAA, u'\u2660'},
    {0xAE, u'\u2192'}, {0xB0, u'\u00B0'}, {0xB1, u'\u00B1'}, {0xB4, u'\u00D7'}, {0xB8, u'\u00F7'},
    {0xA3, u'\u2264'}, {0xB3, u'\u2265'}, {0xB9, u'\u2260'}, {0xBB, u'\u2248'}, {0xA5, u'\u221E'},
    {0xD6, u'\u221A'}, {0xD8, u'\u27A2'}, {0xE5, u'\u2211'}, {0xFC, u'\u2713'}, {0x76, u'\u2756'},
    {0x6E, u'\u25A0'}, {0x71, u'\u2751'}, {0x6C, u'\u25CF'}, {0x9F, u'\u2022'},
};

// Linear search; returns the first pair with the code, or 0 when the table has none.
template <size_t N>
char16_t Find(const Pair (&table)[N], unsigned char code) {
  for (const Pair& p : table)
    if (p.code == code) return p.ch;
  return 0;
}

// ASCII only, enough for the font names compared here.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Only `s` is folded: `prefix` must already be lower case, as every caller here passes it.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != prefix[i]) return false;
  return true;
}

}  // namespace

// Spaces and double quotes around the name are stripped first, so a quoted name matches like a
// bare one.
SymbolFont SymbolFontOfName(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '"')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '"')) name.remove_suffix(1);
  // "Wingdings 2", "Wingdings 3" and "Webdings" place other pictures on the
  // same codes: only the common bullets can be trusted there.
  if (name.size() == 9 && StartsWithNoCase(name, "wingdings")) return SymbolFont::Wingdings;
  // Only the exact nine-letter name reaches the Wingdings table; a longer name such as "Wingdings
  // 2", or any Webdings name, gets the fallback table.
  if (StartsWithNoCase(name, "wingdings") || StartsWithNoCase(name, "webdings")) return SymbolFont::Unknown;
  // Any name beginning with "symbol", in any case, uses the Symbol table.
  if (StartsWithNoCase(name, "symbol")) return SymbolFont::Symbol;
  // Other fonts get None, for which every code maps to 0.
  return SymbolFont::None;
}

char16_t SymbolFontToUnicode(SymbolFont font, char16_t code) {
  // A code in 0xF020..0xF0FF is moved down by 0xF000: 0xF041 becomes 0x41, while 0xF01F is left as
  // it is and rejected below.
  if (code >= 0xF020 && code <= 0xF0FF) code = char16_t(code - 0xF000);
  // Codes below 0x20 or above 0xFF have no entry in any table.
  if (code < 0x20 || code > 0xFF) return 0;
  const unsigned char c = static_cast<unsigned char>(code);
  switch (font) {
    // kSymbol starts at 0x20, so code 0x41 reads entry 0x21 (33); its 224 entries end at 0xFF, and
    // 0 marks a code with no character.
    case SymbolFont::Symbol: return kSymbol[c - 0x20];
    case SymbolFont::Wingdings: return Find(kWingdings, c);
    case SymbolFont::Unknown: return Find(kUnknown, c);
    case SymbolFont::None: break;
  }
  // Reached for None, and for a value outside the enumerators.
  return 0;
}
