#include "platform/biff/biff_records.h"

#include <algorithm>
#include <cstring>

// Reads BIFF records one header at a time. Next checks each header's length against what is left
// and flags damage, and Continuations gathers the CONTINUE bodies that follow a record.
// BiffContinuedCursor reads across those bodies, taking a fresh width byte for characters at each
// new segment. DecodeRk and DecodeFormulaResult turn packed cell values into numbers.
bool BiffRecordReader::Next(BiffRecord& r) {
  if (pos_ >= stream_.size()) return false;
  if (stream_.size() - pos_ < kBiffRecordHeaderBytes) {
    damaged_ = true;
    return false;
  }
  ByteCursor c(stream_.substr(pos_, kBiffRecordHeaderBytes));
  r.id = c.U16();
  const size_t length = c.U16();
  // The length is compared with the space left after the header, which the check above keeps from
  // underflowing, instead of adding it to pos_, where a large value could overflow.
  if (length > stream_.size() - pos_ - kBiffRecordHeaderBytes) {
    damaged_ = true;
    return false;
  }
  r.offset = pos_;
  r.body = stream_.substr(pos_ + kBiffRecordHeaderBytes, length);
  pos_ += kBiffRecordHeaderBytes + length;
  return true;
}

std::vector<std::string_view> BiffRecordReader::Continuations() {
  std::vector<std::string_view> bodies;
  BiffRecord r;
  for (;;) {
    const size_t before = pos_;
    if (!Next(r)) break;
    if (r.id != biff_id::kContinue) {
      // Rewinds so that the next call to Next reads the non-CONTINUE record again.
      pos_ = before;
      break;
    }
    bodies.push_back(r.body);
  }
  return bodies;
}

void BiffContinuedCursor::Skip(uint64_t n) {
  while (n > 0) {
    if (!Ensure()) return;
    const size_t take = size_t(std::min<uint64_t>(n, cursor_.Remaining()));
    cursor_.Skip(take);
    n -= take;
  }
}

bool BiffContinuedCursor::Chars(size_t count, bool wide, std::u16string& out) {
  bool compressed = !wide;
  out.clear();
  out.reserve(std::min<size_t>(count, cursor_.Remaining() + 1));
  while (out.size() < count && Ok()) {
    if (cursor_.Remaining() == 0) {
      if (!NextSegment()) return compressed;
      // Each continuation begins with an option byte whose low bit gives the width of the
      // characters after it.
      wide = (cursor_.U8() & kBiffStrHighByte) != 0;
      compressed = compressed && !wide;
      continue;
    }
    const size_t fit = wide ? cursor_.Remaining() / 2 : cursor_.Remaining();
    if (fit == 0) {  // half a character before the boundary
      ok_ = false;
      return compressed;
    }
    const size_t n = std::min(count - out.size(), fit);
    for (size_t i = 0; i < n; ++i) out.push_back(wide ? char16_t(cursor_.U16()) : char16_t(cursor_.U8()));
  }
  return compressed;
}

bool BiffContinuedCursor::NextSegment() {
  if (segment_ + 1 >= segments_.size()) {
    ok_ = false;
    return false;
  }
  cursor_ = ByteCursor(segments_[++segment_]);
  return Ok();
}

double DecodeRk(uint32_t rk) {
  double v;
  // Bit 1 selects a shifted integer, and bit 0 divides by 100: for example, 0x197 gives 407 >> 2 =
  // 101, then 1.01. Otherwise the upper 30 bits become the top of a double.
  if (rk & 0x2) {
    v = double(int32_t(rk) >> 2);
  } else {
    const uint64_t bits = uint64_t(rk & 0xFFFFFFFC) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 0x1) ? v / 100 : v;
}

BiffFormulaResult DecodeFormulaResult(std::string_view result) {
  BiffFormulaResult out;
  ByteCursor v(result);
  out.type = v.U8();
  v.Skip(1);
  out.value = v.U8();
  v.Skip(3);
  // A number fills all eight bytes; anything else ends in 0xFFFF.
  if (v.U16() != 0xFFFF) {
    ByteCursor n(result);
    out.isNumber = true;
    out.number = n.F64();
  }
  return out;
}
