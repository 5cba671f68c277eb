// The classic Mac OS single-byte charsets that mail still declares
// ("x-mac-cyrillic", "x-mac-greek", ...). iconv lacks several of them and
// maps Mac Icelandic by an older table, so they are decoded here.
#pragma once
#include <string_view>

// The characters of bytes 0x80-0xFF (128 of them) for a Mac charset label,
// case-insensitive; nullptr for any other label. Bytes below 0x80 are ASCII.
const char16_t* MacCharsetHighHalf(std::string_view label);
