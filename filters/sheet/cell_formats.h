// The number formats of one workbook's cells, the same for XLS and XLSX: the
// workbook's own format codes by id over the built-in ones, the format id of
// each cell format (XF) in order, and each code parsed once, on first use.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "filters/sheet/number_format.h"

namespace sheet {

// Format codes, and cell formats, kept of one workbook (both are 16-bit
// indexes in BIFF8; XLSX has no limit of its own).
constexpr size_t kMaxCellFormats = 65536;

class CellFormats {
 public:
  // The workbook's code for format `id`; dropped once kMaxCellFormats codes
  // are held.
  void AddCode(uint32_t id, std::u16string code);
  // The next cell format (XF), showing format `formatId`; dropped once
  // kMaxCellFormats are held.
  void AddCellFormat(uint32_t formatId);

  // A number in a cell of cell format `cellFormat` as the cell shows it; a
  // cell format beyond the table shows format 0.
  std::u16string Show(uint32_t cellFormat, double value, DateSystem dates);

 private:
  // The parsed format of `formatId`, or null for General. Parsed formats are
  // never dropped: the ids asked for are those of the cell formats and 0, so
  // there are at most kMaxCellFormats + 1 of them.
  const NumberFormat* Parsed(uint32_t formatId);

  std::map<uint32_t, std::u16string> codes_;
  std::vector<uint32_t> cellFormats_;
  std::unordered_map<uint32_t, std::unique_ptr<NumberFormat>> parsed_;
};

}  // namespace sheet
