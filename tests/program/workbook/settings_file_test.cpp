/*
 * Tests the settings file: a one-sheet workbook with keys in row 1 and values in row 2, made of
 * twenty settings columns, then six window-layout columns, then an output-format column. Every
 * test works on the single global SavedSettings. Put and Take move a Snapshot in and out of it,
 * LoadFrom and SaveTo run the library's load and save on it, and LayoutFrom and SaveLayoutTo
 * handle only its layout. WriteByHand builds files cell by cell, so odd, damaged or older layouts
 * can be read back. The fixture restores the defaults before and after each test, so the global
 * state does not carry from one test to the next.
 */
#include <gtest/gtest.h>

#include "platform/spreadsheet/spreadsheet.h"
#include "platform/core/files.h"
#include "program/engine/paths.h"
#include "program/workbook/workbook.h"
#include "tests/platform/spreadsheet/test_files.h"
#include "tests/support/xlrd_check.h"

using namespace spreadsheet;

namespace {

// Settings keys in column order: three paths, the subdirectory flag, then one flag per document
// type. An index here is the key's column in the file, so IS_PDF at index 9 is column J.
const char16_t* const kKeys[] = {u"SRC_FILE", u"SRC_DIR", u"DEST_DIR", u"IS_SUBDIR", u"IS_DOC",  u"IS_DOCX",
                                 u"IS_HTM",   u"IS_HTML", u"IS_ODT",   u"IS_PDF",    u"IS_PPTX", u"IS_RTF",
                                 u"IS_XLS",   u"IS_XLSX", u"IS_ODS",   u"IS_PPT",    u"IS_ODP",  u"IS_EPUB",
                                 u"IS_EML",   u"IS_MSG"};
// 20. The layout keys start at this column, and the output format sits at kColumns +
// kLayoutColumns, which is 26.
constexpr int kColumns = int(std::size(kKeys));
// After the flags: the window's place, its list's column widths, the source last converted.
const char16_t* const kLayoutKeys[] = {u"WINDOW_X",      u"WINDOW_Y",      u"WINDOW_WIDTH",
                                       u"WINDOW_HEIGHT", u"COLUMN_WIDTHS", u"LAST_SOURCE"};
constexpr int kLayoutColumns = int(std::size(kLayoutKeys));

// Only the settings part of SavedSettings, without layout and format, so the defaulted == compares
// just those fields.
struct Snapshot {
  std::u16string srcFile, srcDir, destDir;
  bool isSubDir;
  TypeFilter types;
  bool operator==(const Snapshot&) const = default;
};

// The dialog's record, as the workbook sees it: values in, values out.
SavedSettings gState;

Snapshot Take() { return {gState.srcFile, gState.srcDir, gState.destDir, gState.isSubDir, gState.typeFilter}; }
// gState is replaced by a record built from the snapshot's five fields, not patched field by
// field.
void Put(const Snapshot& v) { gState = {v.srcFile, v.srcDir, v.destDir, v.isSubDir, v.types}; }
// A read that fails leaves the caller's values as they were.
void LoadFrom(std::u16string_view path) {
  if (const auto read = LoadSettingsFrom(path, gState)) gState = *read;
}
void SaveTo(std::u16string_view path) { SaveSettingsTo(path, gState); }
// The window layout a load from `path` gives the dialog, and a save of one.
WindowLayout LayoutFrom(std::u16string_view path) {
  // Clearing first means a file without layout cells gives an empty WindowLayout instead of
  // whatever an earlier load left behind.
  gState.layout = {};
  LoadFrom(path);
  return gState.layout;
}
void SaveLayoutTo(std::u16string_view path, const WindowLayout& layout) {
  gState.layout = layout;
  SaveTo(path);
  // Resetting afterwards keeps this layout out of later saves in the same test.
  gState.layout = {};
}

// Each test starts from this state. A default TypeFilter ticks every type, which is why a first
// start writes "1" in columns 3 to 19.
const Snapshot kDefaults{u"", u"/home/someone/Documents", u"/home/someone/Documents/Quillmere text", true,
                         TypeFilter{}};

// A settings file written by hand: keys in row 1, `values` in row 2
// (nullopt leaves the cell alone, a number puts a number cell there).
struct Value {
  // Leaving both members empty leaves the cell unwritten. The cases here set at most one of them.
  std::optional<std::u16string> text;
  std::optional<int> number;
};
// Keys and values are placed by column independently, so a values list shorter than keys leaves
// the trailing keys without values, as an older file would. The ASSERT_EQ below ends only this
// helper on failure, and the calling test goes on.
void WriteByHand(const std::u16string& path, const std::vector<std::u16string>& keys, const std::vector<Value>& values) {
  Workbook book;
  Worksheet& sheet = *book.FirstWorksheet();
  for (size_t c = 0; c < keys.size(); ++c) sheet.CellAt(0, int(c))->SetText16(keys[c]);
  for (size_t c = 0; c < values.size(); ++c) {
    if (values[c].text) sheet.CellAt(1, int(c))->SetText16(*values[c].text);
    if (values[c].number) sheet.CellAt(1, int(c))->SetInteger(*values[c].number);
  }
  ASSERT_EQ(book.SaveToPath(path), SaveStatus::Ok);
}

// Only the twenty settings keys, so a file written with them alone has neither layout nor format
// columns.
std::vector<std::u16string> AllKeys() { return {std::begin(kKeys), std::end(kKeys)}; }

// Each test gets a fresh temporary directory. The file at `path` exists only after a save or
// WriteByHand creates it.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { Put(kDefaults); }
  void TearDown() override { Put(kDefaults); }
  TempDir dir{"sheet"};
  std::u16string path = dir.Path("app.dat");
};

