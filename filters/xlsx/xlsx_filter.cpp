/*
 * Extracts the text of an OOXML workbook: the ZIP package is opened, the workbook main part is
 * found, and WorkbookReader reads it for sheet names, their relationship ids and the date system.
 * StylesReader then collects number formats and cell formats, and SharedStringsReader collects the
 * shared string table. Both must be read before any sheet, because each SheetReader turns cells
 * that refer to them by index into shown text and hands each finished cell to one SheetWriter.
 * Damage to the package, the relationships, the workbook or the strings is noted, and
 * E_FILE_CORRUPT is returned only after every sheet has been written. A full writer stops the walk
 * with E_OUTOFMEMORY.
 */
#include "filters/xlsx/xlsx_filter.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/sheet/cell_formats.h"
#include "filters/sheet/sheet_writer.h"
#include "filters/zipxml/package_metadata.h"
#include "filters/zipxml/opc.h"
#include "filters/zipxml/sniff.h"
#include "filters/zipxml/xml_reader.h"
#include "platform/core/text.h"

namespace {

using sheet::CellFormats;
using sheet::DateSystem;
using sheet::SheetWriter;

// Workbooks, templates and their macro-enabled forms.
constexpr std::array<std::string_view, 4> kWorkbookMainPartTypes = {
    "spreadsheetml.sheet.main", "spreadsheetml.template.main", "ms-excel.sheet.macroEnabled.main",
    "ms-excel.template.macroEnabled.main"};

// Characters of one cell's value element gathered before the rest is dropped.
constexpr size_t kMaxValueChars = sheet::kMaxCellChars;

std::string_view RelId(const XmlElement& e) { return e.attributes.Get("/relationships", "id"); }

// "_xHHHH_" stands for the character HHHH in OOXML strings.
std::u16string Unescape(std::u16string text) {
  // Fast path: without "_x" no escape can occur, so the text is returned unchanged.
  if (text.find(u"_x") == std::u16string::npos) return text;
  std::u16string out;
  out.reserve(text.size());
  auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs seven characters, "_x", four hex digits and "_". For example, "_x0041_"
    // starting at i = 0 needs a size of at least 7 and becomes the single character U+0041.
    if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
      int v = 0;
      bool ok = true;
      // The loop stops at the first digit that is not hex. The whole run is then copied as
      // ordinary text, one character per pass of the outer loop.
      for (size_t k = 2; k < 6 && ok; ++k) {
        const int h = hex(text[i + k]);
        ok = h >= 0;
        v = v * 16 + h;
      }
      if (ok) {
        out.push_back(char16_t(v));
        // Steps onto the closing underscore; the loop's ++i then moves past it.
        i += 6;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Cell references ("AB12"): zero-based column and row; false when malformed.
bool ParseReference(std::string_view ref, uint32_t& row, uint32_t& column) {
  size_t i = 0;
  uint64_t col = 0, r = 0;
  // Letters of either case are read in base 26 with A = 1. For example, "AB" gives 1*26+2 = 28,
  // which becomes column 27 once made zero-based.
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    col = col * 26 + uint64_t((ref[i] | 0x20) - 'a' + 1);
    // Checking after every letter keeps a long run of letters from overflowing col.
    if (col > sheet::kMaxColumns) return false;
    ++i;
  }
  // A reference with no letters, or with letters and no digits, is malformed.
  if (i == 0 || i == ref.size()) return false;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    r = r * 10 + uint64_t(ref[i] - '0');
    if (r > sheet::kMaxRows) return false;
  }
  // Row numbers start at 1, so "A0" is rejected; "A1" gives row 0, column 0.
  if (r == 0) return false;
  row = uint32_t(r - 1);
  column = uint32_t(col - 1);
  return true;
}

struct SheetRef {
  std::u16string name;
  std::string relId;
};

// Reads the workbook part. It keeps the sheet names and relationship ids in document order, up to
// kMaxSheets of them, and the 1904 flag from workbookPr.
class WorkbookReader final : public XmlHandler {
 public:
  XmlAction Start(const XmlElement& e) override {
    if (e.local == "workbook") {
      isWorkbook = true;
      return XmlAction::Enter;
    }
    // If the first element is not workbook, isWorkbook stays false and ExtractXlsx answers
    // FILTER_E_UNKNOWNFORMAT.
    if (!isWorkbook) return XmlAction::Stop;  // another package's main part
    if (e.local == "workbookPr") {
      const std::string_view v = e.attributes.Get("", "date1904");
      if (v == "1" || v == "true") dates = DateSystem::Base1904;
      return XmlAction::Skip;
    }
    if (e.local == "sheet") {
      // Sheets past kMaxSheets are dropped without any error.
      if (sheets.size() < sheet::kMaxSheets)
        sheets.push_back({Utf8ToUtf16(e.attributes.Get("", "name")), std::string(RelId(e))});
      return XmlAction::Skip;
    }
    if (e.local == "definedNames" || e.local == "extLst" || e.local == "bookViews") return XmlAction::Skip;
    return XmlAction::Enter;
  }
  std::vector<SheetRef> sheets;
  DateSystem dates = DateSystem::Base1900;
  bool isWorkbook = false;
};

// Collects format codes by their numFmtId, and one cell format per xf inside cellXfs, in the order
// the xf elements appear.
class StylesReader final : public XmlHandler {
 public:
  XmlAction Start(const XmlElement& e) override {
    const std::string_view n = e.local;
    if (n == "numFmt") {
      // A missing or negative id falls back to -1, and the code is not stored.
      const long id = AttributeNumber(e.attributes.Get("", "numFmtId"), -1);
      if (id >= 0) formats.AddCode(uint32_t(id), Utf8ToUtf16(e.attributes.Get("", "formatCode")));
      return XmlAction::Skip;
    }
    if (n == "cellXfs") {
      inCellXfs_ = true;
      return XmlAction::Enter;
    }
    if (n == "xf") {
      // xf elements outside cellXfs, such as those under cellStyleXfs, add nothing; the inCellXfs_
      // flag guards this case.
      if (inCellXfs_) formats.AddCellFormat(uint32_t(AttributeNumber(e.attributes.Get("", "numFmtId"), 0)));
      return XmlAction::Skip;
    }
    if (n == "fonts" || n == "fills" || n == "borders" || n == "cellStyleXfs" || n == "cellStyles" || n == "dxfs" ||
        n == "colors" || n == "extLst" || n == "tableStyles")
      return XmlAction::Skip;
    return XmlAction::Enter;
  }
  void End(std::string_view, std::string_view local) override {
    if (local == "cellXfs") inCellXfs_ = false;
  }
  CellFormats formats;

