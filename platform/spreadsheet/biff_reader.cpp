// Reads the BIFF8 records of a "Workbook" stream: fonts, cell formats, the
// sheet list and the shared string table from the globals, then the cells of
// each worksheet. Every length and offset is checked before use; a record
// that does not fit refuses the whole file.
#include <cmath>
#include <new>
#include <set>

#include "platform/biff/biff_records.h"
#include "platform/spreadsheet/biff_format.h"
#include "platform/spreadsheet/spreadsheet.h"

namespace spreadsheet {
using namespace biff;

namespace {
// Charts and other substreams nest inside a worksheet's; deeper is damage.
constexpr int kMaxSubstreamDepth = 4;
// FONT and XF records past this many are still read and checked, but not stored.
constexpr size_t kMaxIndexedRecords = 65536;  // FONT and XF indexes are 16-bit
constexpr uint16_t kOldBoldBit = 0x0001;  // duplicates the weight; dropped
// The smallest shared string: its character count and option byte. A table
// claiming more strings than its stream could hold is damaged.
constexpr size_t kMinSharedStringBytes = 3;

// XLUnicodeString in one record: count, options, characters, and any rich or
// phonetic data, which is passed over.
bool ReadUnicodeString(ByteCursor& c, size_t countBytes, std::u16string& out, bool* compressed = nullptr) {
  // FONT and BOUNDSHEET names use a 1-byte character count; LABEL uses 2.
  const size_t count = countBytes == 1 ? c.U8() : c.U16();
  const uint8_t options = c.U8();
  // The rich-run count and the extended size come before the characters, so they must be read even
  // though that data is skipped.
  const size_t runs = (options & kBiffStrRich) ? c.U16() : 0;
  const uint32_t extended = (options & kBiffStrExtended) ? c.U32() : 0;
  const bool wide = options & kBiffStrHighByte;
  if (compressed) *compressed = !wide;
  // All characters must be present before anything is reserved: 300 wide characters need 600
  // bytes, so a huge claimed count fails here instead of allocating.
  if (!c.Ok() || !c.Has(wide ? count * 2 : count)) return false;
  out.clear();
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(wide ? char16_t(c.U16()) : char16_t(c.U8()));
  // Each rich run takes 4 bytes. The final Ok check reports whether the skipped rich and phonetic
  // data actually fit in the body.
  c.Skip(runs * 4);
  c.Skip(extended);
  return c.Ok();
}
}  // namespace

// Turns a BIFF8 stream into a Workbook. It reads the globals first, then walks every sheet twice:
// a counting pass tallies shared-string uses, and a second pass stores the cells. Its state holds
// the shared strings, their remaining use counts, the sheet list and a cell count that runs across
// all sheets.
class BiffReader {
 public:
  // The status starts as Damaged, so any early return that does not call Fail with another status
  // reports damage.
  explicit BiffReader(std::string_view stream) : stream_(stream) { result_.status = LoadStatus::Damaged; }

  // On failure it returns result_ as set by Fail or Put; the book may then hold partial contents,
  // which the caller discards.
  LoadResult Read(Workbook& book) {
    book.fonts_.clear();
    book.formats_.clear();
    book.sheets_.clear();
    if (!ReadGlobals(book)) return result_;
    // Files from elsewhere may lack the default fonts and formats we rely on.
    while (book.fonts_.size() < 4) book.fonts_.push_back(Font{});
    while (book.formats_.size() <= Cell::kDefaultFormat) {
      // Padding entries below Cell::kDefaultFormat get true as their second member; the one at
      // kDefaultFormat gets false.
      book.formats_.push_back({CellFormat{}, book.formats_.size() < Cell::kDefaultFormat});
    }
    // A first pass counts each shared string's cells, so the last of them
    // can take the string over instead of copying it.
    sharedStringUses_.assign(strings_.size(), 0);
    // The counting pass reads into a scratch sheet and only tallies LABELSST indexes. Both passes
    // walk the same offsets, so a damaged sheet already fails in the first pass.
    countingUses_ = true;
    for (const SheetEntry& entry : sheetEntries_) {
      Worksheet scratch(u"");
      if (!ReadWorksheet(entry.offset, scratch, book.formats_.size())) return result_;
    }
    countingUses_ = false;
    for (const SheetEntry& entry : sheetEntries_) {
      auto sheet = std::make_unique<Worksheet>(entry.name);
      if (!ReadWorksheet(entry.offset, *sheet, book.formats_.size())) return result_;
      // Every sheet is read so its records are checked, but only worksheets are kept, up to
      // kMaxWorksheets.
      if (entry.isWorksheet && book.sheets_.size() < kMaxWorksheets) book.sheets_.push_back(std::move(sheet));
    }
    return LoadResult{LoadStatus::Ok, 0};
  }

