#include "filters/ods/ods_filter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/sheet/number_format.h"
#include "filters/sheet/sheet_writer.h"
#include "filters/zipxml/odf_limits.h"
#include "filters/zipxml/package_metadata.h"
#include "filters/zipxml/sniff.h"
#include "filters/zipxml/xml_reader.h"
#include "platform/core/text.h"

namespace {

using sheet::SheetWriter;

bool IsOffice(std::string_view ns) { return NsIs(ns, ":office:1.0"); }
bool IsText(std::string_view ns) { return NsIs(ns, ":text:1.0"); }
bool IsTable(std::string_view ns) { return NsIs(ns, ":table:1.0"); }

// A repeat count: at least 1, at most `limit` (a count of 1,048,576 is
// common for the empty rows that fill a sheet to its end).
uint32_t Repeat(const XmlElement& e, std::string_view name, uint32_t limit) {
  const long n = AttributeNumber(e.attributes.Get(":table:1.0", name), 1);
  return uint32_t(std::clamp<long>(n, 1, long(limit)));
}

class SpreadsheetReader final : public XmlHandler {
 public:
  explicit SpreadsheetReader(SheetWriter& writer) : writer_(writer) {}

  XmlAction Start(const XmlElement& e) override {
    const std::string_view n = e.local;
    if (inCell_) return CellContent(e);
    if (IsTable(e.ns)) {
      if (n == "table") {
        if (inTable_ || sheets_ >= sheet::kMaxSheets) return XmlAction::Skip;  // a table in a shape
        inTable_ = true;
        ++sheets_;
        writer_.BeginSheet(Utf8ToUtf16(e.attributes.Get(":table:1.0", "name")));
        row_ = 0;
        return XmlAction::Enter;
      }
      if (!inTable_) return XmlAction::Enter;
      if (n == "table-row") {
        rowRepeat_ = Repeat(e, "number-rows-repeated", sheet::kMaxRows);
        column_ = 0;
        rowCells_.clear();
        return XmlAction::Enter;
      }
      if (n == "table-cell" || n == "covered-table-cell") {
        cellRepeat_ = Repeat(e, "number-columns-repeated", sheet::kMaxColumns);
        // A cell a merge covers is shown once, by the cell that covers it.
        if (n == "covered-table-cell") {
          column_ += cellRepeat_;
          return XmlAction::Skip;
        }
        inCell_ = true;
        cellDepth_ = 0;
        paragraphs_ = 0;
        text_.clear();
        valueType_ = e.attributes.Get(":office:1.0", "value-type");
        value_.clear();
        if (valueType_ == "date") value_ = e.attributes.Get(":office:1.0", "date-value");
        else if (valueType_ == "time") value_ = e.attributes.Get(":office:1.0", "time-value");
        else if (valueType_ == "boolean") value_ = e.attributes.Get(":office:1.0", "boolean-value");
        else if (valueType_ == "string") value_ = e.attributes.Get(":office:1.0", "string-value");
        else value_ = e.attributes.Get(":office:1.0", "value");
        return XmlAction::Enter;
      }
      if (n == "table-rows" || n == "table-row-group" || n == "table-header-rows") return XmlAction::Enter;
      return XmlAction::Skip;  // columns, shapes, named ranges, scenarios
    }
    if (IsOffice(e.ns)) {
      if (n == "document-content" || n == "body" || n == "spreadsheet") return XmlAction::Enter;
      return XmlAction::Skip;  // styles, scripts, forms, annotations
    }
    return XmlAction::Skip;
  }

  void End(std::string_view ns, std::string_view local) override {
    if (inCell_) {
      if (cellDepth_ > 0) {
        --cellDepth_;
        if (IsText(ns) && (local == "p" || local == "h")) {
          ++paragraphs_;
          inParagraph_ = false;
        }
        return;
      }
      inCell_ = false;
      EndCell();
      return;
    }
    if (!IsTable(ns)) return;
    if (local == "table-row") {
      EndRow();
    } else if (local == "table" && inTable_) {
      inTable_ = false;
      writer_.EndSheet();
    }
  }

  void Text(std::string_view utf8) override {
    if (inCell_ && inParagraph_) Put(utf8);
  }

  bool Full() const { return full_; }

  // Ends what a parse that stopped early left open, so the cells read
  // before the point of damage are written.
  void Finish() {
    if (inCell_) {
      inCell_ = false;
      EndCell();
    }
    EndRow();
  }