 private:
  bool inCellXfs_ = false;
};

// Text of <t> elements of a string item (<si>, <is>), phonetic runs left out.
class StringText {
 public:
  // Resets the state so one StringText can serve each string item in turn.
  void Begin() {
    text_.clear();
    inT_ = false;
    phonetic_ = 0;
  }
  XmlAction Start(const XmlElement& e) {
    if (e.local == "rPh" || e.local == "phoneticPr") return XmlAction::Skip;
    if (e.local == "t") inT_ = true;
    return XmlAction::Enter;
  }
  void End(std::string_view local) {
    if (local == "t") inT_ = false;
  }
  void Text(std::string_view utf8) {
    // The bound is counted in UTF-8 bytes. At most four bytes per character, so the cap keeps at
    // least kMaxCellChars characters; later text of the item is dropped.
    if (inT_ && text_.size() < sheet::kMaxCellChars * 4) text_.append(utf8);
  }
  std::u16string Take() { return Unescape(Utf8ToUtf16(text_)); }

 private:
  std::string text_;
  bool inT_ = false;
  int phonetic_ = 0;
};

// Builds the shared string table; an item's index in strings is its position among the si
// elements.
class SharedStringsReader final : public XmlHandler {
 public:
  XmlAction Start(const XmlElement& e) override {
    if (e.local == "si") {
      // Once a bound is reached, parsing stops. ExtractXlsx does not count Stopped as damage, and
      // cells that refer to dropped items show as empty.
      if (strings.size() >= sheet::kMaxSharedStrings || chars_ >= sheet::kMaxSharedStringChars) return XmlAction::Stop;
      inItem_ = true;
      item_.Begin();
      return XmlAction::Enter;
    }
    if (inItem_) return item_.Start(e);
    return XmlAction::Enter;
  }
  void End(std::string_view, std::string_view local) override {
    if (local == "si" && inItem_) {
      inItem_ = false;
      // Every si pushes exactly one entry, even an empty one, so the indexes that cells use stay
      // aligned.
      strings.push_back(item_.Take());
      chars_ += strings.back().size();
    } else if (inItem_) {
      item_.End(local);
    }
  }
  void Text(std::string_view utf8) override {
    if (inItem_) item_.Text(utf8);
  }
  std::vector<std::u16string> strings;

