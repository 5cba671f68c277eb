// Sheets as text, the same for every workbook format: each sheet starts with
// a line holding its name, then one line per row with its cells separated by
// TAB. Trailing empty cells and rows are never written, so a sheet that
// claims a million empty rows costs nothing. A filter adds the cells it
// reads, in any order, with the text each shows; the sheet is written when
// it ends.
//
// Besides the text it says what the text is: each sheet a Sheet section with
// its number and name, its rows a table of cells. The name line and the
// TABs between cells are layout only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filters/core/chunk_filter.h"
#include "platform/winapi/hresult.h"

namespace sheet {

// Cells with text held from one workbook, all sheets together.
constexpr size_t kMaxWorkbookCells = size_t(2) << 20;
// Characters of cell text taken from one workbook.
constexpr size_t kMaxWorkbookChars = size_t(64) << 20;
// Characters kept of one cell (a workbook's own limit on a cell).
constexpr size_t kMaxCellChars = 32767;
// The grid of the largest workbooks: cells beyond it are passed over.
constexpr uint32_t kMaxRows = 1u << 20;
constexpr uint32_t kMaxColumns = 1u << 14;
// Blank lines written for a run of empty rows between two rows with text;
// a longer run is shown shorter.
constexpr uint32_t kMaxBlankLines = 1024;
// Sheets read from one workbook.
constexpr size_t kMaxSheets = 4096;
// Strings of a workbook's shared string table kept, and their characters
// together.
constexpr size_t kMaxSharedStrings = size_t(4) << 20;
constexpr size_t kMaxSharedStringChars = size_t(64) << 20;
// Empty cells said one by one before a cell with text further right; a
// longer run of them is said as one empty cell spanning the run, so that a
// lone cell in a far column costs no more than a few.
constexpr uint32_t kMaxEmptyCellsSaid = 256;

class SheetWriter {
 public:
  explicit SheetWriter(ChunkSink& sink) : sink_(sink) {}

  // Ends the sheet before, if one is open, and starts this one.
  void BeginSheet(std::u16string_view name);
  // A cell's shown text. Empty text adds nothing; line breaks and tabs in
  // it become spaces, so a row stays one line. A later cell at the same
  // place replaces an earlier one. False once a bound is reached: the cell
  // is not kept, and neither is any after it.
  bool Add(uint32_t row, uint32_t column, std::u16string_view text);
  // Writes the open sheet's lines and ends its section.
  void EndSheet();
  // A bound was reached: the text is cut there.
  bool Full() const { return full_ || sink_.Full(); }

 private:
  struct Cell {
    uint32_t row;
    uint32_t column;
    uint32_t order;
    std::u16string text;
  };
  // Empty cells standing for `count` columns without text.
  void EmptyCells(uint32_t count);
  ChunkSink& sink_;
  std::vector<Cell> cells_;
  bool open_ = false;
  bool full_ = false;
  int64_t sheets_ = 0;
  size_t totalCells_ = 0;
  size_t totalChars_ = 0;
};

}  // namespace sheet