// Loading a file that does not exist keeps the defaults and also creates the file holding them,
// with bold 16-bit key cells and value cells in the default format.
TEST_F(SettingsFile, FirstStartWritesTheDefaults) {
  LoadFrom(path);
  EXPECT_EQ(Take(), kDefaults);
  Workbook book;
  ASSERT_TRUE(book.LoadFromPath(path));
  ASSERT_EQ(book.Worksheets().size(), 1u);
  Worksheet& sheet = *book.FirstWorksheet();
  EXPECT_EQ(sheet.Name(), u"Sheet1");
  Font bold;
  bold.weight = 700;
  for (int c = 0; c < kColumns; ++c) {
    const Cell* key = sheet.Find(0, c);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetText(), kKeys[c]);
    EXPECT_FALSE(key->IsCompressed()) << "keys are 16-bit strings";
    ASSERT_NE(book.FormatAt(key->Format()), nullptr);
    CellFormat expected;
    expected.fontIndex = book.FormatAt(key->Format())->fontIndex;
    EXPECT_EQ(*book.FormatAt(key->Format()), expected) << "General, bottom, no borders, no fill";
    EXPECT_EQ(*book.FontAt(expected.fontIndex), bold) << "bold Arial 10, automatic colour";
    EXPECT_EQ(key->Format(), sheet.Find(0, 0)->Format()) << "one format for all keys";
  }
  // The default source file is empty, and an empty path writes no cell at all.
  EXPECT_EQ(sheet.Find(1, 0), nullptr) << "an empty path leaves A2 empty";
  EXPECT_EQ(sheet.Find(1, 1)->GetText(), kDefaults.srcDir);
  EXPECT_EQ(sheet.Find(1, 2)->GetText(), kDefaults.destDir);
  for (int c = 3; c < kColumns; ++c) {
    EXPECT_EQ(sheet.Find(1, c)->GetText(), u"1") << c;
    EXPECT_FALSE(sheet.Find(1, c)->IsCompressed());
    EXPECT_EQ(sheet.Find(1, c)->Format(), Cell::kDefaultFormat);
  }
  for (int c = 0; c < kLayoutColumns; ++c) {
    ASSERT_NE(sheet.Find(0, kColumns + c), nullptr);
    EXPECT_EQ(sheet.Find(0, kColumns + c)->GetText(), kLayoutKeys[c]);
    // The key cells are written even though no layout has been saved yet.
    EXPECT_EQ(sheet.Find(1, kColumns + c), nullptr) << "no window yet: no value";
  }
  const int formatColumn = kColumns + kLayoutColumns;
  EXPECT_EQ(sheet.Find(0, formatColumn)->GetText(), u"OUTPUT_FORMAT");
  EXPECT_EQ(sheet.Find(1, formatColumn)->GetText(), u"text");
  // 2 * 20 - 1 settings cells, because A2 is absent, plus 6 layout keys with no values, plus the 2
  // format cells: 39 + 6 + 2 = 47.
  EXPECT_EQ(sheet.Cells().size(), size_t(2 * kColumns - 1 + kLayoutColumns + 2)) << "no other cell";
}

