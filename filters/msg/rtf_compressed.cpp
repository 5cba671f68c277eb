/*
 * Decompresses an Outlook compressed-RTF body. A 16-byte header of four 32-bit fields (compressed
 * size, raw size, type, CRC) is read through ByteCursor. The body is then either copied as it is
 * or decoded as an LZ stream against a 4096-byte ring dictionary preloaded with common RTF text.
 * Output stops at the declared raw size.
 */
#include "filters/msg/rtf_compressed.h"

#include <array>
#include <cstdint>

#include "platform/core/byte_cursor.h"

namespace {
constexpr uint32_t kCompressed = 0x75465A4C;    // "LZFu"
constexpr uint32_t kUncompressed = 0x414C454D;  // "MELA"
constexpr size_t kHeaderBytes = 16;
constexpr size_t kDictionaryBytes = 4096;
// The dictionary starts filled with this text, common to RTF headers.
constexpr std::string_view kPreload =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
}  // namespace

RtfCompressedStatus DecompressRtf(std::string_view compressed, std::string& rtf) {
  rtf.clear();
  ByteCursor header(compressed);
  const uint32_t compressedSize = header.U32();
  const uint32_t rawSize = header.U32();
  const uint32_t type = header.U32();
  header.U32();  // CRC: a damaged body still gives its readable start
  if (!header.Ok()) return RtfCompressedStatus::NotCompressedRtf;
  if (rawSize > kMaxRtfBodyBytes) return RtfCompressedStatus::TooLarge;
  // The declared size counts from after its own field.
  const size_t end = std::min<size_t>(compressed.size(), size_t(compressedSize) + 4);
  if (type == kUncompressed) {
    // The copy is clipped to the smaller of rawSize and the bytes present after the header; an end
    // at or below 16 copies nothing.
    rtf.assign(compressed.substr(kHeaderBytes, std::min<size_t>(rawSize, end > kHeaderBytes ? end - kHeaderBytes : 0)));
    return RtfCompressedStatus::Ok;
  }
  if (type != kCompressed) return RtfCompressedStatus::NotCompressedRtf;

  std::array<char, kDictionaryBytes> dictionary{};
  std::copy(kPreload.begin(), kPreload.end(), dictionary.begin());
  // Writing starts just past the preload, and put advances it modulo 4096, so the dictionary is a
  // ring that always holds the latest output.
  size_t write = kPreload.size();
  const auto put = [&](char c) {
    rtf.push_back(c);
    dictionary[write] = c;
    write = (write + 1) % kDictionaryBytes;
  };
  size_t pos = kHeaderBytes;
  while (pos < end) {
    // Each control byte governs up to eight items, lowest bit first: a clear bit is one literal
    // byte, a set bit a two-byte reference.
    const uint8_t control = uint8_t(compressed[pos++]);
    for (int bit = 0; bit < 8 && pos < end; ++bit) {
      if (rtf.size() >= rawSize) return RtfCompressedStatus::Ok;
      if (!(control & (1u << bit))) {
        put(compressed[pos++]);
        continue;
      }
      if (pos + 2 > end) return RtfCompressedStatus::Damaged;
      // The reference is big-endian: bytes 0x12 0x34 give offset 0x123 (291) and length 4 + 2 = 6,
      // so lengths run from 2 to 17.
      const uint16_t reference = uint16_t(uint8_t(compressed[pos]) << 8 | uint8_t(compressed[pos + 1]));
      pos += 2;
      const size_t offset = reference >> 4;
      const size_t length = (reference & 0xF) + 2;
      if (offset == write) return RtfCompressedStatus::Ok;  // the end marker
      // Copying through put one byte at a time lets a reference overlap its own output, reading
      // back bytes written a step earlier.
      for (size_t i = 0; i < length; ++i) put(dictionary[(offset + i) % kDictionaryBytes]);
    }
  }
  // Input that runs out before rawSize bytes gives Damaged, with rtf keeping what was decoded.
  return rtf.size() >= rawSize ? RtfCompressedStatus::Ok : RtfCompressedStatus::Damaged;
}
