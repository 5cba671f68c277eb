// Compound files made byte by byte for the reader's tests: the writer only
// makes well-formed version-3 files, and the faults worth testing are in the
// other files.
#pragma once
#include <cstdint>
#include <string>

class RawCompound {
 public:
  static constexpr uint32_t kEnd = 0xFFFFFFFE;
  static constexpr uint32_t kFree = 0xFFFFFFFF;
  static constexpr uint32_t kFat = 0xFFFFFFFD;
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  // An empty file of `sectors` sectors after the header, with a header of
  // the given version (3: 512-byte sectors, 4: 4096), one FAT sector (0)
  // and the directory starting at `directory`.
  RawCompound(int version, size_t sectors, uint32_t directory);

  std::string& bytes() { return bytes_; }
  size_t SectorAt(uint32_t s) const { return (size_t(s) + 1) * sectorBytes_; }
  void Put16(size_t at, uint16_t v);
  void Put32(size_t at, uint32_t v);
  void Fat(uint32_t sector, uint32_t next) { Put32(SectorAt(0) + 4 * sector, next); }
  void Header32(size_t field, uint32_t v) { Put32(field, v); }
  // Directory entry `id` in the directory sector chain starting at `sector`.
  void Entry(uint32_t sector, uint32_t id, const std::u16string& name, uint8_t type, uint32_t left, uint32_t right,
             uint32_t child, uint32_t start, uint64_t size);
  void Fill(uint32_t sector, size_t offset, const std::string& data);

 private:
  size_t sectorBytes_;
  std::string bytes_;
};