// The output format is the cell after the layout's; a file without it (any
// file from before it) or with a word we do not know gives plain text.
TEST_F(SettingsFile, TheOutputFormatSurvivesAndOlderFilesGivePlainText) {
  // gState.format is reset to Text before each load, so for Markdown and Json only a load that
  // really set the format can pass.
  for (const OutputFormat format : {OutputFormat::Markdown, OutputFormat::Json, OutputFormat::Text}) {
    gState.format = format;
    SaveTo(path);
    gState.format = OutputFormat::Text;
    LoadFrom(path);
    EXPECT_EQ(gState.format, format);
  }
  std::vector<std::u16string> keys = AllKeys();
  keys.insert(keys.end(), std::begin(kLayoutKeys), std::end(kLayoutKeys));
  keys.push_back(u"OUTPUT_FORMAT");
  std::vector<Value> values{{u"/a.doc"}, {u"/src"}, {u"/out"}};
  for (int c = 3; c < kColumns; ++c) values.push_back({u"1"});
  // An empty cell, a different case, an abbreviation and a trailing space all give Text, even
  // though the state held Json. An unknown word therefore sets Text; it does not keep the old
  // value.
  for (const char16_t* word : {u"", u"Markdown", u"md", u"json "}) {
    gState.format = OutputFormat::Json;
    std::vector<Value> all = values;
    // Empty entries fill the six layout columns, so the word lands in column 26, where the format
    // is read.
    all.resize(size_t(kColumns + kLayoutColumns));
    all.push_back({std::u16string(word)});
    WriteByHand(path, keys, all);
    LoadFrom(path);
    EXPECT_EQ(gState.format, OutputFormat::Text) << "word '" << std::string(word, word + std::char_traits<char16_t>::length(word)) << "'";
  }
  // Twenty keys and twenty values give no format cell at all.
  WriteByHand(path, AllKeys(), values);  // written before the layout cells
  gState.format = OutputFormat::Json;
  LoadFrom(path);
  EXPECT_EQ(gState.format, OutputFormat::Text);
}

TEST_F(SettingsFile, ValuesSurviveASaveAndALoad) {
  // The cases cover non-ASCII text including a character outside the BMP, all-empty paths, spaces
  // and quotes, and varied type flags.
  const Snapshot cases[] = {
      {u"/home/\u00e9l\u00e8ve/R\u00e9sum\u00e9 \u65e5\u672c\U0001F600.docx", u"/srv/d\u00f6cs with spaces",
       u"C:\\out\\", false, TypeFilter{true, false, true, false, true, false, true, false}},
      {u"", u"", u"", true, TypeFilter{false, false, false, false, false, true, false, false}},
      {u" leading and trailing ", u"\"quoted\"", u"/", false, TypeFilter{}},
  };
  for (const Snapshot& saved : cases) {
    Put(saved);
    SaveTo(path);
    // The state is overwritten with different values and an inverted flag between the save and the
    // load, so every field has to come from the file.
    Put({u"other", u"other", u"other", !saved.isSubDir, TypeFilter{}});
    LoadFrom(path);
    // The label narrows each char16_t to a char and serves only to name the failing case.
    EXPECT_EQ(Take(), saved) << std::string(saved.srcDir.begin(), saved.srcDir.end());
  }
}

TEST_F(SettingsFile, UntickingPdfChangesOnlyJ2) {
  LoadFrom(path);
  Snapshot changed = kDefaults;
  changed.types.isPdf = false;
  Put(changed);
  SaveTo(path);
  // The raw row-2 texts, read without going through gState.
  const std::optional<SettingsValues> values = ReadSettingsWorkbook(path);
  ASSERT_TRUE(values);
  // Of columns 3 to 11, only column 9 (IS_PDF, J2) changes to "0".
  for (int c = 3; c < 12; ++c) EXPECT_EQ((*values)[c], c == 9 ? u"0" : u"1") << c;
  Put(kDefaults);
  LoadFrom(path);
  EXPECT_EQ(Take(), changed);
}