 private:
  // offset is where the sheet's BOF record starts in the stream, as given by BOUNDSHEET.
  struct SheetEntry {
    uint32_t offset;
    bool isWorksheet;
    std::u16string name;
  };

  // Returns result_ for callers that need a LoadResult; bool-returning callers ignore it.
  LoadResult Fail(LoadStatus status, size_t offset) {
    result_.status = status;
    result_.offset = offset;
    return result_;
  }

  // The record at `pos`; false at the end of the stream or when it does not fit.
  bool Next(size_t& pos, BiffRecord& r) {
    // A fresh record reader starts at `pos` on each call; on success, pos moves past the record.
    BiffRecordReader records(stream_, pos);
    if (!records.Next(r)) {
      Fail(LoadStatus::Damaged, pos);
      return false;
    }
    pos = records.Position();
    return true;
  }

  // The first record must be a BIFF8 globals BOF, or the file is NotBiff8. The loop then ends at
  // EOF, and a FILEPASS record makes the file Encrypted.
  bool ReadGlobals(Workbook& book) {
    size_t pos = 0;
    BiffRecord r;
    if (!Next(pos, r) || r.id != kBof) {
      Fail(LoadStatus::NotBiff8, 0);
      return false;
    }
    ByteCursor bof(r.body);
    const uint16_t version = bof.U16(), type = bof.U16();
    if (!bof.Ok() || version != kBiff8Version || type != kBofGlobals) {
      Fail(LoadStatus::NotBiff8, 0);
      return false;
    }
    for (;;) {
      if (!Next(pos, r)) return false;
      switch (r.id) {
        case kEof:
          return true;
        case kFilePass:
          Fail(LoadStatus::Encrypted, r.offset);
          return false;
        case kFont:
          if (!ReadFont(r, book)) return false;
          break;
        case kXf:
          if (!ReadXf(r, book)) return false;
          break;
        case kBoundSheet:
          if (!ReadBoundSheet(r)) return false;
          break;
        case kSst: {
          // The SST may run on into CONTINUE records. Their bodies are joined as segments, and pos
          // moves past them so they are not visited again as records.
          std::vector<std::string_view> segments{r.body};
          BiffRecordReader continuations(stream_, pos);
          for (std::string_view more : continuations.Continuations()) segments.push_back(more);
          pos = continuations.Position();
          if (!ReadSst(std::move(segments), r.offset)) return false;
          break;
        }
        default:
          break;
      }
    }
  }

  bool ReadFont(const BiffRecord& r, Workbook& book) {
    ByteCursor c(r.body);
    Font f;
    f.height = c.U16();
    f.attributes = c.U16() & ~kOldBoldBit;
    f.colourIndex = c.U16();
    f.weight = c.U16();
    f.escapement = c.U16();
    f.underline = c.U8();
    f.family = c.U8();
    f.charset = c.U8();
    // A byte between charset and the name is passed over.
    c.U8();
    if (!ReadUnicodeString(c, 1, f.name)) {
      Fail(LoadStatus::Damaged, r.offset);
      return false;
    }
    if (book.fonts_.size() < kMaxIndexedRecords) book.fonts_.push_back(std::move(f));
    return true;
  }

