/*
 * Checks the XLS filter end to end on workbooks that biff_test builds in memory. Each case
 * compares the HRESULT and the text that Extract returns, running ExtractXls on a compound file or
 * ExtractBiffStream on a bare stream. The expected text puts each worksheet's name on its own
 * line, then one line per row up to the last row with a cell, with cells separated by tabs and
 * shown as their number formats display them. The cases cover cell kinds, sheet order, shared
 * strings cut by CONTINUE records, BIFF5 code pages, encryption, truncation, and records built to
 * loop or nest.
 */
#include "filters/xls/biff_cells.h"

#include <gtest/gtest.h>

#include "filters/sheet/sheet_writer.h"
#include "platform/compound/compound_file.h"
#include "tests/filters/xls/biff_builder.h"
#include "tests/filters/zipxml/package_builder.h"

namespace {

using namespace biff_test;

// RK numbers: an integer in the upper 30 bits (flag 2), optionally /100 (flag 1).
constexpr uint32_t RkInt(int32_t v, bool hundredths = false) { return (uint32_t(v) << 2) | 2u | (hundredths ? 1u : 0u); }

// One BIFF8 sheet named Sheet1 holding the given records, with the Book defaults for everything
// else.
Book OneSheet(std::string records) {
  Book book;
  book.sheets = {{u"Sheet1", std::move(records)}};
  return book;
}

TEST(XlsFilterTest, CellsAsShown) {
  struct Case {
    const char* what;
    Book book;
    const char* text;
  };
  // LabelSst names an index into sharedStrings, so A1, which points at index 1, shows "second"
  // ahead of B1's "first".
  Book shared = OneSheet(LabelSst(0, 0, 1) + LabelSst(0, 1, 0));
  shared.sharedStrings = {u"first", u"second"};
  // The cells use XF 16 to 20, which map in order to the five cellFormats entries; the RK value
  // 4939, that is 1234 in hundredths, shows as 12.34.
  Book formats = OneSheet(Number(0, 0, 39304, 16) + Number(0, 1, 1234.5, 17) + Number(0, 2, 0.256, 18) +
                          Rk(0, 3, RkInt(1234, true), 19) + Number(0, 4, 1.5, 20));
  formats.formats = {{164, u"d-mmm-yy"}, {165, u"#,##0.00"}};
  formats.cellFormats = {164, 165, 9, 2, 12};  // custom date and number, then built-in percent, 0.00, fraction
  // With the 1904 date system, the serial 35064 in format 14 comes out as 1/1/2000.
  Book dates1904 = OneSheet(Number(0, 0, 35064, 16));
  dates1904.date1904 = true;
  dates1904.cellFormats = {14};
  // The MulRk at row 2, column 1 gives two empty lines for rows 0 and 1 and a leading tab for
  // column 0. In the formula row, type 0 takes its text from the StringResult that follows, and
  // type 3 is an empty string in the last column, so no tab follows #REF!.
  const Case cases[] = {
      {"shared strings by index", shared, "Sheet1\nsecond\tfirst"},
      {"inline label, numbers in General", OneSheet(Label8(0, 0, u"label") + Number(0, 1, -1.05) + Rk(0, 2, RkInt(42)) +
                                                    Rk(0, 3, RkInt(1234, true))),
       "Sheet1\nlabel\t-1.05\t42\t12.34"},
      {"a run of RK cells", OneSheet(MulRk(2, 1, {RkInt(1), RkInt(2), RkInt(3)})), "Sheet1\n\n\n\t1\t2\t3"},
      {"booleans and errors", OneSheet(BoolErr(0, 0, 1, false) + BoolErr(0, 1, 0, false) + BoolErr(0, 2, 0x07, true) +
                                       BoolErr(0, 3, 0x2A, true)),
       "Sheet1\nTRUE\tFALSE\t#DIV/0!\t#N/A"},
      {"formulas by their cached values",
       OneSheet(FormulaNumber(0, 0, 13) + FormulaSpecial(0, 1, 0, 0) + StringResult(u"text result") +
                FormulaSpecial(0, 2, 1, 1) + FormulaSpecial(0, 3, 2, 0x17) + FormulaSpecial(0, 4, 3, 0)),
       "Sheet1\n13\ttext result\tTRUE\t#REF!"},
      {"number formats of the cells' formats", formats, "Sheet1\n10-Aug-07\t1,234.50\t26%\t12.34\t1 1/2"},
      {"the 1904 date system", dates1904, "Sheet1\n1/1/2000"},
      {"cells in any order; empty rows inside kept, trailing empties never written",
       OneSheet(Label8(3, 2, u"c") + Label8(0, 0, u"a") + Label8(0, 5, u"") + Label8(1, 1, u"b")),
       "Sheet1\na\n\tb\n\n\t\tc"},
      {"line breaks and tabs in a cell stay in its line", OneSheet(Label8(0, 0, u"two\r\nlines\tand tab") + Label8(0, 1, u"x")),
       "Sheet1\ntwo lines and tab\tx"},
      {"wide characters", OneSheet(Label8(0, 0, u"\u5317\u4eac")), "Sheet1\n\xE5\x8C\x97\xE4\xBA\xAC"},
  };
  for (const Case& c : cases) {
    // Each case goes through BuildXls into a compound file and then through the full ExtractXls
    // path.
    const Extracted out = Extract(ExtractXls, BuildXls(c.book));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

TEST(XlsFilterTest, SheetsInOrderWithChartSheetsLeftOut) {
  Book book;
  book.sheets = {{u"One", Label8(0, 0, u"a")}, {u"Chart", Label8(0, 0, u"series"), 2}, {u"Empty", ""},
                 {u"Two", Label8(1, 0, u"b")}};
  // The chart sheet is left out together with its cell, the sheet with no records still gets its
  // name line, and Two's cell in row 1 leaves row 0 as an empty line.
  const Extracted out = Extract(ExtractXls, BuildXls(book));
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "One\na\nEmpty\nTwo\n\nb");
}

TEST(XlsFilterTest, SharedStringsAcrossContinueRecords) {
  // Strings cut by CONTINUE records, a wide one among them, as Excel splits a
  // table longer than one record.
  Book book = OneSheet(LabelSst(0, 0, 0) + LabelSst(1, 0, 1) + LabelSst(2, 0, 2));
  book.sharedStrings = {std::u16string(300, u'a'), u"\u0416\u0416\u0416 wide " + std::u16string(200, u'w'),
                        u"last"};
  // At this split the 300-character string fills the SST record and two CONTINUE records (89 + 99
  // + 99 characters) and spills 13 into a fourth record, while the string with three wide
  // characters is written wide throughout, so its CONTINUE records restate width 1.
  book.sstSplit = 100;
  const Extracted out = Extract(ExtractXls, BuildXls(book));
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "Sheet1\n" + std::string(300, 'a') + "\n\xD0\x96\xD0\x96\xD0\x96 wide " + std::string(200, 'w') +
                          "\nlast");
}

TEST(XlsFilterTest, Biff5InItsCodePage) {
  Book book = OneSheet(Label5(0, 0, "\xCF\xF0\xE8\xE2\xE5\xF2") + Number(0, 1, 2.5));  // "Привет" in Windows-1251
  // With kBiff5, Label5's byte layout applies and BuildXls names the stream "Book"; the expected
  // text is those bytes read in code page 1251 and written as UTF-8.
  book.version = kBiff5;
  book.codePage = 1251;
  book.sheets[0].name = u"Sheet";
  const Extracted out = Extract(ExtractXls, BuildXls(book));
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "Sheet\n\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\t2.5");
}

