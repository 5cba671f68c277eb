// Internal to the compound-file layer: the format's fixed numbers, shared by
// the reader and the writer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/compound/compound_file.h"

namespace compound_format {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderDifatEntries = 109;
constexpr uint16_t kMinorVersion = 0x003E;
constexpr uint16_t kByteOrderMark = 0xFFFE;
constexpr uint16_t kSectorShiftV3 = 9;
constexpr uint16_t kSectorShiftV4 = 12;
constexpr size_t kSectorBytesV3 = size_t(1) << kSectorShiftV3;
constexpr size_t kSectorBytesV4 = size_t(1) << kSectorShiftV4;
constexpr uint16_t kMiniSectorShift = 6;
constexpr size_t kMiniSectorBytes = size_t(1) << kMiniSectorShift;
// Streams shorter than this live in the mini stream.
constexpr uint32_t kMiniStreamCutoff = 4096;

// Sector numbers above kMaxRegularSector are markers.
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

constexpr size_t kEntryBytes = 128;
constexpr size_t kEntryNameBytes = 64;
// Name characters, the terminating NUL not counted.
constexpr size_t kMaxNameUnits = kEntryNameBytes / 2 - 1;
enum EntryType : uint8_t { kEntryUnused = 0, kEntryStorage = 1, kEntryStream = 2, kEntryRoot = 5 };
enum EntryColour : uint8_t { kRed = 0, kBlack = 1 };

// Names compare by length, then unit by unit in upper case; ASCII and
// Latin-1 letters cover every name we look up or write.
constexpr char16_t UpperForCompare(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 0x20);
  return c;
}

}  // namespace compound_format
