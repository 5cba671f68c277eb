/*
 * Tests how the conversion results list is exported: SaveResultList asks a FakeResultList for a
 * save path, reads rows through ResultRowCount and ResultItemText, writes an .xls file (or CSV
 * when the name ends in .csv) and reports left-out rows through ShowMessage. Most tests reload the
 * written file with Workbook to check header formatting, numbering and cell texts, and one also
 * checks it with xlrd when that is available. Each test gets a fresh fixture and so its own
 * temporary directory, which lets FilesInDir count only what the export wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/spreadsheet/spreadsheet.h"
#include "program/workbook/workbook.h"
#include "tests/platform/spreadsheet/test_files.h"
#include "tests/support/xlrd_check.h"

using namespace spreadsheet;

namespace {

// The main dialog's side of the export: a scripted save dialog, a results
// list whose rows are made on demand, and the message boxes shown.
class FakeResultList : public ResultListPort {
 public:
  // What ChooseSavePath hands back; left unset, or set to an empty string, the export writes
  // nothing, as CancelWritesNothing checks.
  std::optional<std::u16string> chosen;
  std::vector<ResultRow> rows;
  int generatedRows = -1;  // when set, rows are made up on demand
  std::u16string title, filter;
  std::vector<std::u16string> messages;
  // The largest row index passed to ResultItemText, so tests can show that rows past the sheet
  // limit are never asked for; stays -1 when no row is read.
  int highestRowRead = -1;

  // Records the dialog's title and filter so a test can check their wording.
  std::optional<std::u16string> ChooseSavePath(std::u16string_view t, std::u16string_view f) override {
    title = t;
    filter = f;
    return chosen;
  }
  int ResultRowCount() override { return generatedRows >= 0 ? generatedRows : int(rows.size()); }
  // Columns 1 to 3 map to a row's source, outcome and reason; any other column gives a text that
  // would show up in the sheet if the export asked for it, and rows.at throws on a row past the
  // list.
  std::u16string ResultItemText(int row, int column) override {
    highestRowRead = std::max(highestRowRead, row);
    if (generatedRows >= 0) return Generated(row, column);
    if (column == 1) return rows.at(size_t(row)).source;
    if (column == 2) return rows.at(size_t(row)).outcome;
    if (column == 3) return rows.at(size_t(row)).reason;
    return u"column " + std::u16string(1, char16_t(u'0' + column)) + u" is not exported";
  }
  void ShowMessage(std::u16string_view text) override { messages.emplace_back(text); }

  // Spells out the row's digits as UTF-16, so row 29999 gives u"/src/document 29999.doc" for
  // column 1 and u"/out/document 29999.txt" for column 2, while column 3 is always u"Converted".
  static std::u16string Generated(int row, int column) {
    std::u16string n;
    for (char c : std::to_string(row)) n.push_back(char16_t(c));
    if (column == 3) return u"Converted";
    return column == 1 ? u"/src/document " + n + u".doc" : u"/out/document " + n + u".txt";
  }
};

class ResultExport : public ::testing::Test {
 protected:
  TempDir dir{"sheet"};
  FakeResultList list;

  // The sheet of the file at `name`, loaded by our reader.
  Workbook Load(const std::string& name) {
    Workbook book;
    const LoadResult result = book.LoadFromPath(dir.Path(name));
    // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void; on failure the book is still returned.
    EXPECT_TRUE(result) << name << ": " << result.Description();
    return book;
  }
  // Counts only the entries directly inside the temporary directory, without descending into
  // subdirectories.
  size_t FilesInDir() { return size_t(std::distance(std::filesystem::directory_iterator(dir.path()), {})); }

  // Row 0 must hold the four header texts as 8-bit strings, each with a format that is the default
  // except for its font, and that font must be the default except for weight 700.
  void ExpectHeader(Workbook& book) {
    Worksheet& sheet = *book.FirstWorksheet();
    const char16_t* headers[] = {u"ID", u"Source File", u"Target File", u"Reason"};
    for (int c = 0; c < 4; ++c) {
      const Cell* cell = sheet.Find(0, c);
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->GetText(), headers[c]);
      EXPECT_TRUE(cell->IsCompressed()) << "header texts are 8-bit strings";
      const CellFormat* format = book.FormatAt(cell->Format());
      ASSERT_NE(format, nullptr);
      // Only fontIndex is copied from the real format, so any other field that differs from
      // CellFormat's default fails the comparison.
      CellFormat expected;
      expected.fontIndex = format->fontIndex;
      EXPECT_EQ(*format, expected);
      Font bold;
      bold.weight = 700;
      EXPECT_EQ(*book.FontAt(format->fontIndex), bold);
    }
  }
};

// The table shows the rule: only the final extension counts, case-insensitively, and only .xls or
// .csv is kept; so "list.xlsx" becomes "list.xlsx.xls", and "/x.xls/list" gains .xls because the
// directory's suffix does not count.
TEST_F(ResultExport, AsksForAnExcelFileAndAppendsTheExtensionWhenMissing) {
  list.chosen = PathFromNative(dir.Native("results"));
  SaveResultList(list);
  EXPECT_EQ(list.title, u"Save Excel File");
  EXPECT_EQ(list.filter, u"Excel Files (*.xls)|*.xls|CSV Files (*.csv)|*.csv|");
  EXPECT_TRUE(PathExists(dir.Path("results.xls")));

  const struct {
    const char16_t* chosen;
    const char16_t* written;
  } names[] = {
      {u"/x/list", u"/x/list.xls"},           {u"/x/list.xls", u"/x/list.xls"},
      {u"/x/LIST.XLS", u"/x/LIST.XLS"},       {u"/x/list.Xls", u"/x/list.Xls"},
      {u"/x/list.xlsx", u"/x/list.xlsx.xls"}, {u"/x/list.xls.bak", u"/x/list.xls.bak.xls"},
      {u"/x.xls/list", u"/x.xls/list.xls"},   {u"/x/r\u00e9sum\u00e9", u"/x/r\u00e9sum\u00e9.xls"},
      {u"/x/list.csv", u"/x/list.csv"},       {u"/x/list.CSV", u"/x/list.CSV"},
  };
  // ExportPathFor is called directly, with no dialog and no file written.
  for (const auto& n : names) EXPECT_EQ(ExportPathFor(n.chosen), n.written);
}

TEST_F(ResultExport, ChoosingAnExistingXlsFileReplacesIt) {
  Spit(dir.Native("results.xls"), "an older export");
  list.chosen = PathFromNative(dir.Native("results.xls"));
  list.rows = {{u"/a.doc", u"/a.txt"}};
  SaveResultList(list);
  // One file left means the old file was overwritten in place rather than a second name being
  // made.
  EXPECT_EQ(FilesInDir(), 1u) << "results.xls itself, no results.xls.xls";
  Workbook book = Load("results.xls");
  EXPECT_EQ(book.FirstWorksheet()->CellAt(1, 1)->GetText(), u"/a.doc");
}

TEST_F(ResultExport, CancelWritesNothing) {
  list.rows = {{u"/a.doc", u"/a.txt"}};
  SaveResultList(list);
  list.chosen = u"";
  SaveResultList(list);
  EXPECT_EQ(FilesInDir(), 0u);
  EXPECT_TRUE(list.messages.empty());
}

// With no rows the sheet has just the four header cells, on a single sheet named Sheet1.
TEST_F(ResultExport, AnEmptyListGivesTheHeaderAlone) {
  list.chosen = PathFromNative(dir.Native("empty"));
  SaveResultList(list);
  Workbook book = Load("empty.xls");
  ExpectHeader(book);
  EXPECT_EQ(book.FirstWorksheet()->Cells().size(), 4u);
  EXPECT_EQ(book.Worksheets().size(), 1u);
  EXPECT_EQ(book.FirstWorksheet()->Name(), u"Sheet1");
}

// Non-Latin text, a failure row, and a 5000-character name whose outcome and reason are empty, to
// check long 16-bit strings and empty cells.
const std::vector<ResultRow> kThreeRows = {
    {u"/src/r\u00e9sum\u00e9 \u65e5\u672c.doc", u"/out/r\u00e9sum\u00e9 \u65e5\u672c.txt", u"Converted"},
    {u"/src/broken.pdf", u"Failure", u"Damaged: no text could be read from the document"},
    {u"/src/" + std::u16string(5000, u'\u0416') + u".docx", u"", u""},
};

TEST_F(ResultExport, RowsAreNumberedAndKeepTheirTexts) {
  list.chosen = PathFromNative(dir.Native("three"));
  list.rows = kThreeRows;
  SaveResultList(list);
  Workbook book = Load("three.xls");
  ExpectHeader(book);
  Worksheet& sheet = *book.FirstWorksheet();
  for (int k = 1; k <= 3; ++k) {
    const Cell* id = sheet.Find(k, 0);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->Kind(), CellKind::Number);
    // The ID column holds k as a number cell, the row's 1-based place in the list.
    EXPECT_EQ(id->Number(), k);
    EXPECT_EQ(sheet.Find(k, 1)->GetText(), kThreeRows[size_t(k - 1)].source);
    EXPECT_FALSE(sheet.Find(k, 1)->IsCompressed()) << "row texts are 16-bit strings";
    for (int c = 0; c < 4; ++c) {
      if (const Cell* cell = sheet.Find(k, c)) {
        // Row cells use the default format, unlike the bold header.
        EXPECT_EQ(cell->Format(), Cell::kDefaultFormat);
      }
    }
  }
  EXPECT_EQ(sheet.Find(2, 2)->GetText(), u"Failure");
  EXPECT_EQ(sheet.Find(1, 2)->GetText(), kThreeRows[0].outcome);
  EXPECT_EQ(sheet.Find(3, 2), nullptr) << "an empty outcome leaves its cell empty";
  EXPECT_EQ(sheet.Find(2, 3)->GetText(), u"Damaged: no text could be read from the document");
  // Four header cells, then 4 + 4 + 2 for the rows, because the third row's empty outcome and
  // reason write no cells.
  EXPECT_EQ(sheet.Cells().size(), 4u + 10u);
  EXPECT_TRUE(list.messages.empty());
}

TEST_F(ResultExport, XlrdReadsTheExport) {
  // The test is skipped, with the reason given, when xlrd cannot be run.
  if (const std::string why = xlrd_check::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(WriteResultWorkbook(dir.Path("three.xls"), kThreeRows));
  using C = xlrd_check::Cell;
  std::vector<C> cells = {{0, 0, C::Text, u"ID", 0, true},
                          {0, 1, C::Text, u"Source File", 0, true},
                          {0, 2, C::Text, u"Target File", 0, true},
                          {0, 3, C::Text, u"Reason", 0, true}};
  for (int k = 1; k <= 3; ++k) {
    cells.push_back({k, 0, C::Number, u"", double(k), false});
    cells.push_back({k, 1, C::Text, kThreeRows[size_t(k - 1)].source, 0, false});
    // An empty text is expected as an empty cell rather than an empty string.
    cells.push_back({k, 2, kThreeRows[size_t(k - 1)].outcome.empty() ? C::Empty : C::Text,
                     kThreeRows[size_t(k - 1)].outcome, 0, std::nullopt});
    cells.push_back({k, 3, kThreeRows[size_t(k - 1)].reason.empty() ? C::Empty : C::Text,
                     kThreeRows[size_t(k - 1)].reason, 0, std::nullopt});
  }
  EXPECT_EQ(xlrd_check::Check(dir.Native("three.xls"), "Sheet1", 4, 4, cells), "");
}

// A sheet ends at row index 65535: the first 65,535 rows fit below the header
// and the user is told how many were left out.
TEST_F(ResultExport, RowsBeyondTheSheetAreLeftOutAndCounted) {
  // The sheet holds 65535 rows below the header, so 65536 rows leave 1 out and 65540 leave 5 out.
  const struct {
    int rows;
    const char16_t* message;
  } cases[] = {
      {65535, nullptr},
      {65536, u"1 row was left out."},
      {65540, u"5 rows were left out."},
  };
  for (const auto& c : cases) {
    // A fresh list on each pass resets messages and highestRowRead; big.xls is overwritten each
    // time, so the checks after the loop see the 65540-row case.
    list = FakeResultList();
    list.chosen = PathFromNative(dir.Native("big"));
    list.generatedRows = c.rows;
    SaveResultList(list);
    EXPECT_LT(list.highestRowRead, 65535) << "rows that do not fit are not read";
    if (c.message) {
      ASSERT_EQ(list.messages.size(), 1u) << c.rows;
      EXPECT_NE(list.messages[0].find(c.message), std::u16string::npos) << c.rows;
      EXPECT_NE(list.messages[0].find(u"65535"), std::u16string::npos);
    } else {
      EXPECT_TRUE(list.messages.empty()) << c.rows;
    }
  }
  Workbook book = Load("big.xls");
  Worksheet& sheet = *book.FirstWorksheet();
  // Every generated row has all three texts, so each written row adds four cells to the four
  // header cells.
  EXPECT_EQ(sheet.Cells().size(), 4u + 4u * 65535u);
  EXPECT_EQ(sheet.Find(65535, 0)->Number(), 65535);
  // Sheet row 65535 holds list row 65534, because the header takes sheet row 0.
  EXPECT_EQ(sheet.Find(65535, 1)->GetText(), FakeResultList::Generated(65534, 1));
  EXPECT_EQ(sheet.Find(65535, 2)->GetText(), FakeResultList::Generated(65534, 2));
  EXPECT_EQ(sheet.Find(30000, 1)->GetText(), FakeResultList::Generated(29999, 1));
}

// A name ending in .csv saves the list as CSV: every row (no sheet limit),
// fields quoted where they must be, names keeping their bytes.
TEST_F(ResultExport, ACsvNameSavesTheListAsCsv) {
  list.chosen = PathFromNative(dir.Native("list.csv"));
  // The second source holds a raw 0xE9 byte and a newline, and the expected CSV keeps that byte
  // unchanged.
  list.rows = {{u"/src/a, \"b\".doc", u"/out/a, \"b\".txt", u"Converted"},
               {PathFromNative("/src/caf\xE9\nline.pdf"), u"Failure", u"Password-protected: the document is encrypted"}};
  SaveResultList(list);
  // Fields containing a comma, quote or newline are quoted with their quotes doubled, other fields
  // stay bare, and every line ends in CRLF.
  EXPECT_EQ(Slurp(dir.Native("list.csv")),
            "ID,Source File,Target File,Reason\r\n"
            "1,\"/src/a, \"\"b\"\".doc\",\"/out/a, \"\"b\"\".txt\",Converted\r\n"
            "2,\"/src/caf\xE9\nline.pdf\",Failure,Password-protected: the document is encrypted\r\n");
  list = FakeResultList();
  list.chosen = PathFromNative(dir.Native("big.csv"));
  // 70000 rows is past the sheet limit, yet CSV reads every row (up to index 69999) and shows no
  // message.
  list.generatedRows = 70000;
  SaveResultList(list);
  EXPECT_EQ(list.highestRowRead, 69999);
  EXPECT_TRUE(list.messages.empty());
}

TEST_F(ResultExport, AFileThatCannotBeWrittenIsSkippedQuietly) {
  // The directory does not exist, so nothing is written, and no left-out count is shown even
  // though 70000 rows exceed the sheet.
  list.chosen = PathFromNative(dir.Native("no such directory/list"));
  list.generatedRows = 70000;
  SaveResultList(list);
  EXPECT_TRUE(list.messages.empty()) << "nothing was saved, so nothing to say about left-out rows";
  EXPECT_EQ(FilesInDir(), 0u);
}

}  // namespace