// A flag is true only when its text is exactly "1".
TEST_F(SettingsFile, OnlyTheText1IsTrue) {
  // Columns 3 and 4 get the case's value, and the other ten of the twelve cells get "1". A missing
  // cell and a number cell both count as not "1".
  const struct {
    Value value;
    bool flag;
  } cases[] = {
      {{u"1", {}}, true},   {{u"true", {}}, false}, {{u"01", {}}, false}, {{u" 1", {}}, false},
      {{u"1 ", {}}, false}, {{u"0", {}}, false},    {{{}, {}}, false},    {{{}, 1}, false},
  };
  for (const auto& c : cases) {
    std::vector<Value> values(12, Value{u"1", {}});
    values[3] = c.value;  // IS_SUBDIR
    values[4] = c.value;  // IS_DOC
    WriteByHand(path, AllKeys(), values);
    Put(kDefaults);
    LoadFrom(path);
    const Snapshot got = Take();
    const std::string what = c.value.number ? "number 1" : c.value.text ? "'" + std::string(c.value.text->begin(), c.value.text->end()) + "'" : "empty";
    // An empty IS_SUBDIR or IS_DOC cell reads as false, unlike an absent cell for one of the
    // further types, which ticks.
    EXPECT_EQ(got.isSubDir, c.flag) << what;
    EXPECT_EQ(got.types.isDoc, c.flag) << what;
    // IS_DOCX, left at "1", shows that each case changes only its own columns.
    EXPECT_TRUE(got.types.isDocx) << what;
  }
}

TEST_F(SettingsFile, ValuesAreTakenByColumnWhateverTheKeys) {
  std::vector<std::u16string> keys = AllKeys();
  // The keys are swapped but the values are not, so the values are still read by column position.
  std::swap(keys[0], keys[1]);
  std::vector<Value> values(12, Value{u"1", {}});
  values[0] = {u"/a/document.doc", {}};
  values[1] = {u"/b/directory", {}};
  values[2] = {{}, 42};  // a number where a path belongs reads as empty
  WriteByHand(path, keys, values);
  LoadFrom(path);
  const Snapshot got = Take();
  EXPECT_EQ(got.srcFile, u"/a/document.doc");
  EXPECT_EQ(got.srcDir, u"/b/directory");
  EXPECT_EQ(got.destDir, u"");
}

// Each damaged file must leave the held values in place and keep its bytes unchanged.
TEST_F(SettingsFile, AnUnreadableFileKeepsTheStateAndIsNotRewritten) {
  Workbook good;
  ASSERT_EQ(good.SaveToPath(dir.Path("good.xls")), SaveStatus::Ok);
  // The bytes of a valid empty workbook, from which the damaged variants are cut.
  const std::string goodBytes = Slurp(dir.Native("good.xls"));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"0-byte file", ""},
      {"text", "SRC_FILE\tSRC_DIR\n"},
      {"truncated workbook", goodBytes.substr(0, goodBytes.size() / 2)},
      {"workbook with a damaged stream", [&] {
         std::string b = goodBytes;
         const size_t bof = b.find(std::string("\x09\x08\x10\x00", 4));  // the globals' BOF
         // Inside the lambda EXPECT is used, not ASSERT. It records a missing marker and leaves
         // the bytes as they are.
         EXPECT_NE(bof, std::string::npos);
         if (bof != std::string::npos) b.replace(bof, 4, "\x09\x08\xFF\x7F");  // now claims a huge body
         return b;
       }()},
  };
  const Snapshot held{u"held", u"/held", u"/held/out", false, TypeFilter{false, true, false, true, false, true, false, true}};
  for (const auto& c : cases) {
    Spit(dir.Native("app.dat"), c.bytes);
    Put(held);
    LoadFrom(path);
    EXPECT_EQ(Take(), held) << c.what;
    // A missing file is written at a load, but an unreadable one is not.
    EXPECT_EQ(Slurp(dir.Native("app.dat")), c.bytes) << c.what << " must not be rewritten by a start";
  }
  // The next close writes a complete file.
  SaveTo(path);
  // Putting the defaults before the load shows that the held values come from the newly saved
  // file.
  Put(kDefaults);
  LoadFrom(path);
  EXPECT_EQ(Take(), held);
}

