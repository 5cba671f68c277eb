/*
 * These tests cover the workbook model and its files. They check the default sheet, font and
 * format, that registered fonts and formats are reused, the grid bounds, and how cell text is
 * stored in 8-bit or 16-bit form and cut at the length limit. The RoundTrip fixture builds one
 * sheet in SetUp. ExpectSame then checks what comes back through SaveToPath and LoadFromPath, and
 * xlrd_check reads the same file independently. Other tests check that failed saves and loads
 * leave the file or workbook unchanged and report a named status, and that files from other
 * programs are read.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/compound/compound_file.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "tests/platform/spreadsheet/test_files.h"
#include "tests/support/xlrd_check.h"

using namespace spreadsheet;

namespace {

// Only the weight changes. The name and height stay at the defaults checked in the first test.
Font BoldArial() {
  Font f;
  f.weight = 700;
  return f;
}

TEST(Workbook, NewWorkbookHasOneEmptySheetAndTheDefaults) {
  Workbook book;
  ASSERT_EQ(book.Worksheets().size(), 1u);
  EXPECT_EQ(book.FirstWorksheet()->Name(), u"Sheet1");
  EXPECT_TRUE(book.FirstWorksheet()->Cells().empty());
  ASSERT_NE(book.FontAt(0), nullptr);
  EXPECT_EQ(*book.FontAt(0), Font{});
  EXPECT_EQ(book.FontAt(0)->name, u"Arial");
  EXPECT_EQ(book.FontAt(0)->height, 200);
  EXPECT_EQ(book.FontAt(0)->weight, 400);
  // The ternary passes whether FormatAt returns nullptr for the default format or returns a
  // default CellFormat.
  EXPECT_EQ(book.FormatAt(Cell::kDefaultFormat) ? *book.FormatAt(Cell::kDefaultFormat) : CellFormat{}, CellFormat{});
}

TEST(Workbook, FontsAndFormatsAreRegisteredOnce) {
  Workbook book;
  // Registering returns the index of an equal font that is already present, so index 0 comes back.
  EXPECT_EQ(book.RegisterFont(Font{}), 0) << "the default font is already there";
  const uint16_t bold = book.RegisterFont(BoldArial());
  // FontAt(4) is nullptr, so the first new font gets index 5.
  EXPECT_EQ(bold, 5) << "font index 4 is never used";
  EXPECT_EQ(book.RegisterFont(BoldArial()), bold);
  EXPECT_EQ(book.FontAt(4), nullptr);
  EXPECT_EQ(book.FontAt(bold)->weight, 700);

  EXPECT_EQ(book.CellFormatIndex(CellFormat{}), Cell::kDefaultFormat);
  CellFormat header;
  header.fontIndex = bold;
  const uint16_t xf = book.CellFormatIndex(header);
  // The first new cell format gets index 16, because indexes 0 to 15 are already taken.
  EXPECT_EQ(xf, 16);
  EXPECT_EQ(book.CellFormatIndex(header), xf);
  header.wrap = true;
  // Changing any one field makes a different format, so a new index, 17, is given out.
  EXPECT_EQ(book.CellFormatIndex(header), 17);
}

TEST(Workbook, CellsExistOnlyInsideTheGrid) {
  Workbook book;
  Worksheet& sheet = *book.FirstWorksheet();
  // The corner cell is inside the grid. Each case in the loop is one step outside it on a single
  // axis.
  EXPECT_NE(sheet.CellAt(kMaxRow, kMaxColumn), nullptr);
  for (auto [row, column] : {std::pair{-1, 0}, {0, -1}, {kMaxRow + 1, 0}, {0, kMaxColumn + 1}}) {
    EXPECT_EQ(sheet.CellAt(row, column), nullptr) << row << "," << column;
  }
  // Repeated lookups return the same pointer, so they never create a second cell.
  EXPECT_EQ(sheet.CellAt(3, 4), sheet.CellAt(3, 4)) << "the same cell twice";
}

TEST(Workbook, CellValues) {
  Cell cell;
  EXPECT_EQ(cell.GetText(), std::nullopt);
  cell.SetText16(u"abc");
  EXPECT_EQ(cell.GetText(), u"abc");
  // Empty text turns the cell into an Empty cell rather than one holding an empty string.
  cell.SetText16(u"");
  EXPECT_EQ(cell.Kind(), CellKind::Empty);
  EXPECT_EQ(cell.GetText(), std::nullopt);
  // SetText8 keeps the 8-bit form when every character fits in a byte. The next text does not fit,
  // so it is kept as 16-bit.
  cell.SetText8(u"Caf\u00e9");
  EXPECT_TRUE(cell.IsCompressed());
  cell.SetText8(u"\u65e5\u672c");
  EXPECT_FALSE(cell.IsCompressed()) << "kept whole as 16-bit rather than losing characters";
  EXPECT_EQ(cell.GetText(), u"\u65e5\u672c");
  cell.SetInteger(7);
  EXPECT_EQ(cell.GetText(), std::nullopt) << "a number cell has no text";

  // A text too long for a cell is cut, never inside a surrogate pair.
  std::u16string longText(kMaxCellTextChars - 1, u'a');
  // The emoji's surrogate pair sits at positions kMaxCellTextChars − 1 and kMaxCellTextChars.
  // Cutting at the limit would leave a lone high surrogate, so the text is cut to
  // kMaxCellTextChars − 1 and the emoji and "tail" are dropped.
  longText += u"\U0001F600tail";
  cell.SetText16(longText);
  EXPECT_EQ(cell.GetText()->size(), kMaxCellTextChars - 1);
  // TakeText16 takes the string by rvalue and applies the same cut.
  cell.TakeText16(std::u16string(longText));
  EXPECT_EQ(cell.GetText()->size(), kMaxCellTextChars - 1);
  // After the cut only 'a' remains, yet TakeText16 keeps the 16-bit form.
  EXPECT_FALSE(cell.IsCompressed());
  cell.TakeText16(u"");
  EXPECT_EQ(cell.Kind(), CellKind::Empty);
}

// Cells of every kind survive a save and a load, including texts long enough
// to run through several CONTINUE records in either width, and enough
// strings of varied length that string headers meet every record boundary.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    Worksheet& sheet = *book.FirstWorksheet();
    CellFormat bold;
    // The bold format is put on A1, B1 and C1. C1 has no value, so only the format can survive for
    // it.
    bold.fontIndex = book.RegisterFont(BoldArial());
    boldFormat = book.CellFormatIndex(bold);
    sheet.CellAt(0, 0)->SetText8(u"ID");
    sheet.CellAt(0, 0)->SetFormat(boldFormat);
    sheet.CellAt(0, 1)->SetText16(u"Source File");
    sheet.CellAt(0, 1)->SetFormat(boldFormat);
    sheet.CellAt(0, 2)->SetFormat(boldFormat);  // formatted but empty
    sheet.CellAt(0, 3)->SetText16(u"/d\u00f6cs/\u65e5\u672c/\U0001F600 x\\y.doc");
    // The same text appears in three cells, two in 16-bit form and one in 8-bit form. Shared
    // strings must not mix up the widths when the file is read back.
    sheet.CellAt(0, 4)->SetText16(u"Source File");  // shared with B1
    sheet.CellAt(0, 5)->SetText8(u"Source File");  // same text, other width
    // The values are the edges of a signed 30-bit range, (1 << 29) − 1 and −(1 << 29), one past
    // each edge, and the 32-bit extremes. This range is what a value shifted left by two bits
    // keeps.
    for (int32_t v : {0, 1, -1, (1 << 29) - 1, -(1 << 29), 1 << 29, -(1 << 29) - 1, INT32_MAX, INT32_MIN}) {
      numbers.push_back(v);
    }
    for (size_t i = 0; i < numbers.size(); ++i) sheet.CellAt(1, int(i))->SetInteger(numbers[i]);
    // That is 40000 bytes of 16-bit text and 30000 bytes of 8-bit text.
    wideLong.assign(20000, u'\u0416');
    narrowLong.assign(30000, u'n');
    sheet.CellAt(2, 0)->SetText16(wideLong);
    sheet.CellAt(2, 1)->SetText8(narrowLong);
    // The length is 1 + (i × 37) % 90 letters plus a digit. For i = 3 that gives 22 'd's, then
    // '3', then é, 24 characters in all. Texts with the CJK character cannot stay 8-bit. Rows 10
    // to 709 are filled.
    for (int i = 0; i < 700; ++i) {
      std::u16string text(size_t(1 + (i * 37) % 90), char16_t(u'a' + i % 26));
      text += char16_t(u'0' + i % 10);
      if (i % 3 == 0) text += u'\u00e9';
      if (i % 5 == 0) text += u'\u4e2d';
      sheet.CellAt(10 + i, 1)->SetText16(text);
      sheet.CellAt(10 + i, 2)->SetText8(text);
      varied.push_back(text);
    }
  }

  void ExpectSame(Workbook& loaded) {
    Worksheet* sheet = loaded.FirstWorksheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Name(), u"Sheet1");
    EXPECT_EQ(sheet->CellAt(0, 0)->GetText(), u"ID");
    // The 8-bit form saved for "ID" must still be 8-bit after loading.
    EXPECT_TRUE(sheet->CellAt(0, 0)->IsCompressed());
    EXPECT_EQ(sheet->CellAt(0, 1)->GetText(), u"Source File");
    EXPECT_EQ(sheet->CellAt(0, 4)->GetText(), u"Source File");
    EXPECT_EQ(sheet->CellAt(0, 5)->GetText(), u"Source File");
    EXPECT_EQ(sheet->CellAt(0, 3)->GetText(), u"/d\u00f6cs/\u65e5\u672c/\U0001F600 x\\y.doc");
    // The check goes from format index to CellFormat to fontIndex to Font. That includes C1, which
    // has only a format.
    for (int c : {0, 1, 2}) {
      ASSERT_NE(loaded.FormatAt(sheet->CellAt(0, c)->Format()), nullptr);
      const Font* font = loaded.FontAt(loaded.FormatAt(sheet->CellAt(0, c)->Format())->fontIndex);
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(*font, BoldArial()) << "column " << c;
    }
    EXPECT_EQ(sheet->CellAt(0, 2)->Kind(), CellKind::Empty);
    EXPECT_EQ(sheet->CellAt(0, 3)->Format(), Cell::kDefaultFormat);
    for (size_t i = 0; i < numbers.size(); ++i) {
      const Cell* cell = sheet->CellAt(1, int(i));
      EXPECT_EQ(cell->Kind(), CellKind::Number);
      // Number() returns a double, which holds every int32 exactly, so exact comparison is right
      // here.
      EXPECT_EQ(cell->Number(), numbers[i]) << i;
    }
    EXPECT_EQ(sheet->CellAt(2, 0)->GetText(), wideLong);
    EXPECT_EQ(sheet->CellAt(2, 1)->GetText(), narrowLong);
    for (size_t i = 0; i < varied.size(); ++i) {
      // ASSERT stops at the first mismatch instead of reporting all 700 rows.
      ASSERT_EQ(sheet->CellAt(10 + int(i), 1)->GetText(), varied[i]) << i;
      ASSERT_EQ(sheet->CellAt(10 + int(i), 2)->GetText(), varied[i]) << i;
    }
  }

  Workbook book;
  uint16_t boldFormat = 0;
  std::vector<int32_t> numbers;
  std::u16string wideLong, narrowLong;
  std::vector<std::u16string> varied;
  TempDir dir{"sheet"};
};

TEST_F(RoundTrip, ThroughTheFile) {
  // The file name has a non-ASCII letter and a space, so the path must be handled in full.
  const std::u16string path = dir.Path("r\u00f6und trip.xls");
  ASSERT_EQ(book.SaveToPath(path), SaveStatus::Ok);
  Workbook loaded;
  const LoadResult result = loaded.LoadFromPath(path);
  ASSERT_TRUE(result) << result.Description() << " at " << result.offset;
  ExpectSame(loaded);
}

TEST_F(RoundTrip, XlrdReadsEveryCell) {
  // Unavailable returns the reason the check cannot run. An empty string means it can run.
  if (const std::string why = xlrd_check::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string path = dir.Native("continued.xls");
  ASSERT_EQ(book.SaveToPath(PathFromNative(path)), SaveStatus::Ok);
  using C = xlrd_check::Cell;
  std::vector<C> cells;
  for (const auto& [key, cell] : book.FirstWorksheet()->Cells()) {
    C c;
    // Each key holds the row above the low 8 bits and the column in those 8 bits. Key 515 gives
    // row 2, column 3.
    c.row = int(key >> 8);
    c.column = int(key & 0xFF);
    // Only text, number and empty cells occur in this sheet, so every other kind is mapped to
    // Empty.
    c.kind = cell.Kind() == CellKind::Text ? C::Text : cell.Kind() == CellKind::Number ? C::Number : C::Empty;
    c.text = cell.Text();
    c.number = cell.Number();
    c.bold = cell.Format() == boldFormat;
    cells.push_back(c);
  }
  // 710 counts rows 0 to 709. numbers.size() is 9, the widest row.
  EXPECT_EQ(xlrd_check::Check(path, "Sheet1", 710, int(numbers.size()), cells), "");
}

TEST(WorkbookFile, TheLastCellOfTheGridRoundTrips) {
  TempDir dir{"sheet"};
  Workbook book;
  book.FirstWorksheet()->CellAt(kMaxRow, kMaxColumn)->SetText16(u"corner");
  ASSERT_EQ(book.SaveToPath(dir.Path("corner.xls")), SaveStatus::Ok);
  Workbook loaded;
  ASSERT_TRUE(loaded.LoadFromPath(dir.Path("corner.xls")));
  // Only the one cell that was set is stored after loading.
  EXPECT_EQ(loaded.FirstWorksheet()->Cells().size(), 1u);
  EXPECT_EQ(loaded.FirstWorksheet()->CellAt(kMaxRow, kMaxColumn)->GetText(), u"corner");
}

TEST(WorkbookFile, SaveReplacesAFileAndLeavesNoTemporaryBehind) {
  TempDir dir{"sheet"};
  Spit(dir.Native("out.xls"), "old content");
  Workbook book;
  book.FirstWorksheet()->CellAt(0, 0)->SetText16(u"new");
  ASSERT_EQ(book.SaveToPath(dir.Path("out.xls")), SaveStatus::Ok);
  Workbook loaded;
  ASSERT_TRUE(loaded.LoadFromPath(dir.Path("out.xls")));
  EXPECT_EQ(loaded.FirstWorksheet()->CellAt(0, 0)->GetText(), u"new");
  // The directory holds a single entry after the save, so no temporary file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // The Workbook stream is padded out of the compound file's mini stream.
  EXPECT_GE(Slurp(dir.Native("out.xls")).size(), 4096u + 512u);
}

TEST(WorkbookFile, SaveFailuresLeaveTheOldFile) {
  TempDir dir{"sheet"};
  Workbook book;
  // A parent folder that does not exist gives CannotWrite.
  EXPECT_EQ(book.SaveToPath(dir.Path("missing/dir/out.xls")), SaveStatus::CannotWrite);
  std::filesystem::create_directory(dir.Native("a directory"));
  EXPECT_EQ(book.SaveToPath(dir.Path("a directory")), SaveStatus::CannotWrite);
  // A directory at the target path is refused and left as a directory.
  EXPECT_TRUE(std::filesystem::is_directory(dir.Native("a directory")));

  Spit(dir.Native("held.xls"), "held by another program");
  {
    HeldLock lock(dir.Native("held.xls"));
    // While the lock is held, the save reports Locked and the old content stays.
    EXPECT_EQ(book.SaveToPath(dir.Path("held.xls")), SaveStatus::Locked);
  }
  EXPECT_EQ(Slurp(dir.Native("held.xls")), "held by another program");
  // The two entries are "a directory" and held.xls, so the failed saves left no temporary file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Writes a compound file holding one stream of the given name.
void WriteOneStreamFile(const std::string& path, const char* streamName, const std::string& bytes) {
  const NamedStream stream{streamName, bytes};
  std::string file;
  // This is a span of one stream.
  ASSERT_EQ(WriteCompoundFile({&stream, 1}, file), WriteStatus::Ok);
  Spit(path, file);
}

TEST(WorkbookFile, FilesThatAreNotOurWorkbooksAreRefusedWithTheirReason) {
  TempDir dir{"sheet"};
  Spit(dir.Native("empty.xls"), "");
  Spit(dir.Native("text.xls"), "ID;Source File;Target File\r\n");
  std::string header(512, '\0');  // a compound file's signature and nothing after it
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  Spit(dir.Native("cut.xls"), header);
  std::filesystem::create_directory(dir.Native("folder.xls"));
  Workbook good;
  ASSERT_EQ(good.SaveToPath(dir.Path("good.xls")), SaveStatus::Ok);
  // The same valid BIFF bytes are stored under other stream names. Under "Contents" no workbook
  // stream is found. Under "Book" the stream is read and refused as not BIFF8.
  const std::string stream = good.WorkbookStream();
  WriteOneStreamFile(dir.Native("other.xls"), "Contents", stream);
  WriteOneStreamFile(dir.Native("biff5.xls"), "Book", stream);
  WriteOneStreamFile(dir.Native("noise.xls"), "Workbook", std::string(5000, '\x5A'));

  const struct {
    const char* name;
    LoadStatus status;
  } cases[] = {
      {"missing.xls", LoadStatus::CannotOpen},
      {"folder.xls", LoadStatus::CannotOpen},
      {"empty.xls", LoadStatus::NotCompoundFile},
      {"text.xls", LoadStatus::NotCompoundFile},
      {"cut.xls", LoadStatus::NotCompoundFile},
      {"other.xls", LoadStatus::NoWorkbookStream},
      {"biff5.xls", LoadStatus::NotBiff8},
      {"noise.xls", LoadStatus::NotBiff8},
  };
  for (const auto& c : cases) {
    Workbook book;
    // Each case seeds "kept" in A1. A failed load must leave it in place.
    book.FirstWorksheet()->CellAt(0, 0)->SetText16(u"kept");
    const LoadResult result = book.LoadFromPath(dir.Path(c.name));
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.Description();
    EXPECT_EQ(book.FirstWorksheet()->CellAt(0, 0)->GetText(), u"kept") << c.name << ": a failed load changes nothing";
  }

  // A valid file that is locked is refused as Locked.
  HeldLock lock(dir.Native("good.xls"));
  Workbook book;
  EXPECT_EQ(book.LoadFromPath(dir.Path("good.xls")).status, LoadStatus::Locked);
}

// Flipping any byte of a whole file gives a workbook or a refusal, never a
// crash; each outcome is a named status.
TEST(WorkbookFile, CorruptedBytesNeverCrash) {
  TempDir dir{"sheet"};
  Workbook book;
  book.FirstWorksheet()->CellAt(0, 0)->SetText16(u"header");
  book.FirstWorksheet()->CellAt(1, 0)->SetInteger(12);
  const std::string path = dir.Native("a.xls");
  ASSERT_EQ(book.SaveToPath(PathFromNative(path)), SaveStatus::Ok);
  const std::string original = Slurp(path);
  int refused = 0;
  // Every fifth byte is flipped with 0xA5, one byte per file.
  for (size_t at = 0; at < original.size(); at += 5) {
    std::string bytes = original;
    bytes[at] = char(bytes[at] ^ 0xA5);
    // A new file each time: rewriting one file in place makes ext4 flush it.
    const std::string changed = dir.Native("changed" + std::to_string(at) + ".xls");
    Spit(changed, bytes);
    Workbook loaded;
    const LoadResult result = loaded.LoadFromPath(PathFromNative(changed));
    // Each file is removed right away, so only a few files are ever in the directory.
    std::filesystem::remove(changed);
    if (!result) ++refused;
    // Description must return a real name for every status, never its fallback text.
    EXPECT_NE(std::string(result.Description()), "unknown status");
  }
  // At least one flip must be refused, which shows that the flips reach data the loader checks.
  EXPECT_GT(refused, 0);
}

TEST(WorkbookFile, ReadsAWorkbookWrittenByGnumeric) {
  Workbook book;
  const LoadResult result =
      book.LoadFromPath(PathFromNative(QM_SOURCE_DIR "/tests/fixtures/spreadsheet/gnumeric_two_sheets.xls"));
  ASSERT_TRUE(result) << result.Description() << " at " << result.offset;
  ASSERT_EQ(book.Worksheets().size(), 2u);
  EXPECT_EQ(book.Worksheets()[1]->Name(), u"Other");
  EXPECT_EQ(book.Worksheets()[1]->CellAt(0, 0)->GetText(), u"on the second sheet");
  Worksheet& sheet = *book.FirstWorksheet();
  EXPECT_EQ(sheet.Name(), u"Data");

  const char16_t* headers[] = {u"Name", u"Count", u"Ratio", u"Flag", u"Note"};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(sheet.CellAt(0, c)->GetText(), headers[c]);
    const CellFormat* format = book.FormatAt(sheet.CellAt(0, c)->Format());
    ASSERT_NE(format, nullptr);
    ASSERT_NE(book.FontAt(format->fontIndex), nullptr);
    EXPECT_EQ(book.FontAt(format->fontIndex)->weight, 700);
    EXPECT_EQ(book.FontAt(format->fontIndex)->name, u"Arial");
  }
  EXPECT_EQ(sheet.CellAt(2, 0)->GetText(), u"Caf\u00e9 cr\u00e8me");
  EXPECT_EQ(sheet.CellAt(2, 4)->GetText(), u"\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8");
  EXPECT_EQ(sheet.CellAt(4, 0)->GetText(), u"a, quoted \"text\"");
  const struct {
    int row, column;
    CellKind kind;
    double value;
  } values[] = {
      {1, 1, CellKind::Number, 1},         {1, 2, CellKind::Number, 0.5},  {1, 3, CellKind::Boolean, 1},
      {2, 1, CellKind::Number, 42},        {2, 2, CellKind::Number, -3.25}, {2, 3, CellKind::Boolean, 0},
      {3, 1, CellKind::Number, 123456789}, {3, 2, CellKind::Number, 1e100}, {3, 3, CellKind::Error, 7},
      {4, 1, CellKind::Number, -7},
  };
  for (const auto& v : values) {
    const Cell* cell = sheet.CellAt(v.row, v.column);
    EXPECT_EQ(cell->Kind(), v.kind) << v.row << "," << v.column;
    // Booleans read as 1 or 0 and errors as their code, here 7, so exact comparison holds.
    EXPECT_EQ(cell->Number(), v.value) << v.row << "," << v.column;
    EXPECT_EQ(cell->GetText(), std::nullopt) << "numbers, booleans and errors have no text";
  }
  // Cell A4 has no text.
  EXPECT_EQ(sheet.CellAt(3, 0)->GetText(), std::nullopt);
}

TEST(WorkbookFile, ReadsAWorkbookWrittenByLibreOffice) {
  Workbook book;
  const LoadResult result = book.LoadFromPath(PathFromNative(QM_SOURCE_DIR "/tests/fixtures/spreadsheet/lo_cells.xls"));
  ASSERT_TRUE(result) << result.Description() << " at " << result.offset;
  Worksheet& sheet = *book.FirstWorksheet();
  EXPECT_EQ(sheet.Name(), u"lo_cells");
  const char16_t* texts[][2] = {{u"Name", u"D"}, {u"plain ascii", nullptr}, {u"Caf\u00e9 cr\u00e8me", u"\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8"},
                                {nullptr, u"after blanks"}, {u"a, quoted \"text\"", u"last"}};
  for (int r = 0; r < 5; ++r) {
    // A null entry in the table means the cell must have no text.
    EXPECT_EQ(sheet.CellAt(r, 0)->GetText(), texts[r][0] ? std::optional<std::u16string>(texts[r][0]) : std::nullopt) << r;
    EXPECT_EQ(sheet.CellAt(r, 4)->GetText(), texts[r][1] ? std::optional<std::u16string>(texts[r][1]) : std::nullopt) << r;
  }
  const double numbers[][3] = {{1, 2, 3}, {0.5, -3.25, 0}, {0, 0, 0}, {10, 20, 30}};
  for (int r = 1; r < 5; ++r) {
    for (int c = 1; c <= 3; ++c) {
      // This cell is the boolean and is checked after the loop.
      if (r == 2 && c == 3) continue;
      const Cell* cell = sheet.CellAt(r, c);
      // Row 3 holds no text in these columns, so the zeros in that row of the table are never
      // used.
      if (r == 3) {
        EXPECT_EQ(cell->GetText(), std::nullopt);
        continue;
      }
      EXPECT_EQ(cell->Kind(), CellKind::Number) << r << "," << c;
      EXPECT_DOUBLE_EQ(cell->Number(), numbers[r - 1][c - 1]) << r << "," << c;
    }
  }
  EXPECT_EQ(sheet.CellAt(2, 3)->Kind(), CellKind::Boolean);
  EXPECT_EQ(sheet.CellAt(2, 3)->GetText(), std::nullopt);
}

}  // namespace
