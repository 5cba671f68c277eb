/*
 * Extracts the cells of a BIFF5 or BIFF8 workbook stream as sheet text. Workbook::Read checks the
 * opening BOF, then walks the global records up to their EOF. That pass collects the code page,
 * date system, number formats, XF list, worksheet list and shared strings. Only then is each
 * listed sheet read from its stream offset, every cell's shown text going to a SheetWriter that
 * writes the sheet at EndSheet; numbers need the formats, XFs and date mode, so the globals must
 * come first. ExtractXls opens the compound file and emits its summary information before the
 * workbook stream.
 */
#include "filters/xls/biff_cells.h"

#include <algorithm>
#include <vector>

#include "filters/sheet/cell_formats.h"
#include "filters/sheet/sheet_writer.h"
#include "filters/summary/summary_information.h"
#include "platform/biff/biff_records.h"
#include "platform/compound/compound_file.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/text.h"

namespace {

using sheet::DateSystem;
using sheet::SheetWriter;

using namespace biff_id;

constexpr uint16_t kVersionBiff8 = 0x0600;
constexpr uint16_t kVersionBiff5 = 0x0500;
// The code page BIFF5 text is in when the workbook names none.
constexpr int kDefaultCodePage = 1252;
// The sheet type of a BOUNDSHEET that holds cells (charts, macro and Visual
// Basic sheets hold none).
constexpr uint8_t kSheetTypeWorksheet = 0;

// Codes not in the list are shown as "#N/A" too.
std::u16string_view ErrorText(uint8_t code) {
  switch (code) {
    case 0x00: return u"#NULL!";
    case 0x07: return u"#DIV/0!";
    case 0x0F: return u"#VALUE!";
    case 0x17: return u"#REF!";
    case 0x1D: return u"#NAME?";
    case 0x24: return u"#NUM!";
    case 0x2A: return u"#N/A";
    default: return u"#N/A";
  }
}

// One Workbook reads one stream once: the globals pass fills its fields and every sheet pass reads
// them.
class Workbook {
 public:
  Workbook(std::string_view stream, ChunkSink& sink) : stream_(stream), writer_(sink) {}

  HRESULT Read() {
    BiffRecordReader records(stream_);
    BiffRecord r;
    // The stream must open with a BOF whose version is BIFF5 or BIFF8 and whose type matches;
    // anything else is not taken as a workbook.
    if (!records.Next(r) || r.id != kBof) return FILTER_E_UNKNOWNFORMAT;
    ByteCursor bof(r.body);
    version_ = bof.U16();
    const uint16_t type = bof.U16();
    if (!bof.Ok() || (version_ != kVersionBiff8 && version_ != kVersionBiff5) || type != 0x0005)
      return FILTER_E_UNKNOWNFORMAT;
    bool damaged = false;
    for (;;) {
      // Running out of records before the globals' EOF is damage, but the sheets listed so far are
      // still read.
      if (!records.Next(r)) {
        damaged = true;  // the globals never ended
        break;
      }
      if (r.id == kEof) break;
      // An encrypted workbook stops here, before any sheet text is written.
      if (r.id == kFilePass) return FILTER_E_PASSWORD;
      ReadGlobalRecord(r, records);
    }
    damaged = damaged || sstDamaged_;
    // Sheets are read in BOUNDSHEET order; a damaged sheet marks the result, but the sheets after
    // it are still read.
    for (const SheetEntry& entry : sheets_) {
      if (writer_.Full()) break;
      writer_.BeginSheet(entry.name);
      if (!ReadSheet(entry.offset)) damaged = true;
      writer_.EndSheet();
    }
    // A reached bound is reported ahead of damage.
    if (writer_.Full()) return E_OUTOFMEMORY;
    return damaged ? E_FILE_CORRUPT : S_OK;
  }

 private:
  struct SheetEntry {
    uint32_t offset;
    std::u16string name;
  };

  bool Biff8() const { return version_ == kVersionBiff8; }

  // 8-bit text of a BIFF5 workbook, in its code page.
  std::u16string Decode(std::string_view bytes) const {
    std::u16string out;
    // Pure ASCII is widened as it is, without looking up the code page.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      out.assign(bytes.begin(), bytes.end());
      return out;
    }
    const char* charset = CharsetOfCodePage(codePage_);
    // A code page without a known charset falls back to windows-1252; if decoding still fails,
    // each byte becomes the code unit of the same value.
    if (auto decoded = DecodeCharset(bytes, charset ? charset : "WINDOWS-1252")) return *std::move(decoded);
    for (char c : bytes) out.push_back(char16_t(static_cast<unsigned char>(c)));
    return out;
  }