TEST(XlsFilterTest, EncryptedWorkbooksNeedAPassword) {
  Book filePass = OneSheet(Label8(0, 0, u"secret"));
  // FILEPASS of RC4 encryption; the records after it are ciphertext.
  filePass.extraGlobals = Record(0x002F, U16(1) + U16(1) + U16(1) + std::string(48, '\x5A'));
  const std::string encryptedPackage(8192, 'x');
  // A compound file that holds only EncryptionInfo and EncryptedPackage streams must also be
  // refused with FILTER_E_PASSWORD and no text.
  const NamedStream ooxml[] = {{"EncryptionInfo", encryptedPackage}, {"EncryptedPackage", encryptedPackage}};
  std::string ooxmlFile;
  ASSERT_EQ(WriteCompoundFile(ooxml, ooxmlFile), WriteStatus::Ok);
  for (const std::string& file : {BuildXls(filePass), ooxmlFile}) {
    const Extracted out = Extract(ExtractXls, file);
    EXPECT_EQ(out.code, FILTER_E_PASSWORD);
    EXPECT_EQ(out.text, "");
  }
}

TEST(XlsFilterTest, DamageKeepsTheSheetsBeforeIt) {
  Book book;
  book.sheets = {{u"Good", Label8(0, 0, u"kept")}, {u"Cut", Label8(0, 0, u"partial") + Label8(1, 0, u"lost")}};
  const std::string stream = BuildStream(book);
  // Cut inside the second sheet's last cell record.
  const Extracted out = Extract(ExtractBiffStream, std::string_view(stream).substr(0, stream.size() - 8));
  EXPECT_EQ(out.code, E_FILE_CORRUPT);
  EXPECT_EQ(out.text, "Good\nkept\nCut\npartial");
  struct Refused {
    const char* what;
    std::string bytes;
    HRESULT code;
  } refused[] = {
      {"no compound file", "plain text, not a workbook", FILTER_E_UNKNOWNFORMAT},
      {"a compound file without a workbook", [] {
         const std::string bytes(4096, '\0');
         // A compound file whose only stream is named WordDocument.
         const NamedStream other[] = {{"WordDocument", bytes}};
         std::string file;
         WriteCompoundFile(other, file);
         return file;
       }(), FILTER_E_UNKNOWNFORMAT},
      {"an older BIFF version", [] {
         // A BOF with version 0x0400, below both kBiff5 and kBiff8, padded to 4096 bytes.
         const std::string stream = Record(0x0809, U16(0x0400) + U16(0x0005) + U32(0)) + std::string(4096, '\0');
         const NamedStream s[] = {{"Workbook", stream}};
         std::string file;
         WriteCompoundFile(s, file);
         return file;
       }(), FILTER_E_UNKNOWNFORMAT},
  };
  for (const Refused& r : refused) EXPECT_EQ(Extract(ExtractXls, r.bytes).code, r.code) << r.what;
}

