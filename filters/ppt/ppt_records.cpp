/*
 * Reads PowerPoint record headers from a byte span with every length checked against its range,
 * and steps a RecordWalker across sibling records, so each Next call yields one header and moves
 * past that record's body.
 */
#include "filters/ppt/ppt_records.h"

#include "platform/core/byte_cursor.h"

namespace ppt {

bool ReadRecordHeader(std::span<const uint8_t> stream, size_t offset, size_t end, Record& out) {
  if (end > stream.size()) end = stream.size();
  // Checking offset against end before subtracting keeps end - offset from wrapping around.
  if (offset > end || end - offset < kRecordHeaderBytes) return false;
  ByteCursor c(stream, offset);
  const uint16_t versionAndInstance = c.U16();
  out.type = c.U16();
  const uint32_t length = c.U32();
  if (!c.Ok() || length > end - offset - kRecordHeaderBytes) return false;
  out.version = uint8_t(versionAndInstance & 0x0F);
  out.instance = uint16_t(versionAndInstance >> 4);
  out.offset = offset;
  out.length = length;
  return true;
}

bool RecordWalker::Next(Record& out) {
  if (at_ >= end_) return false;
  if (!budget_.Take()) {
    damaged_ = true;
    return false;
  }
  if (!ReadRecordHeader(stream_, at_, end_, out)) {
    damaged_ = true;
    at_ = end_;
    return false;
  }
  at_ = out.End();
  return true;
}

}  // namespace ppt