  // Unpacks fixed bit fields. For example, an alignment byte of 0x21 gives horizontal 1, no wrap,
  // and vertical 2.
  bool ReadXf(const BiffRecord& r, Workbook& book) {
    ByteCursor c(r.body);
    CellFormat f;
    f.fontIndex = c.U16();
    f.numberFormat = c.U16();
    const uint16_t flags = c.U16();
    const uint8_t align = c.U8();
    f.horizontal = HorizontalAlignment(align & 7);
    f.wrap = align & 0x08;
    f.vertical = VerticalAlignment((align >> 4) & 7);
    f.rotation = c.U8();
    f.indent = c.U8() & 0x0F;
    c.U8();  // which attribute groups the format sets itself
    const uint32_t border1 = c.U32(), border2 = c.U32();
    const uint16_t colours = c.U16();
    if (!c.Ok()) {
      Fail(LoadStatus::Damaged, r.offset);
      return false;
    }
    // Four-bit line styles sit in the low 16 bits: border1 = 0x2101 gives left 1, right 0, top 1
    // and bottom 2. Seven-bit colour indexes follow at bits 16 and 23.
    f.borderLeft = border1 & 0xF;
    f.borderRight = (border1 >> 4) & 0xF;
    f.borderTop = (border1 >> 8) & 0xF;
    f.borderBottom = (border1 >> 12) & 0xF;
    f.colourLeft = (border1 >> 16) & 0x7F;
    f.colourRight = (border1 >> 23) & 0x7F;
    f.colourTop = border2 & 0x7F;
    f.colourBottom = (border2 >> 7) & 0x7F;
    f.pattern = (border2 >> 26) & 0x3F;
    f.patternForeground = colours & 0x7F;
    f.patternBackground = (colours >> 7) & 0x7F;
    // The second member is bit 0x0004 of the flags word.
    if (book.formats_.size() < kMaxIndexedRecords) book.formats_.push_back({f, (flags & 0x0004) != 0});
    return true;
  }

  bool ReadBoundSheet(const BiffRecord& r) {
    ByteCursor c(r.body);
    SheetEntry e;
    e.offset = c.U32();
    c.U8();  // visibility
    // A type byte of 0 marks a worksheet; anything else is read but not kept.
    e.isWorksheet = c.U8() == 0;
    // A sheet offset seen before would have its records walked again (a
    // crafted file could list one sheet a thousand times).
    if (!ReadUnicodeString(c, 1, e.name) || e.offset >= stream_.size() || !seenOffsets_.insert(e.offset).second) {
      Fail(LoadStatus::Damaged, r.offset);
      return false;
    }
    if (sheetEntries_.size() < kMaxWorksheets) sheetEntries_.push_back(std::move(e));
    return true;
  }

  // Each string needs at least kMinSharedStringBytes, so a 30000-byte stream can claim at most
  // 10000 strings. The loop stops at the claimed count, at the end of the data, or on failure. A
  // table shorter than its claim is accepted; a cursor failure refuses the file.
  bool ReadSst(std::vector<std::string_view> segments, size_t offset) {
    BiffContinuedCursor c(std::move(segments));
    c.Le(4);  // references from cells
    const uint32_t unique = c.Le(4);
    if (unique > stream_.size() / kMinSharedStringBytes) {
      Fail(LoadStatus::Damaged, offset);
      return false;
    }
    std::u16string text;
    for (uint32_t i = 0; i < unique && c.Ok() && !c.AtEnd(); ++i) {
      const size_t count = c.Le(2);
      const uint8_t options = uint8_t(c.Le(1));
      const uint32_t runs = (options & kBiffStrRich) ? c.Le(2) : 0;
      const uint32_t extended = (options & kBiffStrExtended) ? c.Le(4) : 0;
      const bool compressed = c.Chars(count, options & kBiffStrHighByte, text);
      c.Skip(uint64_t(runs) * 4);
      c.Skip(extended);
      // A string is stored only while the cursor is still Ok, so its position in strings_ matches
      // its index in the table.
      if (c.Ok()) strings_.push_back({text, compressed});
    }
    if (!c.Ok()) {
      Fail(LoadStatus::Damaged, offset);
      return false;
    }
    return true;
  }