  // A string in one record: BIFF8's XLUnicodeString (count of `countBytes`,
  // options, characters, rich and phonetic data passed over) or BIFF5's
  // count and 8-bit characters.
  bool ReadString(ByteCursor& c, size_t countBytes, std::u16string& out) const {
    // BIFF5 strings have no options byte: the count is followed straight by the 8-bit characters.
    const size_t count = countBytes == 1 ? c.U8() : c.U16();
    if (!Biff8()) {
      const std::string_view bytes = c.Chars(count);
      if (!c.Ok()) return false;
      out = Decode(bytes);
      return true;
    }
    // The counts of rich-text runs and phonetic bytes, when the options say
    // they are there, come before the characters; the data they count after.
    const uint8_t options = c.U8();
    if (options & kBiffStrRich) c.U16();
    if (options & kBiffStrExtended) c.U32();
    const bool wide = options & kBiffStrHighByte;
    // Example: a count of 5 with the high-byte flag needs 10 bytes; with fewer the string is
    // refused and out is left as it was.
    if (!c.Ok() || !c.Has(wide ? count * 2 : count)) return false;
    out.clear();
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) out.push_back(wide ? char16_t(c.U16()) : char16_t(c.U8()));
    return true;
  }

  void ReadGlobalRecord(const BiffRecord& r, BiffRecordReader& records) {
    ByteCursor c(r.body);
    switch (r.id) {
      case kCodePage: {
        const uint16_t cp = c.U16();
        // Two values are mapped to other code pages; every other value is kept as it is.
        if (c.Ok()) codePage_ = cp == 0x8000 ? 10000 : cp == 0x8001 ? 1252 : cp;
        break;
      }
      case kDateMode:
        // Only a value of 1 switches to 1904; otherwise the default 1900 system stays.
        if (c.U16() == 1 && c.Ok()) dates_ = DateSystem::Base1904;
        break;
      case kFormat: {
        const uint16_t index = c.U16();
        std::u16string code;
        if (ReadString(c, Biff8() ? 2 : 1, code)) formats_.AddCode(index, std::move(code));
        break;
      }
      case kXf: {
        c.U16();  // font
        const uint16_t format = c.U16();
        // Each XF record adds one entry, even a record too short to hold a format, which gets
        // format 0.
        formats_.AddCellFormat(c.Ok() ? format : 0);
        break;
      }
      case kBoundSheet: {
        SheetEntry e;
        e.offset = c.U32();
        c.U8();  // visibility: hidden sheets are read too, as a full export shows them
        const uint8_t type = c.U8();
        // Sheets of other types and unreadable names are skipped; an entry at an offset already
        // listed is dropped, and at most kMaxSheets are kept.
        if (!ReadString(c, 1, e.name) || type != kSheetTypeWorksheet) break;
        if (sheets_.size() < sheet::kMaxSheets &&
            std::none_of(sheets_.begin(), sheets_.end(), [&](const SheetEntry& s) { return s.offset == e.offset; }))
          sheets_.push_back(std::move(e));
        break;
      }
      case kSst:
        if (Biff8()) {
          // A shared string table and its strings may run on into CONTINUE records, so their
          // bodies are read through one cursor after the SST body.
          std::vector<std::string_view> segments{r.body};
          for (std::string_view more : records.Continuations()) segments.push_back(more);
          ReadSst(std::move(segments));
        }
        break;
      default: break;
    }
  }

  void ReadSst(std::vector<std::string_view> segments) {
    BiffContinuedCursor c(std::move(segments));
    c.Le(4);  // references from cells
    const uint32_t unique = c.Le(4);
    std::u16string text;
    size_t chars = 0;
    // Strings stop at the stated count, at the cursor's end or failure, or at kMaxSharedStrings.
    for (uint32_t i = 0; i < unique && c.Ok() && !c.AtEnd() && strings_.size() < sheet::kMaxSharedStrings; ++i) {
      const size_t count = c.Le(2);
      const uint8_t options = uint8_t(c.Le(1));
      const uint32_t runs = (options & kBiffStrRich) ? c.Le(2) : 0;
      const uint32_t extended = (options & kBiffStrExtended) ? c.Le(4) : 0;
      // The string that would pass kMaxSharedStringChars and every one after it are dropped,
      // without marking the table damaged.
      if (chars + count > sheet::kMaxSharedStringChars) break;
      c.Chars(count, options & kBiffStrHighByte, text);
      // Each rich-text run takes four bytes; the runs and the phonetic data follow the characters
      // and are passed over.
      c.Skip(uint64_t(runs) * 4);
      c.Skip(extended);
      if (!c.Ok()) break;
      chars += text.size();
      // A string's position in strings_ is its index in the table, which LABELSST records refer
      // to.
      strings_.push_back(text);
    }
    // Only a cursor failure marks the table damaged; stopping at a bound does not.
    sstDamaged_ = !c.Ok();
  }

  bool Number(uint16_t row, uint16_t column, uint16_t xf, double value) {
    // The cell's XF index and the workbook's date system choose the text the number shows.
    return writer_.Add(row, column, formats_.Show(xf, value, dates_));
  }

  // Walks one sheet's records; false when they are damaged.
  bool ReadSheet(uint32_t offset) {
    if (offset >= stream_.size()) return false;
    BiffRecordReader records(stream_, offset);
    BiffRecord r;
    if (!records.Next(r) || r.id != kBof) return false;
    // depth counts the BOF/EOF substreams nested in the sheet, whose records are passed over.
    // Example: sheet BOF, chart BOF (depth 1), chart EOF (back to 0), then the sheet's EOF finds
    // depth 0 and returns true.
    int depth = 0;
    // A formula whose result is a string: its STRING record comes next.
    bool pendingString = false;
    uint16_t pendingRow = 0, pendingColumn = 0;
    while (records.Next(r)) {
      if (r.id == kBof) {
        // Nesting deeper than kMaxSubstreamDepth is taken as damage.
        if (++depth > kMaxSubstreamDepth) return false;
        continue;
      }
      if (r.id == kEof) {
        if (depth-- == 0) return true;
        continue;
      }
      if (depth > 0) continue;
      ByteCursor c(r.body);
      // added stays true for records that add no cell, so only a refused Add ends the sheet early.
      bool added = true;
      switch (r.id) {
        case kLabelSst: {
          const uint16_t row = c.U16(), column = c.U16();
          c.U16();
          const uint32_t index = c.U32();
          // An index past strings_, such as one for a string dropped at a bound, adds no cell.
          if (c.Ok() && index < strings_.size()) added = writer_.Add(row, column, strings_[index]);
          break;
        }
        case kLabel:
        case kRString: {
          const uint16_t row = c.U16(), column = c.U16();
          c.U16();
          std::u16string text;
          if (ReadString(c, 2, text)) added = writer_.Add(row, column, text);
          break;
        }
        case kNumber: {
          const uint16_t row = c.U16(), column = c.U16(), xf = c.U16();
          const double v = c.F64();
          if (c.Ok()) added = Number(row, column, xf, v);
          break;
        }
        case kRk: {
          const uint16_t row = c.U16(), column = c.U16(), xf = c.U16();
          const uint32_t rk = c.U32();
          if (c.Ok()) added = Number(row, column, xf, DecodeRk(rk));
          break;
        }
        case kMulRk: {
          // The body holds row, first column, 6 bytes per (xf, rk) pair and a two-byte last column
          // that is not read; 18 bytes give (18 - 6) / 6 = 2 cells, at first and first + 1. Other
          // sizes are passed over.
          if (r.body.size() < 12 || (r.body.size() - 6) % 6 != 0) break;
          const size_t count = (r.body.size() - 6) / 6;
          const uint16_t row = c.U16(), first = c.U16();
          for (size_t i = 0; i < count && added; ++i) {
            const uint16_t xf = c.U16();
            const uint32_t rk = c.U32();
            added = Number(row, uint16_t(first + i), xf, DecodeRk(rk));
          }
          break;
        }
        case kBoolErr: {
          const uint16_t row = c.U16(), column = c.U16();
          c.U16();
          const uint8_t value = c.U8(), isError = c.U8();
          // A nonzero error flag shows the error text of the value byte; otherwise 0 shows FALSE
          // and any other value TRUE.
          if (c.Ok()) added = writer_.Add(row, column, isError ? ErrorText(value) : value ? u"TRUE" : u"FALSE");
          break;
        }
        case kFormula: {
          const uint16_t row = c.U16(), column = c.U16(), xf = c.U16();
          const BiffFormulaResult result = DecodeFormulaResult(c.Chars(8));
          if (!c.Ok()) break;
          const uint8_t type = result.type, value = result.value;
          if (result.isNumber) {
            added = Number(row, column, xf, result.number);
          } else if (type == 0) {
            // The text waits for the next STRING record; only the latest string formula is
            // remembered, so a second one before it replaces the first. Result types not handled
            // here add no cell.
            pendingString = true;
            pendingRow = row;
            pendingColumn = column;
          } else if (type == 1) {
            added = writer_.Add(row, column, value ? u"TRUE" : u"FALSE");
          } else if (type == 2) {
            added = writer_.Add(row, column, ErrorText(value));
          }
          break;
        }
        case kString: {
          // A STRING record without a pending formula is ignored, and each pending formula uses
          // only one.
          if (!pendingString) break;
          pendingString = false;
          std::u16string text;
          if (Biff8()) {
            std::vector<std::string_view> segments{r.body};
            for (std::string_view more : records.Continuations()) segments.push_back(more);
            BiffContinuedCursor s(std::move(segments));
            const size_t count = s.Le(2);
            const uint8_t options = uint8_t(s.Le(1));
            if (options & kBiffStrRich) s.Le(2);
            if (options & kBiffStrExtended) s.Le(4);
            // Characters are capped at kMaxCellChars and may continue into CONTINUE records; the
            // rich-run and phonetic counts are read past, their data left unread.
            s.Chars(std::min(count, sheet::kMaxCellChars), options & kBiffStrHighByte, text);
            if (!s.Ok()) break;
          } else if (!ReadString(c, 2, text)) {
            break;
          }
          added = writer_.Add(pendingRow, pendingColumn, text);
          break;
        }
        default: break;
      }
      // Add refuses only once a bound is reached, which is not damage, so the sheet ends without
      // marking it.
      if (!added) return true;  // a bound was reached; Read reports it
    }
    // The records ran out before the sheet's EOF.
    return false;  // the sheet never ended
  }

  std::string_view stream_;
  SheetWriter writer_;
  uint16_t version_ = 0;
  // Used only for BIFF5 8-bit text; stays at the default until a CODEPAGE record sets it.
  int codePage_ = kDefaultCodePage;
  DateSystem dates_ = DateSystem::Base1900;
  sheet::CellFormats formats_;
  std::vector<SheetEntry> sheets_;
  std::vector<std::u16string> strings_;
  bool sstDamaged_ = false;
};

}  // namespace