 private:
  XmlAction CellContent(const XmlElement& e) {
    const std::string_view n = e.local;
    if (IsText(e.ns)) {
      if (n == "p" || n == "h") {
        if (paragraphs_ > 0) text_.push_back('\n');
        inParagraph_ = true;
      } else if (n == "s") {
        const unsigned count = unsigned(std::clamp<long>(AttributeNumber(e.attributes.Get(":text:1.0", "c"), 1), 1,
                                                         kMaxSpaceRun));
        Put(std::string(count, ' '));
        return XmlAction::Skip;
      } else if (n == "tab") {
        Put("\t");
        return XmlAction::Skip;
      } else if (n == "line-break") {
        Put("\n");
        return XmlAction::Skip;
      } else if (n == "note" || n == "tracked-changes") {
        return XmlAction::Skip;
      }
      ++cellDepth_;
      return XmlAction::Enter;
    }
    return XmlAction::Skip;  // annotations, frames, shapes
  }

  // Cell text, kept to the bound of a cell (in UTF-8 bytes, at most four
  // per character) however many pieces, spaces or tabs make it.
  void Put(std::string_view utf8) {
    const size_t room = sheet::kMaxCellChars * 4 - std::min(text_.size(), sheet::kMaxCellChars * 4);
    size_t keep = std::min(room, utf8.size());
    // Cut at a character's start, never inside its bytes.
    if (keep < utf8.size())
      while (keep > 0 && (uint8_t(utf8[keep]) & 0xC0) == 0x80) --keep;
    text_.append(utf8.substr(0, keep));
  }

  void EndCell() {
    inParagraph_ = false;
    std::u16string shown = Utf8ToUtf16(text_);
    // A cell without a paragraph (as some producers write them) shows its value.
    if (paragraphs_ == 0 && shown.empty() && !value_.empty()) {
      if (valueType_ == "float" || valueType_ == "percentage" || valueType_ == "currency") {
        char* end = nullptr;
        const double v = std::strtod(value_.c_str(), &end);
        shown = end && *end == '\0' ? sheet::FormatGeneral(v) : Utf8ToUtf16(value_);
      } else if (valueType_ == "boolean") {
        shown = value_ == "true" ? u"TRUE" : u"FALSE";
      } else {
        shown = Utf8ToUtf16(value_);
      }
    }
    if (!shown.empty()) {
      for (uint64_t k = 0; k < cellRepeat_ && column_ + k < sheet::kMaxColumns; ++k)
        rowCells_.push_back({uint32_t(column_ + k), shown});
    }
    column_ += cellRepeat_;
  }

  void EndRow() {
    if (!rowCells_.empty() && !full_) {
      // Rows repeated with content are shown each time; empty ones only move on.
      for (uint64_t k = 0; k < rowRepeat_ && row_ + k < sheet::kMaxRows && !full_; ++k)
        for (const auto& [column, text] : rowCells_)
          if (!writer_.Add(uint32_t(row_ + k), column, text)) {
            full_ = true;
            break;
          }
    }
    rowCells_.clear();
    row_ += rowRepeat_;
  }

  SheetWriter& writer_;
  std::vector<std::pair<uint32_t, std::u16string>> rowCells_;
  std::string text_;
  std::string valueType_;
  std::string value_;
  // 64-bit: a million repeats of a million rows must not wrap to row 0.
  uint64_t row_ = 0, column_ = 0;
  uint32_t rowRepeat_ = 1, cellRepeat_ = 1;
  size_t sheets_ = 0;
  int cellDepth_ = 0;
  int paragraphs_ = 0;
  bool inTable_ = false, inCell_ = false, inParagraph_ = false;
  bool full_ = false;
};

}  // namespace

FilterBase* CreateOdsFilter() { return new WholeFileFilter<ExtractOds, kMaxDocumentBytes>(); }
QM_REGISTER_FILTER(u"ods", CreateOdsFilter);

HRESULT ExtractOds(std::string_view bytes, ChunkSink& sink) {
  ZipPackage package;
  if (const HRESULT hr = OpenDocumentPackage(bytes, package); FAILED(hr)) return hr;
  if (OdfContentEncrypted(package)) return FILTER_E_PASSWORD;
  if (!package.Has("content.xml")) return FILTER_E_UNKNOWNFORMAT;
  EmitOdfMetadata(package, sink, "table-count", "sheets");
  SheetWriter writer(sink);
  SpreadsheetReader reader(writer);
  const XmlResult result = ParsePart(package, "content.xml", reader);
  reader.Finish();
  writer.EndSheet();
  if (reader.Full() || writer.Full()) return E_OUTOFMEMORY;
  return XmlResultCode(result);
}