 private:
  StringText item_;
  bool inItem_ = false;
  size_t chars_ = 0;
};

struct Styles {
  CellFormats formats;
  DateSystem dates = DateSystem::Base1900;
};

// Walks one worksheet part and keeps the current row and column so that cells without a reference
// still get a place.
class SheetReader final : public XmlHandler {
 public:
  SheetReader(SheetWriter& writer, const std::vector<std::u16string>& strings, Styles& styles)
      : writer_(writer), strings_(strings), styles_(styles) {}

  XmlAction Start(const XmlElement& e) override {
    const std::string_view n = e.local;
    if (inCell_) {
      if (n == "v") {
        inValue_ = true;
        return XmlAction::Enter;
      }
      if (n == "is") {
        inInline_ = true;
        inline_.Begin();
        return XmlAction::Enter;
      }
      if (inInline_) return inline_.Start(e);
      // Inside a cell, only the cached value (v) and the inline string (is) are read; the formula
      // itself is skipped.
      return XmlAction::Skip;  // the formula, extensions
    }
    if (n == "c") {
      inCell_ = true;
      value_.clear();
      inlineText_.clear();
      type_ = e.attributes.Get("", "t");
      style_ = uint32_t(AttributeNumber(e.attributes.Get("", "s"), 0));
      // ParseReference writes row and column only on success. On failure the cell takes column 0
      // if it is first in its row, or else the column after the last cell: three reference-less
      // cells give columns 0, 1 and 2.
      uint32_t row = row_, column = column_ + 1;
      if (!ParseReference(e.attributes.Get("", "r"), row, column)) {
        row = row_;
        column = firstInRow_ ? 0 : column_ + 1;
      }
      // A reference before the last one is damage; the cell still counts.
      row_ = row;
      column_ = column;
      firstInRow_ = false;
      return XmlAction::Enter;
    }
    if (n == "row") {
      const long r = AttributeNumber(e.attributes.Get("", "r"), -1);
      // r is 1-based. Without it, the row follows the previous one, and the first row is row 0.
      row_ = r > 0 ? uint32_t(r - 1) : (anyRow_ ? row_ + 1 : 0);
      anyRow_ = true;
      firstInRow_ = true;
      column_ = 0;
      return XmlAction::Enter;
    }
    if (n == "worksheet" || n == "sheetData" || n == "dialogsheet") return XmlAction::Enter;
    return XmlAction::Skip;  // dimension, columns, merges, drawings: nothing to show
  }

  void End(std::string_view, std::string_view local) override {
    if (!inCell_) return;
    if (local == "v") {
      inValue_ = false;
    } else if (local == "is") {
      inInline_ = false;
      inlineText_ = inline_.Take();
    } else if (inInline_) {
      inline_.End(local);
    } else if (local == "c") {
      inCell_ = false;
      // After the writer first refuses a cell, no later cell is offered to it. Full() reports
      // this, and ExtractXlsx stops with E_OUTOFMEMORY.
      if (!full_ && !writer_.Add(row_, column_, Shown())) full_ = true;
    }
  }

  void Text(std::string_view utf8) override {
    if (inInline_) inline_.Text(utf8);
    else if (inValue_ && value_.size() < kMaxValueChars * 4) value_.append(utf8);
  }

  bool Full() const { return full_; }

 private:
  std::u16string Shown() {
    if (type_ == "s") {
      // The value is an index into the shared strings. A value that does not parse, or an index
      // out of range, shows as empty.
      const long index = AttributeNumber(value_, -1);
      return index >= 0 && size_t(index) < strings_.size() ? strings_[size_t(index)] : std::u16string();
    }
    if (type_ == "inlineStr") return inlineText_;
    if (type_ == "str" || type_ == "e" || type_ == "d") return Unescape(Utf8ToUtf16(value_));
    if (type_ == "b") return value_ == "1" || value_ == "true" ? u"TRUE" : u"FALSE";
    // A cell with no v shows its inline text, which is empty unless an is element was read.
    if (value_.empty()) return inlineText_;
    double v = 0;
    const char* begin = value_.data();
    const char* end = begin + value_.size();
    while (begin < end && (*begin == ' ' || *begin == '+')) ++begin;
    const auto parsed = std::from_chars(begin, end, v);
    if (parsed.ec != std::errc()) return Utf8ToUtf16(value_);
    // The number is shown through the cell's format index and the workbook's date system.
    return styles_.formats.Show(style_, v, styles_.dates);
  }