  // The first record must be a BIFF8 BOF of any substream type. depth counts nested BOF/EOF pairs,
  // and records inside nested substreams are passed over.
  bool ReadWorksheet(size_t pos, Worksheet& sheet, size_t formatCount) {
    BiffRecord r;
    if (!Next(pos, r)) return false;
    ByteCursor bof(r.body);
    const uint16_t version = bof.U16();
    bof.U16();  // substream type: charts and macro sheets are read, then passed over
    if (r.id != kBof || !bof.Ok() || version != kBiff8Version) {
      Fail(LoadStatus::Damaged, r.offset);
      return false;
    }
    int depth = 0;
    for (;;) {
      if (!Next(pos, r)) return false;
      if (r.id == kBof) {
        if (++depth > kMaxSubstreamDepth) {
          Fail(LoadStatus::Damaged, r.offset);
          return false;
        }
        continue;
      }
      if (r.id == kEof) {
        // depth 0 at an EOF means this is the sheet's own EOF.
        if (depth-- == 0) return true;
        continue;
      }
      if (depth > 0) continue;
      if (countingUses_) {
        ByteCursor c(r.body);
        // LABELSST's row, column and format take 6 bytes; the string index follows. Out-of-range
        // indexes are not counted here and are refused in the second pass.
        c.Skip(6);
        const uint32_t index = c.U32();
        if (r.id == kLabelSst && c.Ok() && index < sharedStringUses_.size()) ++sharedStringUses_[index];
        continue;
      }
      if (!ReadCellRecord(r, sheet, formatCount)) {
        // A TooLarge set by Put is kept; every other cell failure reports Damaged at this record.
        Fail(result_.status == LoadStatus::TooLarge ? LoadStatus::TooLarge : LoadStatus::Damaged, r.offset);
        return false;
      }
    }
  }

  // Stores one cell; cells beyond the grid are passed over.
  bool Put(Worksheet& sheet, uint16_t row, uint16_t column, uint16_t format, size_t formatCount, CellKind kind,
           double number, std::u16string text = {}, bool compressed = false) {
    // Counts every value across all sheets, off-grid cells included, so repeated cells also use up
    // the bound.
    if (++cellCount_ > kMaxCellValues) {
      result_.status = LoadStatus::TooLarge;
      return false;
    }
    Cell* cell = sheet.CellAt(row, column);
    if (!cell) return true;
    cell->kind_ = kind;
    // A format index outside the formats read falls back to Cell::kDefaultFormat.
    cell->format_ = format < formatCount ? format : Cell::kDefaultFormat;
    cell->number_ = number;
    cell->compressed_ = kind == CellKind::Text && compressed;
    cell->text_ = std::move(text);
    // A text cell with empty text is stored as Empty.
    if (kind == CellKind::Text && cell->text_.empty()) cell->kind_ = CellKind::Empty;
    return true;
  }

