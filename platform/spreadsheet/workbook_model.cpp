/*
 * Holds a workbook's in-memory model: cells with text or an integer, worksheets that find cells by
 * row and column, and the workbook's font and format tables that cells point into by index. Cell
 * text is capped at kMaxCellTextChars without splitting a surrogate pair, and SetText8 records
 * whether every code unit fits in one byte. RegisterFont and CellFormatIndex first return an equal
 * existing entry and only then append. When a table is full they fall back to index 0 or
 * Cell::kDefaultFormat. Font indices skip 4, and FontAt reverses that mapping.
 */
#include "platform/spreadsheet/spreadsheet.h"

namespace spreadsheet {
namespace {
// The constructor fills these font records first, so the first registered font is record 4, which
// FontIndexOfRecord turns into index 5.
constexpr size_t kDefaultFontCount = 4;
// Indices 0 to 14 are style entries and index 15 is the first cell format. CellFormatIndex never
// matches a style entry, so it never hands out an index below 15.
constexpr size_t kStyleFormatCount = 15;

// The result is a view into the caller's text, so it must not outlive that text.
std::u16string_view CutText(std::u16string_view text) {
  if (text.size() <= kMaxCellTextChars) return text;
  size_t n = kMaxCellTextChars;
  // Never leave half a surrogate pair behind.
  if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return text.substr(0, n);
}
}  // namespace

void Cell::SetText16(std::u16string_view text) {
  text = CutText(text);
  // Text that is empty after cutting makes the cell Empty rather than a Text cell holding an empty
  // string.
  if (text.empty()) {
    kind_ = CellKind::Empty;
    text_.clear();
    return;
  }
  kind_ = CellKind::Text;
  // Cleared here so that only SetText8 can set it, after this call.
  compressed_ = false;
  text_.assign(text);
}

void Cell::TakeText16(std::u16string&& text) {
  // The text is cut in place to CutText's length, so the moved-in buffer is reused. An empty
  // result is still moved into text_.
  if (text.size() > kMaxCellTextChars) text.resize(CutText(text).size());
  kind_ = text.empty() ? CellKind::Empty : CellKind::Text;
  compressed_ = false;
  text_ = std::move(text);
}

void Cell::SetText8(std::u16string_view text) {
  SetText16(text);
  if (kind_ != CellKind::Text) return;
  // Stays true only if every code unit is at most 0xFF. For example, u"café" stays compressed, but
  // u"€5" does not because U+20AC is above 0xFF.
  compressed_ = true;
  for (char16_t c : text_) {
    if (c > 0xFF) {
      compressed_ = false;
      break;
    }
  }
}

void Cell::SetInteger(int32_t value) {
  kind_ = CellKind::Number;
  number_ = value;
  // GetText already returns nullopt once kind_ is Number; clearing here also releases the earlier
  // text's storage.
  text_.clear();
}

std::optional<std::u16string> Cell::GetText() const {
  if (kind_ != CellKind::Text) return std::nullopt;
  return text_;
}

Cell* Worksheet::CellAt(int row, int column) {
  if (row < 0 || row > kMaxRow || column < 0 || column > kMaxColumn) return nullptr;
  // The key puts the row above the low 8 bits: row 3, column 2 gives 3<<8|2 = 770. operator[]
  // creates an empty cell if none exists, unlike Find.
  return &cells_[uint32_t(row) << 8 | uint32_t(column)];
}

// Never inserts, so looking up an unset cell adds nothing to cells_.
const Cell* Worksheet::Find(int row, int column) const {
  if (row < 0 || row > kMaxRow || column < 0 || column > kMaxColumn) return nullptr;
  const auto it = cells_.find(uint32_t(row) << 8 | uint32_t(column));
  return it == cells_.end() ? nullptr : &it->second;
}

Workbook::Workbook() {
  fonts_.assign(kDefaultFontCount, Font{});
  // The first kStyleFormatCount entries are marked as styles and one plain cell format follows at
  // index 15.
  formats_.assign(kStyleFormatCount, FormatEntry{CellFormat{}, true});
  formats_.push_back(FormatEntry{CellFormat{}, false});
  sheets_.push_back(std::make_unique<Worksheet>(u"Sheet1"));
}
Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

Worksheet* Workbook::FirstWorksheet() { return sheets_.empty() ? nullptr : sheets_.front().get(); }

// Font index 4 was never written by Excel's ancestors and stays unused, so
// the fifth FONT record has index 5.
static uint16_t FontIndexOfRecord(size_t record) { return uint16_t(record < 4 ? record : record + 1); }

// The name is truncated before comparing, so two fonts whose names differ only past
// kMaxFontNameChars count as equal. When the table is full the result is 0.
uint16_t Workbook::RegisterFont(const Font& font) {
  Font wanted = font;
  if (wanted.name.size() > kMaxFontNameChars) wanted.name.resize(kMaxFontNameChars);
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i] == wanted) return FontIndexOfRecord(i);
  }
  if (fonts_.size() >= kMaxFonts) return 0;
  fonts_.push_back(std::move(wanted));
  return FontIndexOfRecord(fonts_.size() - 1);
}

uint16_t Workbook::CellFormatIndex(const CellFormat& format) {
  for (size_t i = 0; i < formats_.size(); ++i) {
    // In a new workbook a default CellFormat matches the entry at index 15 and returns 15 without
    // growing the table.
    if (!formats_[i].isStyle && formats_[i].format == format) return uint16_t(i);
  }
  if (formats_.size() >= kMaxFormats) return Cell::kDefaultFormat;
  formats_.push_back(FormatEntry{format, false});
  return uint16_t(formats_.size() - 1);
}

const Font* Workbook::FontAt(uint16_t index) const {
  // Index 4 has no record. Indices above 4 sit one past their record, so index 5 reads fonts_[4].
  if (index == 4) return nullptr;
  const size_t record = index < 4 ? index : size_t(index) - 1;
  return record < fonts_.size() ? &fonts_[record] : nullptr;
}

const CellFormat* Workbook::FormatAt(uint16_t index) const {
  return index < formats_.size() ? &formats_[index].format : nullptr;
}

const char* LoadResult::Description() const {
  switch (status) {
    case LoadStatus::Ok: return "no error";
    case LoadStatus::CannotOpen: return "the file cannot be opened for reading and writing";
    case LoadStatus::Locked: return "the file is locked by another program";
    case LoadStatus::TooLarge: return "the file is too large";
    case LoadStatus::NotCompoundFile: return "not a compound file";
    case LoadStatus::NoWorkbookStream: return "the compound file holds no Workbook stream";
    case LoadStatus::NotBiff8: return "not an Excel 97-2003 (BIFF8) workbook";
    case LoadStatus::Encrypted: return "the workbook is encrypted";
    case LoadStatus::Damaged: return "the workbook is damaged";
    case LoadStatus::OutOfMemory: return "there is not enough memory to read the workbook";
  }
  return "unknown status";
}

}  // namespace spreadsheet
