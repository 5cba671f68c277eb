// BIFF workbooks built in memory for tests, laid out as Excel writes them: a
// globals substream (BOF, code page, date system, number formats, the
// default cell formats, one BOUNDSHEET per sheet, the shared string table
// with its CONTINUE records, EOF), then one substream per sheet, all in the
// "Workbook" stream (BIFF8) or the "Book" stream (BIFF5) of a compound file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace biff_test {

constexpr uint16_t kBiff8 = 0x0600;
constexpr uint16_t kBiff5 = 0x0500;

std::string Record(uint16_t id, const std::string& body);
std::string U16(uint16_t v);
std::string U32(uint32_t v);
std::string F64(double v);
// BIFF8 XLUnicodeString with a 16-bit count: 8-bit when every character fits.
std::string Unicode16(const std::u16string& text);

// Cell records of a sheet.
std::string LabelSst(uint16_t row, uint16_t column, uint32_t index, uint16_t xf = 15);
std::string Label8(uint16_t row, uint16_t column, const std::u16string& text, uint16_t xf = 15);  // BIFF8
std::string Label5(uint16_t row, uint16_t column, const std::string& bytes, uint16_t xf = 15);    // BIFF5
std::string Number(uint16_t row, uint16_t column, double value, uint16_t xf = 15);
std::string Rk(uint16_t row, uint16_t column, uint32_t rk, uint16_t xf = 15);
std::string MulRk(uint16_t row, uint16_t first, const std::vector<uint32_t>& rks, uint16_t xf = 15);
std::string BoolErr(uint16_t row, uint16_t column, uint8_t value, bool isError);
// A formula cell with a cached number, or (type 0..3: string, boolean,
// error, empty string) a special result; a string result's STRING record
// must follow.
std::string FormulaNumber(uint16_t row, uint16_t column, double value, uint16_t xf = 15);
std::string FormulaSpecial(uint16_t row, uint16_t column, uint8_t type, uint8_t value);
std::string StringResult(const std::u16string& text);

struct Sheet {
  std::u16string name;
  std::string records;  // cell records between the sheet's BOF and EOF
  uint8_t type = 0;     // BOUNDSHEET type: 0 worksheet, 2 chart
};

struct Book {
  uint16_t version = kBiff8;
  uint16_t codePage = 1200;
  bool date1904 = false;
  std::vector<std::pair<uint16_t, std::u16string>> formats;  // FORMAT records
  std::vector<uint16_t> cellFormats;  // number format of each XF after the 16 defaults (XF 16, 17, ...)
  std::vector<std::u16string> sharedStrings;
  // The SST's first record is cut after this many body bytes, the rest going
  // into CONTINUE records of that size (0: one record).
  size_t sstSplit = 0;
  std::string extraGlobals;  // raw records after the BOF (FILEPASS, ...)
  std::vector<Sheet> sheets;
};

std::string BuildStream(const Book& book);
// The stream in a compound file, under the name its version uses.
std::string BuildXls(const Book& book);

}  // namespace biff_test
