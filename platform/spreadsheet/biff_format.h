// Internal to the spreadsheet component: BIFF8 constants (the record numbers
// are platform/biff's), and the byte sink the writer uses.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/biff/biff_records.h"
#include "platform/core/byte_cursor.h"

namespace spreadsheet::biff {

using namespace ::biff_id;

constexpr uint16_t kBiff8Version = 0x0600;
constexpr uint16_t kBofGlobals = 0x0005;
constexpr uint16_t kBofWorksheet = 0x0010;
// Longest record body the format allows; longer data goes on in CONTINUE records.
constexpr size_t kMaxRecordData = 8224;
constexpr uint16_t kCodePageUtf16 = 1200;
// Cell values read from one file (repeats included, so it bounds the work as
// well as the memory); beyond it the file is refused as too large.
constexpr size_t kMaxCellValues = size_t(1) << 20;

// Appends little-endian fields.
class ByteSink {
 public:
  std::string& bytes() { return out_; }
  size_t size() const { return out_.size(); }
  void U8(uint8_t v) { out_.push_back(char(v)); }
  void U16(uint16_t v) { Le(v, 2); }
  void U32(uint32_t v) { Le(v, 4); }
  void F64(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof d);
    Le(bits, 8);
  }
  void Append(std::string_view b) { out_.append(b); }
  void Reserve(size_t n) { out_.reserve(n); }
  // Characters as 8-bit (their low bytes) or as 16-bit little-endian units.
  void Chars(std::u16string_view text, bool compressed) {
    const size_t at = out_.size();
    out_.resize(at + text.size() * (compressed ? 1 : 2));
    char* p = out_.data() + at;
    for (char16_t c : text) {
      *p++ = char(c & 0xFF);
      if (!compressed) *p++ = char(c >> 8);
    }
  }
  void PatchU16(size_t at, uint16_t v) {
    out_[at] = char(v & 0xFF);
    out_[at + 1] = char(v >> 8);
  }
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = char((v >> (8 * i)) & 0xFF);
  }

 private:
  void Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(char((v >> (8 * i)) & 0xFF));
  }
  std::string out_;
};

}  // namespace spreadsheet::biff
