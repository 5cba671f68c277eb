// The bold cell format of the settings keys and of the export's header row.
#pragma once
#include <cstdint>

#include "platform/spreadsheet/spreadsheet.h"

inline uint16_t AddHeaderFormat(spreadsheet::Workbook& book) {
  spreadsheet::Font bold;  // Arial 10, automatic colour
  bold.weight = 700;
  spreadsheet::CellFormat format;  // General, bottom aligned, no borders, no fill
  format.fontIndex = book.RegisterFont(bold);
  return book.CellFormatIndex(format);
}
