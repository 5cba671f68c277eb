// Little-endian reads from a byte range with a sticky ok flag: once a read
// would pass the end, every later read yields zero and Ok() stays false, so a
// parser reads a whole record and checks once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> data, size_t offset = 0) : data_(data) { Seek(offset); }

  bool Ok() const { return ok_; }
  size_t Offset() const { return pos_; }
  size_t Remaining() const { return ok_ ? data_.size() - pos_ : 0; }

  void Seek(size_t offset) {
    if (offset > data_.size()) ok_ = false;
    else pos_ = offset;
  }
  void Skip(size_t count) {
    if (!Has(count)) ok_ = false;
    else pos_ += count;
  }
  uint8_t U8() { return uint8_t(Read(1)); }
  uint16_t U16() { return uint16_t(Read(2)); }
  uint32_t U32() { return uint32_t(Read(4)); }
  // `count` bytes from here, or an empty span (and not ok) when fewer remain.
  std::span<const uint8_t> Bytes(size_t count) {
    if (!Has(count)) {
      ok_ = false;
      return {};
    }
    auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
  }

 private:
  // Overflow-safe: compares against what is left rather than pos_ + count.
  bool Has(size_t count) const { return ok_ && count <= data_.size() - pos_; }
  uint64_t Read(size_t width) {
    if (!Has(width)) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint64_t(data_[pos_ + i]) << (8 * i);
    pos_ += width;
    return v;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};
