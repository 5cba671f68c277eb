/*
 * Builds a compound file image byte by byte in a string, so tests can write any header value, FAT
 * link or directory entry, including ones a reader must reject. Sector n starts at (n + 1) times
 * the sector size, because the header fills the first sector-sized slot. The constructor writes a
 * header and a FAT in sector 0 with every entry free; tests then link chains with Fat, add entries
 * with Entry, place bytes with Fill and override header fields with Header32. All values are
 * written little-endian through Put16 and Put32.
 */
#include "tests/platform/compound/compound_builder.h"

RawCompound::RawCompound(int version, size_t sectors, uint32_t directory)
    : sectorBytes_(version == 4 ? 4096 : 512), bytes_((sectors + 1) * sectorBytes_, '\0') {
  bytes_.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  Put16(24, 0x3E);
  Put16(26, uint16_t(version));
  Put16(28, 0xFFFE);
  // Sector shift: 2^12 = 4096 bytes for version 4, 2^9 = 512 otherwise; mini sectors are 2^6 = 64
  // bytes.
  Put16(30, version == 4 ? 12 : 9);
  Put16(32, 6);
  Put32(44, 1);  // FAT sectors
  Put32(48, directory);
  // Mini-stream cutoff: streams smaller than 4096 bytes live in the mini stream.
  Put32(56, 4096);
  Put32(60, kEnd);  // mini FAT
  Put32(68, kEnd);  // DIFAT
  // The header's 109 DIFAT slots: the first names sector 0 as the only FAT sector, the others are
  // free.
  for (size_t i = 0; i < 109; ++i) Put32(76 + 4 * i, i == 0 ? 0 : kFree);
  // The FAT sector holds sectorBytes_ / 4 entries, 128 for version 3 and 1024 for version 4, all
  // marked free before sector 0 is marked as FAT.
  for (size_t i = 0; i < sectorBytes_ / 4; ++i) Fat(uint32_t(i), kFree);
  Fat(0, kFat);
}

void RawCompound::Put16(size_t at, uint16_t v) {
  bytes_[at] = char(v & 0xFF);
  bytes_[at + 1] = char(v >> 8);
}

void RawCompound::Put32(size_t at, uint32_t v) {
  Put16(at, uint16_t(v & 0xFFFF));
  Put16(at + 2, uint16_t(v >> 16));
}

void RawCompound::Entry(uint32_t sector, uint32_t id, const std::u16string& name, uint8_t type, uint32_t left,
                        uint32_t right, uint32_t child, uint32_t start, uint64_t size) {
  // Entries are 128 bytes, placed from the start of the one given sector; the FAT chain is not
  // followed, so a version-3 sector holds ids 0 to 3.
  const size_t at = SectorAt(sector) + id * 128;
  for (size_t i = 0; i < name.size(); ++i) Put16(at + 2 * i, name[i]);
  // Name length in bytes with the terminating NUL: "Root Entry" has 10 units, giving 22.
  Put16(at + 64, uint16_t((name.size() + 1) * 2));
  bytes_[at + 66] = char(type);
  bytes_[at + 67] = 1;
  Put32(at + 68, left);
  Put32(at + 72, right);
  Put32(at + 76, child);
  Put32(at + 116, start);
  // The 64-bit size is split into a low word at 120 and a high word at 124.
  Put32(at + 120, uint32_t(size));
  Put32(at + 124, uint32_t(size >> 32));
}

void RawCompound::Fill(uint32_t sector, size_t offset, const std::string& data) {
  // Overwrites bytes in place; data running past the end of the image extends the string.
  bytes_.replace(SectorAt(sector) + offset, data.size(), data);
}