HRESULT ExtractBiffStream(std::string_view stream, ChunkSink& sink) {
  // A fresh Workbook per call, so no state carries over between streams.
  Workbook book(stream, sink);
  return book.Read();
}

HRESULT ExtractXls(std::string_view fileBytes, ChunkSink& sink) {
  CompoundFile file(fileBytes);
  switch (file.Status()) {
    case CompoundFile::OpenStatus::NotCompound: return FILTER_E_UNKNOWNFORMAT;
    case CompoundFile::OpenStatus::Damaged: return E_FILE_CORRUPT;
    case CompoundFile::OpenStatus::Ok: break;
  }
  // An encrypted OOXML workbook is a compound file too, whatever its name.
  if (file.HasStream("EncryptedPackage")) return FILTER_E_PASSWORD;
  StreamData data;
  // "Workbook" is tried first, then "Book"; a file with neither is not taken as a workbook.
  if (!file.ReadStream("Workbook", data) && !file.ReadStream("Book", data)) return FILTER_E_UNKNOWNFORMAT;
  const std::string_view stream(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size());
  // Summary metadata is emitted before any cell, even when the workbook stream later fails to
  // parse.
  EmitSummaryInformation(file, sink);
  const HRESULT hr = ExtractBiffStream(stream, sink);
  // A stream read from a damaged compound file turns success into E_FILE_CORRUPT; failure codes
  // pass through unchanged.
  if (SUCCEEDED(hr) && data.damaged) return E_FILE_CORRUPT;
  return hr;
}
