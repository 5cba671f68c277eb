// Which encoding an HTML document's bytes are in, sniffed as a browser does:
// byte-order mark, then (for undeclared UTF-16) the pattern of zero bytes,
// then valid UTF-8, then a meta charset or http-equiv declaration in the
// first 1024 bytes (unless it says UTF-8, which the bytes just contradicted),
// then a statistical guess, then windows-1252.
#pragma once
#include <optional>
#include <string>
#include <string_view>

// How many leading bytes the meta prescan looks at.
constexpr size_t kMetaPrescanBytes = 1024;
// How many leading bytes the statistical detector is given.
constexpr size_t kDetectorSampleBytes = 64 * 1024;

// The charset declared by a <meta> in `head` (the prescan), as the label
// written there, lower case; nullopt when none is found.
std::optional<std::string> PrescanMetaCharset(std::string_view head);

// The iconv name for an encoding label from a document ("utf-8", "gb2312",
// "shift_jis", "latin1", ...), following the browsers' label table where it
// differs from iconv's (latin1 and ascii mean windows-1252, gb2312 means
// GB18030, a declared UTF-16 or UTF-32 in any spelling means UTF-8).
std::string IconvNameForLabel(std::string_view label);

// The document as UTF-8, whatever it was in.
std::string DecodeHtmlToUtf8(std::string_view bytes);