TEST_F(SettingsFile, AFileHeldByAnotherProgramIsNeitherReadNorReplaced) {
  Snapshot saved = kDefaults;
  saved.srcFile = u"/saved.doc";
  Put(saved);
  SaveTo(path);
  const std::string before = Slurp(dir.Native("app.dat"));
  // While `lock` exists, the load below keeps the defaults and the save leaves the file's bytes as
  // they were.
  HeldLock lock(dir.Native("app.dat"));
  Put(kDefaults);
  LoadFrom(path);
  EXPECT_EQ(Take(), kDefaults);
  Put(saved);
  SaveTo(path);
  EXPECT_EQ(Slurp(dir.Native("app.dat")), before);
}

TEST_F(SettingsFile, AFileThatCannotBeWrittenIsSkippedQuietly) {
  const std::u16string nowhere = dir.Path("no such directory/app.dat");
  // The parent folder does not exist, so the load neither reads anything nor creates a file, and
  // it reports nothing.
  LoadFrom(nowhere);
  EXPECT_EQ(Take(), kDefaults);
  EXPECT_FALSE(PathExists(nowhere));
}

TEST(SettingsPath, IsAppDatBesideTheProgram) {
  EXPECT_EQ(SettingsPath(), PathFromNative(GetProgramDirectory()) + u"/app.dat");
}