TEST(XlsFilterTest, HostileRecordsAreBounded) {
  // A sheet offset pointing back into the globals, a sheet listed twice, and
  // substreams nested past the bound: each ends in a code, never a loop.
  Book book = OneSheet(Label8(0, 0, u"a"));
  std::string stream = BuildStream(book);
  std::string selfLoop = stream;
  // find locates the first 0x85 0x00 byte pair, the little-endian id of the sheet entry
  // BuildStream writes, and skipping 4 more bytes passes its record header to reach the offset
  // field.
  const size_t boundSheet = selfLoop.find(std::string("\x85\x00", 2));
  ASSERT_NE(boundSheet, std::string::npos);
  selfLoop.replace(boundSheet + 4, 4, U32(0));  // the sheet "starts" at the globals' BOF
  const Extracted loop = Extract(ExtractBiffStream, selfLoop);
  // The reader still gives the sheet's name, takes no cells from the globals, and returns.
  EXPECT_EQ(loop.text, "Sheet1");
  std::string nested = BuildStream(OneSheet(""));
  std::string deep;
  // Sixty-four BOFs, each opening a nested substream, are inserted ahead of the sheet's closing
  // 4-byte EOF.
  for (int i = 0; i < 64; ++i) deep += Record(0x0809, U16(kBiff8) + U16(0x0020) + U32(0) + U32(0) + U32(0));
  nested.insert(nested.size() - 4, deep);
  EXPECT_EQ(Extract(ExtractBiffStream, nested).code, E_FILE_CORRUPT);
}

}  // namespace
