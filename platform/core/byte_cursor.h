// Little-endian reads from a byte range with a sticky ok flag: once a read
// would pass the end, every later read yields zero and Ok() stays false, so a
// parser reads a whole record and checks once. Every binary reader of ours
// (compound files, Word, BIFF8) reads through this one cursor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> data, size_t offset = 0) : data_(data) { Seek(offset); }
  explicit ByteCursor(std::string_view data, size_t offset = 0)
      : ByteCursor(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), offset) {}

  bool Ok() const { return ok_; }
  size_t Offset() const { return pos_; }
  size_t Remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  // Overflow-safe: compares against what is left rather than pos_ + count.
  bool Has(size_t count) const { return ok_ && count <= data_.size() - pos_; }

  void Seek(size_t offset) {
    if (offset > data_.size()) Fail();
    else if (ok_) pos_ = offset;
  }
  void Skip(size_t count) { Bytes(count); }
  // Marks the cursor failed, as a read past the end does.
  void Fail() {
    ok_ = false;
    pos_ = data_.size();
  }

  uint8_t U8() { return uint8_t(Read(1)); }
  uint16_t U16() { return uint16_t(Read(2)); }
  uint32_t U32() { return uint32_t(Read(4)); }
  uint64_t U64() { return Read(8); }
  double F64() {
    const uint64_t bits = Read(8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // `count` bytes from here, or an empty range (and not ok) when fewer remain.
  std::span<const uint8_t> Bytes(size_t count) {
    if (!Has(count)) {
      Fail();
      return {};
    }
    auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
  }
  // The same bytes as characters, for parsers that keep string views.
  std::string_view Chars(size_t count) {
    const auto b = Bytes(count);
    return {reinterpret_cast<const char*>(b.data()), b.size()};
  }

 private:
  uint64_t Read(size_t width) {
    const auto b = Bytes(width);
    uint64_t v = 0;
    for (size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
    return v;
  }

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};