  SheetWriter& writer_;
  const std::vector<std::u16string>& strings_;
  Styles& styles_;
  StringText inline_;
  std::string value_;
  std::u16string inlineText_;
  std::string type_;
  uint32_t style_ = 0;
  uint32_t row_ = 0, column_ = 0;
  bool anyRow_ = false;
  bool firstInRow_ = true;
  bool inCell_ = false, inValue_ = false, inInline_ = false;
  bool full_ = false;
};

}  // namespace

FilterBase* CreateXlsxFilter() { return new WholeFileFilter<ExtractXlsx, kMaxDocumentBytes>(); }
QM_REGISTER_FILTER(u"xlsx", CreateXlsxFilter);

HRESULT ExtractXlsx(std::string_view bytes, ChunkSink& sink) {
  ZipPackage package;
  if (const HRESULT hr = OpenDocumentPackage(bytes, package); FAILED(hr)) return hr;
  const std::string main = FindMainPart(package, kWorkbookMainPartTypes);
  if (main.empty()) return FILTER_E_UNKNOWNFORMAT;
  // The main part can be found without the package's relationships, but a
  // package whose relationships are unreadable is damaged all the same.
  Relationships packageRels;
  // The empty source name reads the package's root relationships.
  const bool packageDamaged = !ReadRelationships(package, "", packageRels).ok();
  Relationships rels;
  const bool relsDamaged = !ReadRelationships(package, main, rels).ok();
  WorkbookReader workbook;
  const XmlResult bookResult = ParsePart(package, main, workbook, {true});
  if (!workbook.isWorkbook) return FILTER_E_UNKNOWNFORMAT;
  // The workbook is damaged and no sheet was found, so there is nothing to show. Its own failure
  // code is returned, or E_FAIL when that code does not report a failure.
  if (!bookResult.ok() && workbook.sheets.empty()) return FAILED(XmlResultCode(bookResult)) ? XmlResultCode(bookResult) : E_FAIL;

  // Styles and shared strings: damage costs the formats or the strings, not the sheets.
  Styles styles;
  styles.dates = workbook.dates;
  if (const Relationship* r = rels.FirstOfType("styles"); r && package.Has(r->target)) {
    StylesReader reader;
    ParsePart(package, r->target, reader, {true});
    styles.formats = std::move(reader.formats);
  }
  SharedStringsReader shared;
  bool damaged = !bookResult.ok() || packageDamaged || relsDamaged;
  if (const Relationship* r = rels.FirstOfType("sharedStrings"); r && package.Has(r->target)) {
    const XmlResult result = ParsePart(package, r->target, shared, {true});
    // Stopped means the string bound was reached, not that the part is damaged.
    if (!result.ok() && result.status != XmlStatus::Stopped) damaged = true;
  }

  EmitCoreProperties(package, sink);
  size_t worksheets = 0;
  // The same test as the loop below, so the "sheets" value equals the number of BeginSheet calls.
  for (const SheetRef& ref : workbook.sheets)
    if (const Relationship* r = rels.ById(ref.relId); r && !r->external && r->IsType("worksheet")) ++worksheets;
  sink.Metadata("sheets", std::to_string(worksheets));
  SheetWriter writer(sink);
  HRESULT failure = S_OK;
  for (const SheetRef& ref : workbook.sheets) {
    const Relationship* r = rels.ById(ref.relId);
    if (!r || r->external || !r->IsType("worksheet")) continue;  // chart and dialog sheets hold no cells
    // The sheet is begun before its part is checked. A missing part therefore still counts and
    // marks damage, and no EndSheet follows for it inside the loop.
    writer.BeginSheet(ref.name);
    if (!package.Has(r->target)) {
      damaged = true;
      continue;
    }
    SheetReader reader(writer, shared.strings, styles);
    const XmlResult result = ParsePart(package, r->target, reader, {true});
    writer.EndSheet();
    // A reached bound ends the walk at once; the text already written stays in the sink.
    if (writer.Full() || reader.Full()) return E_OUTOFMEMORY;
    // Only the first failing sheet's code is kept, and later sheets are still read.
    if (!result.ok() && SUCCEEDED(failure)) failure = XmlResultCode(result);
  }
  // Closes a sheet that was begun for a missing part as the last one in the loop.
  writer.EndSheet();
  if (FAILED(failure)) return failure;
  // Damage that did not stop any sheet from being read is reported only after all the text is out.
  return damaged ? E_FILE_CORRUPT : S_OK;
}
