// The record layer of BIFF streams (Excel's Workbook and Book streams), read
// by the XLS filter and by the spreadsheet component's workbook reader:
// records checked against the stream once, bodies that run on in CONTINUE
// records, and RK numbers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/byte_cursor.h"

// The record numbers the XLS filter and the workbook reader and writer use.
namespace biff_id {
enum RecordId : uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kDateMode = 0x0022,
  kFilePass = 0x002F,
  kFont = 0x0031,
  kContinue = 0x003C,
  kWindow1 = 0x003D,
  kCodePage = 0x0042,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kMulBlank = 0x00BE,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kExtSst = 0x00FF,
  kDimensions = 0x0200,
  kBlank = 0x0201,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kWindow2 = 0x023E,
  kRk = 0x027E,
  kStyle = 0x0293,
  kFormat = 0x041E,
  kBof = 0x0809,
};
}  // namespace biff_id

constexpr size_t kBiffRecordHeaderBytes = 4;
// Option bits of XLUnicodeString and its relatives: 16-bit characters, an
// extended (phonetic) block, rich-text runs.
constexpr uint8_t kBiffStrHighByte = 0x01;
constexpr uint8_t kBiffStrExtended = 0x04;
constexpr uint8_t kBiffStrRich = 0x08;

struct BiffRecord {
  uint16_t id = 0;
  std::string_view body;
  size_t offset = 0;  // of the record's header in the stream
};

// The records of a stream from `pos`, each read whole and checked once.
class BiffRecordReader {
 public:
  explicit BiffRecordReader(std::string_view stream, size_t pos = 0) : stream_(stream), pos_(pos) {}
  // False at the end of the stream; Damaged() when a record does not fit.
  bool Next(BiffRecord& r);
  // The bodies of the CONTINUE records right after the current one.
  std::vector<std::string_view> Continuations();
  bool Damaged() const { return damaged_; }
  // Where the next record starts.
  size_t Position() const { return pos_; }

 private:
  std::string_view stream_;
  size_t pos_;
  bool damaged_ = false;
};

// A body spread over a record and its CONTINUE records. Characters of a
// string restate their width at the start of each continuation; every other
// field just runs on.
class BiffContinuedCursor {
 public:
  explicit BiffContinuedCursor(std::vector<std::string_view> segments)
      : segments_(std::move(segments)), cursor_(segments_.empty() ? std::string_view() : segments_[0]) {}
  bool Ok() const { return ok_ && cursor_.Ok(); }
  bool AtEnd() const { return cursor_.Remaining() == 0 && segment_ + 1 >= segments_.size(); }

  // A little-endian field of `n` bytes (up to 4).
  uint32_t Le(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (!Ensure()) return 0;
      v |= uint32_t(cursor_.U8()) << (8 * i);
    }
    return v;
  }
  void Skip(uint64_t n);
  // `count` characters into `out`, 8-bit or (`wide`) 16-bit, each
  // continuation restating the width; returns whether every part was 8-bit.
  bool Chars(size_t count, bool wide, std::u16string& out);

 private:
  bool Ensure() {
    if (cursor_.Remaining() > 0) return Ok();
    return NextSegment();
  }
  bool NextSegment();

  std::vector<std::string_view> segments_;
  size_t segment_ = 0;
  ByteCursor cursor_;
  bool ok_ = true;
};

// The cached result of a FORMULA record, from its 8 bytes.
struct BiffFormulaResult {
  bool isNumber = false;
  double number = 0;
  // When not a number: 0 a string (in the STRING record that follows), 1 a
  // boolean, 2 an error, 3 empty.
  uint8_t type = 0;
  uint8_t value = 0;  // the boolean or the error code
};
BiffFormulaResult DecodeFormulaResult(std::string_view result);

// The number an RK value stands for: a 30-bit integer or the top of a
// double, either divided by 100 when its low bit says so.
double DecodeRk(uint32_t rk);
