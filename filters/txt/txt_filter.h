// Plain text files: UTF-8, UTF-16 LE/BE with a byte-order mark, or a legacy
// single-byte code page (windows-1252); one chunk per line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Largest text file read (bytes).
constexpr uint64_t kMaxTextFileBytes = uint64_t(256) * 1024 * 1024;

// The file's bytes as UTF-16, by byte-order mark, then UTF-8 if valid, else
// windows-1252.
std::u16string DecodeTextFile(std::string_view bytes);
