#include "filters/sheet/sheet_writer.h"

#include <algorithm>

#include "platform/core/text.h"

namespace sheet {

void SheetWriter::BeginSheet(std::u16string_view name) {
  EndSheet();
  std::u16string line(name.substr(0, kMaxCellChars));
  std::replace_if(line.begin(), line.end(), [](char16_t c) { return c == u'\r' || c == u'\n' || c == u'\t'; }, u' ');
  sink_.BeginSection(stream::SectionKind::Sheet, ++sheets_, Utf16ToUtf8(line));
  sink_.BeginLayout();
  sink_.Chunk(CHUNK_EOP, line);
  sink_.EndLayout();
  open_ = true;
}

void SheetWriter::EmptyCells(uint32_t count) {
  if (count == 0) return;
  const uint32_t single = count <= kMaxEmptyCellsSaid ? count : 0;
  for (uint32_t k = 0; k < single; ++k) {
    sink_.BeginCell();
    sink_.EndBlock(stream::BlockKind::Cell);
  }
  if (single == 0) {
    sink_.BeginCell(int32_t(count));
    sink_.EndBlock(stream::BlockKind::Cell);
  }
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
  using stream::BlockKind;
  if (!cells_.empty()) sink_.BeginBlock(BlockKind::Table);
  uint32_t lastRow = 0;
  bool anyRow = false;
  // A full sink takes no more: the rows after it are not built.
  for (size_t i = 0; i < cells_.size() && !sink_.Full();) {
    const uint32_t row = cells_[i].row;
    // Rows above the first with text are empty lines too: the sheet shows them.
    const uint32_t gap = anyRow ? row - lastRow - 1 : row;
    // The line ends between rows are chunk breaks, which no renderer of
    // structure reads as text; they need no layout mark.
    for (uint32_t k = 0; k < std::min(gap, kMaxBlankLines); ++k) sink_.Chunk(CHUNK_EOP, {});
    sink_.Begin(CHUNK_EOP);
    sink_.BeginBlock(BlockKind::Row);
    uint32_t column = 0;
    for (bool first = true; i < cells_.size() && cells_[i].row == row; ++i) {
      // Of several cells at one place the last one added counts.
      if (i + 1 < cells_.size() && cells_[i + 1].row == row && cells_[i + 1].column == cells_[i].column) continue;
      const uint32_t at = cells_[i].column;
      // The empty cells before this one keep its column; the TABs say the
      // same in the plain text.
      EmptyCells(first ? at : at - column - 1);
      if (at > column) {
        sink_.BeginLayout();
        sink_.Append(std::u16string(at - column, u'\t'));
        sink_.EndLayout();
      }
      column = at;
      sink_.BeginCell();
      sink_.Append(cells_[i].text);
      sink_.EndBlock(BlockKind::Cell);
      first = false;
    }
    sink_.EndBlock(BlockKind::Row);
    lastRow = row;
    anyRow = true;
  }
  if (!cells_.empty()) sink_.EndBlock(BlockKind::Table);
  cells_.clear();
  cells_.shrink_to_fit();
  sink_.EndSection(stream::SectionKind::Sheet);
}

}  // namespace sheet
