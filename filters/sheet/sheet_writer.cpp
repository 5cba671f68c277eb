#include "filters/sheet/sheet_writer.h"

#include <algorithm>

namespace sheet {

void SheetWriter::BeginSheet(std::u16string_view name) {
  EndSheet();
  std::u16string line(name.substr(0, kMaxCellChars));
  std::replace_if(line.begin(), line.end(), [](char16_t c) { return c == u'\r' || c == u'\n' || c == u'\t'; }, u' ');
  sink_.Chunk(CHUNK_EOP, line);
  open_ = true;
}

bool SheetWriter::Add(uint32_t row, uint32_t column, std::u16string_view text) {
  if (Full()) return false;
  if (text.empty() || row >= kMaxRows || column >= kMaxColumns) return true;
  if (totalCells_ >= kMaxWorkbookCells || totalChars_ + std::min(text.size(), kMaxCellChars) > kMaxWorkbookChars) {
    full_ = true;
    return false;
  }
  if (text.size() > kMaxCellChars) {
    size_t cut = kMaxCellChars;
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;  // keep a surrogate pair whole
    text = text.substr(0, cut);
  }
  Cell cell{row, column, uint32_t(cells_.size()), std::u16string()};
  cell.text.reserve(text.size());
  // A CR LF pair is one break.
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    cell.text.push_back(c == u'\r' || c == u'\n' || c == u'\t' ? u' ' : c);
  }
  totalChars_ += cell.text.size();
  ++totalCells_;
  cells_.push_back(std::move(cell));
  return true;
}

void SheetWriter::EndSheet() {
  if (!open_) return;
  open_ = false;
  std::sort(cells_.begin(), cells_.end(), [](const Cell& a, const Cell& b) {
    if (a.row != b.row) return a.row < b.row;
    if (a.column != b.column) return a.column < b.column;
    return a.order < b.order;
  });
  std::u16string line;
  uint32_t lastRow = 0;
  bool anyRow = false;
  // A full sink takes no more: the rows after it are not built.
  for (size_t i = 0; i < cells_.size() && !sink_.Full();) {
    const uint32_t row = cells_[i].row;
    // Rows above the first with text are empty lines too: the sheet shows them.
    const uint32_t gap = anyRow ? row - lastRow - 1 : row;
    for (uint32_t k = 0; k < std::min(gap, kMaxBlankLines); ++k) sink_.Chunk(CHUNK_EOP, {});
    line.clear();
    uint32_t column = 0;
    for (; i < cells_.size() && cells_[i].row == row; ++i) {
      // Of several cells at one place the last one added counts.
      if (i + 1 < cells_.size() && cells_[i + 1].row == row && cells_[i + 1].column == cells_[i].column) continue;
      line.append(cells_[i].column - column, u'\t');
      column = cells_[i].column;
      line.append(cells_[i].text);
    }
    sink_.Chunk(CHUNK_EOP, line);
    lastRow = row;
    anyRow = true;
  }
  cells_.clear();
  cells_.shrink_to_fit();
}

}  // namespace sheet
