// Outlook's compressed RTF (the LZFu body of a message): decompression with
// the output bounded.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Largest decompressed body.
constexpr size_t kMaxRtfBodyBytes = size_t(64) * 1024 * 1024;

enum class RtfCompressedStatus { Ok, NotCompressedRtf, Damaged, TooLarge };

RtfCompressedStatus DecompressRtf(std::string_view compressed, std::string& rtf);