TEST_F(SettingsFile, XlrdReadsTheFile) {
  // Unavailable returns a reason when the check cannot run, and an empty string otherwise.
  if (const std::string why = xlrd_check::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Snapshot saved = kDefaults;
  saved.srcFile = u"/d\u00f6cs/\u65e5\u672c.doc";
  saved.types.isHtm = false;
  saved.types.isEpub = false;
  std::vector<xlrd_check::Cell> cells;
  Put(saved);
  SaveTo(path);
  // Row 1 holds the twenty settings keys and the six layout keys. The layout value cells are
  // empty, so they are not listed.
  for (int c = 0; c < kColumns; ++c) cells.push_back({0, c, xlrd_check::Cell::Text, kKeys[c], 0, true});
  for (int c = 0; c < kLayoutColumns; ++c)
    cells.push_back({0, kColumns + c, xlrd_check::Cell::Text, kLayoutKeys[c], 0, true});
  // Index 6 is IS_HTM and index 17 is IS_EPUB, the two types unticked above.
  const std::u16string values[] = {saved.srcFile, saved.srcDir, saved.destDir, u"1", u"1", u"1", u"0",
                                   u"1",          u"1",         u"1",          u"1", u"1", u"1", u"1",
                                   u"1",          u"1",         u"1",          u"0", u"1", u"1"};
  for (int c = 0; c < kColumns; ++c) cells.push_back({1, c, xlrd_check::Cell::Text, values[c], 0, false});
  cells.push_back({0, kColumns + kLayoutColumns, xlrd_check::Cell::Text, u"OUTPUT_FORMAT", 0, true});
  cells.push_back({1, kColumns + kLayoutColumns, xlrd_check::Cell::Text, u"text", 0, false});
  // The expected size is 2 rows by 27 columns, the last being OUTPUT_FORMAT. An empty result means
  // that no cell differed.
  EXPECT_EQ(xlrd_check::Check(dir.Native("app.dat"), "Sheet1", 2, kColumns + kLayoutColumns + 1, cells), "");
}

// A file from before the further types has twelve cells: it still reads, and
// the types it knows nothing of are ticked, as at a first start.
TEST_F(SettingsFile, AnOlderFileReadsAndItsMissingTypesAreTicked) {
  // IS_SUBDIR is "0" here, and the loop writes IS_DOC to IS_RTF, columns 4 to 11.
  std::vector<Value> values{{u"/a.doc"}, {u"/src"}, {u"/out"}, {u"0"}};
  for (int c = 4; c < 12; ++c) values.push_back({c == 9 ? u"0" : u"1"});  // PDF unticked
  // Only the first twelve keys are written, so columns 12 to 19 have neither key nor value.
  WriteByHand(path, {kKeys, kKeys + 12}, values);
  LoadFrom(path);
  TypeFilter expected;
  expected.isPdf = false;
  EXPECT_EQ(Take(), (Snapshot{u"/a.doc", u"/src", u"/out", false, expected}));
  // In a newer file a further type's flag reads as the first eight's: "1"
  // ticks, other text unticks; only a missing (empty) cell ticks as well.
  values.push_back({u"0"});  // XLS
  values.push_back({u"1"});  // XLSX
  values.push_back({u"x"});  // ODS
  // Fifteen values against twenty keys leave PPT, ODP, EPUB, EML and MSG without cells, so they
  // tick.
  WriteByHand(path, AllKeys(), values);
  LoadFrom(path);
  // XLS "0" and ODS "x" untick, while XLSX "1" stays ticked.
  expected.isXls = false;
  expected.isOds = false;
  EXPECT_EQ(Take().types, expected);
}

// The window's place and column widths ride along; a file without them (or
// with values no window could have) leaves the window its defaults.
TEST_F(SettingsFile, TheWindowLayoutSurvivesAndBadCellsAreLeftOut) {
  // A negative x, a large y and column widths are all kept as they are on the round trip.
  WindowLayout saved;
  saved.x = -8;
  saved.y = 1200;
  saved.width = 1024;
  saved.height = 700;
  saved.columnWidths = {60, 300, 301, 180};
  saved.lastSourceIsFile = true;
  SaveLayoutTo(path, saved);
  EXPECT_EQ(LayoutFrom(path), saved);
  // Take compares only the settings fields, which stay at their defaults.
  EXPECT_EQ(Take(), kDefaults) << "the layout cells leave the settings alone";
  saved.lastSourceIsFile = false;
  SaveLayoutTo(path, saved);
  EXPECT_EQ(LayoutFrom(path).lastSourceIsFile, false);

  // An older file: the twenty cells of settings only.
  std::vector<Value> values{{u"/a.doc"}, {u"/src"}, {u"/out"}};
  for (int c = 3; c < kColumns; ++c) values.push_back({u"1"});
  WriteByHand(path, AllKeys(), values);
  // LayoutFrom clears the layout first, so a file with no layout columns gives the default layout.
  EXPECT_EQ(LayoutFrom(path), WindowLayout{});
  EXPECT_EQ(Take().srcFile, u"/a.doc");

  // Row 0 is plain. Row 1 shows "-0" read as 0, an empty width list and "FILE". Rows 2 to 4 hold
  // only cells that are rejected, such as padding, exponents, zero or negative sizes, out-of-range
  // numbers, number cells, stray commas, wrong case and a full-width digit, so those rows give the
  // default layout. Rows 5 and 6 show that 17 widths are refused while 16 are kept.
  const struct {
    std::vector<Value> cells;  // X, Y, WIDTH, HEIGHT, COLUMN_WIDTHS, LAST_SOURCE
    WindowLayout layout;
  } cases[] = {
      {{{u"10"}, {u"20"}, {u"800"}, {u"600"}, {u"80,272"}, {u"DIR"}}, {10, 20, 800, 600, {80, 272}, false}},
      {{{u"-0"}, {u"0"}, {u"1"}, {u"1"}, {u""}, {u"FILE"}}, {0, 0, 1, 1, {}, true}},
      {{{u" 10"}, {u"1e3"}, {u"0"}, {u"-600"}, {u"80,,272"}, {u"file"}}, {}},
      {{{u"99999999999"}, {u"-100001"}, {u"30001"}, {u"1.5"}, {u"80,272,"}, {u"FILES"}}, {}},
      {{{{}, 5}, {u"-"}, {u"+5"}, {u"\uff15"}, {u"10001"}, {{}, 1}}, {}},
      {{{}, {}, {}, {}, {u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"}, {}}, {}},
      {{{}, {}, {}, {}, {u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"}, {}},
       {{}, {}, {}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {}}},
  };
  std::vector<std::u16string> keys = AllKeys();
  keys.insert(keys.end(), std::begin(kLayoutKeys), std::end(kLayoutKeys));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    std::vector<Value> all = values;
    all.insert(all.end(), c.cells.begin(), c.cells.end());
    WriteByHand(path, keys, all);
    EXPECT_EQ(LayoutFrom(path), c.layout) << "case " << k;
    // The settings columns still load whatever the layout cells hold.
    EXPECT_EQ(Take().srcDir, u"/src");
  }
}

}  // namespace