  bool ReadCellRecord(const BiffRecord& r, Worksheet& sheet, size_t formatCount) {
    ByteCursor c(r.body);
    switch (r.id) {
      case kLabelSst: {
        const uint16_t row = c.U16(), column = c.U16(), format = c.U16();
        const uint32_t index = c.U32();
        if (!c.Ok() || index >= strings_.size()) return false;
        SharedString& shared = strings_[index];
        // For a string used by three cells, the count goes 3, 2, 1, 0, and the third cell takes
        // the text instead of copying it. A count already at 0 always copies.
        const bool lastUse = sharedStringUses_[index] > 0 && --sharedStringUses_[index] == 0;
        return Put(sheet, row, column, format, formatCount, CellKind::Text, 0,
                   lastUse ? std::move(shared.text) : std::u16string(shared.text), shared.compressed);
      }
      case kLabel: {
        const uint16_t row = c.U16(), column = c.U16(), format = c.U16();
        std::u16string text;
        bool compressed = false;
        if (!ReadUnicodeString(c, 2, text, &compressed)) return false;
        return Put(sheet, row, column, format, formatCount, CellKind::Text, 0, std::move(text), compressed);
      }
      case kRk: {
        const uint16_t row = c.U16(), column = c.U16(), format = c.U16();
        const uint32_t rk = c.U32();
        return c.Ok() && Put(sheet, row, column, format, formatCount, CellKind::Number, DecodeRk(rk));
      }
      case kNumber: {
        const uint16_t row = c.U16(), column = c.U16(), format = c.U16();
        const double v = c.F64();
        return c.Ok() && Put(sheet, row, column, format, formatCount, CellKind::Number, v);
      }
      case kMulRk:
      case kMulBlank: {
        const size_t each = r.id == kMulRk ? 6 : 2;
        // The body holds row and first column (4 bytes), then one entry per cell, then the last
        // column (2 bytes). Entries are 6 bytes for MULRK (format and RK) and 2 for MULBLANK. A
        // body of exactly 6 bytes holds no cells and is refused.
        if (r.body.size() < 6 || (r.body.size() - 6) % each != 0 || r.body.size() == 6) return false;
        const size_t count = (r.body.size() - 6) / each;
        const uint16_t row = c.U16(), first = c.U16();
        ByteCursor tail(r.body.substr(r.body.size() - 2));
        // For example, an 18-byte MULRK gives (18 - 6) / 6 = 2 cells, so the last column must be
        // first + 1.
        if (tail.U16() != first + count - 1) return false;
        for (size_t i = 0; i < count; ++i) {
          const uint16_t format = c.U16();
          if (r.id == kMulRk) {
            if (!Put(sheet, row, uint16_t(first + i), format, formatCount, CellKind::Number, DecodeRk(c.U32())))
              return false;
          } else if (!Put(sheet, row, uint16_t(first + i), format, formatCount, CellKind::Empty, 0)) {
            return false;
          }
        }
        return c.Ok();
      }
      case kBlank: {
        const uint16_t row = c.U16(), column = c.U16(), format = c.U16();
        return c.Ok() && Put(sheet, row, column, format, formatCount, CellKind::Empty, 0);
      }
      case kBoolErr: {
        const uint16_t row = c.U16(), column = c.U16(), format = c.U16();
        // The value byte is stored as the cell's number, for both booleans and error codes.
        const uint8_t value = c.U8(), isError = c.U8();
        return c.Ok() && Put(sheet, row, column, format, formatCount,
                             isError ? CellKind::Error : CellKind::Boolean, value);
      }
      case kFormula: {
        // A formula's cached result is never a text cell to us: a string
        // result lives in a STRING record that is passed over.
        const uint16_t row = c.U16(), column = c.U16(), format = c.U16();
        const BiffFormulaResult result = DecodeFormulaResult(c.Chars(8));
        if (!c.Ok()) return false;
        const uint8_t type = result.type, value = result.value;
        if (result.isNumber) return Put(sheet, row, column, format, formatCount, CellKind::Number, result.number);
        // Result types other than 1 (Boolean) and 2 (Error) become a Number of 0.
        const CellKind kind = type == 1 ? CellKind::Boolean : type == 2 ? CellKind::Error : CellKind::Number;
        return Put(sheet, row, column, format, formatCount, kind, type == 1 || type == 2 ? value : 0);
      }
      default:
        return true;
    }
  }

  // A view into the caller's stream, which must outlive the reader.
  std::string_view stream_;
  LoadResult result_;
  struct SharedString {
    std::u16string text;
    bool compressed;  // stored 8-bit throughout
  };
  std::vector<SharedString> strings_;
  std::vector<uint32_t> sharedStringUses_;  // cells still to come, per shared string
  bool countingUses_ = false;
  std::vector<SheetEntry> sheetEntries_;
  std::set<uint32_t> seenOffsets_;
  size_t cellCount_ = 0;
};

// Parses into a fresh Workbook and moves it in only when the result tests true, so *this is
// unchanged on any failure. An allocation failure anywhere in the parse becomes OutOfMemory at
// offset 0.
LoadResult Workbook::ParseWorkbookStream(std::string_view stream) {
  try {
    Workbook loaded;
    const LoadResult result = BiffReader(stream).Read(loaded);
    if (result) *this = std::move(loaded);
    return result;
  } catch (const std::bad_alloc&) {
    return {LoadStatus::OutOfMemory, 0};
  }
}

}  // namespace spreadsheet
