// Text conversions at the boundary between our UTF-16 text and the outside
// world (UTF-8 file names and contents, legacy code pages in documents).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Never fail: an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Never fail: each invalid, overlong, surrogate or truncated sequence becomes
// U+FFFD (one per maximal invalid subpart, as the Unicode standard recommends).
std::u16string Utf8ToUtf16(std::string_view text);
bool IsValidUtf8(std::string_view text);

// Appends one code point as UTF-8 / UTF-16; invalid code points become U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);
void AppendUtf16(std::u16string& out, char32_t codePoint);

// Decodes bytes in a legacy encoding through iconv. `charset` is an iconv
// name ("WINDOWS-1252", "GB18030", "SHIFT_JIS", ...) or a Mac charset label
// ("x-mac-greek", see mac_charsets.h). Undecodable bytes become U+FFFD;
// nullopt only when the charset is not known.
std::optional<std::u16string> DecodeCharset(std::string_view bytes, const char* charset);

// The iconv charset of a Windows code page number (1250..1258, 874, 932, 936,
// 949, 950, 20866, 28591.., 65001, 1200, 10000 ...), or nullptr when unknown.
const char* CharsetOfCodePage(int codePage);

// Line ends for our text files: CR LF stays, a lone LF becomes CR LF, a lone
// CR stays as it is. `pendingCr` carries a CR at the end of one piece into the
// next, so the text can be converted piece by piece.
void AppendWithCrLf(std::string& out, std::string_view utf8, bool& pendingCr);
std::string WithCrLf(std::string_view utf8);
