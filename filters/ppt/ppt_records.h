// Records of the PowerPoint 97-2003 binary format: every record starts with
// an 8-byte header (version and instance, type, length); a container's body
// is more records, an atom's body is data. The walker here reads the records
// directly inside a byte range and trusts no length in them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace ppt {

enum RecordType : uint16_t {
  kDocument = 0x03E8,
  kSlide = 0x03EE,
  kSlideAtom = 0x03EF,
  kNotes = 0x03F0,
  kNotesAtom = 0x03F1,
  kSlidePersistAtom = 0x03F3,
  kMainMaster = 0x03F8,
  kExObjList = 0x0409,
  kExOleObjAtom = 0x0FC3,
  kExEmbed = 0x0FCC,
  kExOleObjStg = 0x1011,
  kDrawing = 0x040C,
  kPlaceholderAtom = 0x0BC3,
  // A header or footer placeholder as PowerPoint 2007 and later mark it.
  kRoundTripHFPlaceholder = 0x0420,
  kCString = 0x0FBA,
  kHeadersFooters = 0x0FD9,
  kHeadersFootersAtom = 0x0FDA,
  kSlideNumberMetaChar = 0x0FD8,
  kOutlineTextRefAtom = 0x0F9E,
  kTextHeaderAtom = 0x0F9F,
  kTextCharsAtom = 0x0FA0,
  kTextBytesAtom = 0x0FA8,
  kStyleTextPropAtom = 0x0FA1,
  kStyleTextProp9Atom = 0x0FAC,
  kSlideListWithText = 0x0FF0,
  kUserEditAtom = 0x0FF5,
  kCurrentUserAtom = 0x0FF6,
  kDateTimeMetaChar = 0x0FF7,
  kGenericDateMetaChar = 0x0FF8,
  kFooterMetaChar = 0x0FF9,
  kHeaderMetaChar = 0x0FFA,
  kRtfDateTimeMetaChar = 0x1015,
  kPersistDirectoryAtom = 0x1772,
  kProgTags = 0x1388,
  kProgBinaryTag = 0x138A,
  kBinaryTagData = 0x138B,
  kComment10 = 0x2EE0,
  kCryptSession10 = 0x2F14,
  // Drawing records (the shapes of a slide).
  kOfficeArtDg = 0xF002,
  kOfficeArtSpgr = 0xF003,
  kOfficeArtSp = 0xF004,
  kOfficeArtFopt = 0xF00B,
  kOfficeArtChildAnchor = 0xF00F,
  kOfficeArtTertiaryFopt = 0xF122,
  kOfficeArtClientTextbox = 0xF00D,
  kOfficeArtClientData = 0xF011,
};

// Instances of the slide lists in the document.
constexpr uint16_t kSlideListSlides = 0;
constexpr uint16_t kSlideListMasters = 1;
constexpr uint16_t kSlideListNotes = 2;

constexpr size_t kRecordHeaderBytes = 8;

struct Record {
  uint16_t type = 0;
  uint16_t instance = 0;
  uint8_t version = 0;
  size_t offset = 0;  // of the header, in the stream
  size_t length = 0;  // of the body
  size_t Body() const { return offset + kRecordHeaderBytes; }
  size_t End() const { return Body() + length; }
  bool IsContainer() const { return version == 0xF; }
};

// Reads the header at `offset` (false when it does not fit in the stream or
// its body runs past `end`).
bool ReadRecordHeader(std::span<const uint8_t> stream, size_t offset, size_t end, Record& out);

// The records directly inside [begin, end). Every record read draws on a
// shared budget, so a hostile file cannot make the walk as long as it likes.
class RecordBudget {
 public:
  explicit RecordBudget(size_t records) : left_(records) {}
  bool Take() {
    if (left_ == 0) return false;
    --left_;
    return true;
  }
  bool Exhausted() const { return left_ == 0; }

 private:
  size_t left_;
};

class RecordWalker {
 public:
  RecordWalker(std::span<const uint8_t> stream, size_t begin, size_t end, RecordBudget& budget)
      : stream_(stream), at_(begin), end_(end < stream.size() ? end : stream.size()), budget_(budget) {}
  RecordWalker(std::span<const uint8_t> stream, const Record& container, RecordBudget& budget)
      : RecordWalker(stream, container.Body(), container.End(), budget) {}
  // The next record, or false at the end of the range, at a record that does
  // not fit (Damaged() then says so) or when the budget is spent.
  bool Next(Record& out);
  bool Damaged() const { return damaged_; }

 private:
  std::span<const uint8_t> stream_;
  size_t at_;
  size_t end_;
  RecordBudget& budget_;
  bool damaged_ = false;
};

}  // namespace ppt
