/*
 * Turns a cell's format index into display text: the index picks a format id, the id picks a
 * custom or built-in code, and each id's parsed NumberFormat is built once and cached, with null
 * standing for General.
 */
#include "filters/sheet/cell_formats.h"

namespace sheet {

namespace {

// Setting bit 0x20 lowers ASCII capitals, so "GENERAL" matches.
bool IsGeneral(std::u16string_view code) {
  constexpr std::u16string_view kGeneral = u"general";
  if (code.size() != kGeneral.size()) return false;
  for (size_t i = 0; i < code.size(); ++i)
    if ((code[i] | 0x20) != kGeneral[i]) return false;
  return true;
}

}  // namespace

void CellFormats::AddCode(uint32_t id, std::u16string code) {
  // At the cap, further codes are dropped, even ones replacing an id already held.
  if (codes_.size() < kMaxCellFormats) codes_[id] = std::move(code);
}

void CellFormats::AddCellFormat(uint32_t formatId) {
  if (cellFormats_.size() < kMaxCellFormats) cellFormats_.push_back(formatId);
}

std::u16string CellFormats::Show(uint32_t cellFormat, double value, DateSystem dates) {
  // An index past the recorded cell formats falls back to format id 0.
  const NumberFormat* format = Parsed(cellFormat < cellFormats_.size() ? cellFormats_[cellFormat] : 0);
  return format ? format->Format(value, dates) : FormatGeneral(value);
}

const NumberFormat* CellFormats::Parsed(uint32_t formatId) {
  if (auto found = parsed_.find(formatId); found != parsed_.end()) return found->second.get();
  std::u16string_view code;
  if (auto custom = codes_.find(formatId); custom != codes_.end()) code = custom->second;
  else code = BuiltInFormatCode(formatId);
  std::unique_ptr<NumberFormat> format;
  // General (any case) is the common format; it needs no parsed form.
  if (!code.empty() && !IsGeneral(code)) format = std::make_unique<NumberFormat>(code);
  // Null results are cached too, so General ids are looked up once.
  return parsed_.emplace(formatId, std::move(format)).first->second.get();
}

}  // namespace sheet
