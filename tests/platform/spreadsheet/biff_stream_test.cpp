// The reader against hand-made record streams: the record kinds other
// programs write, and damage of every kind.
#include <gtest/gtest.h>

#include <functional>

#include "platform/spreadsheet/biff_format.h"
#include "platform/spreadsheet/spreadsheet.h"

using namespace spreadsheet;
using namespace spreadsheet::biff;

namespace {

// Byte strings that may hold NUL: "\x00\x01"_b.
std::string operator""_b(const char* s, size_t n) { return std::string(s, n); }

// These helpers write little-endian values: U16 puts the low byte first, and U32 and F64 put the
// low half first. F64 copies the raw bits of the double.
std::string U16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }
std::string F64(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof d);
  return U32(uint32_t(bits)) + U32(uint32_t(bits >> 32));
}
// Each UTF-16 unit becomes two little-endian bytes, with no length and no terminator.
std::string Wide(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += U16(c);
  return out;
}
// The header is the 16-bit id and the 16-bit body length. The cast keeps only the low 16 bits of
// the size, so every body built here stays under 65536 bytes.
std::string Record(uint16_t id, const std::string& body) { return U16(id) + U16(uint16_t(body.size())) + body; }
// Only the version and the substream type vary. The remaining fields are the same in every BOF
// written here.
std::string Bof(uint16_t type, uint16_t version = kBiff8Version) {
  return Record(kBof, U16(version) + U16(type) + U16(0x0DBB) + U16(0x07CC) + U32(0) + U32(6));
}
// This is the row, column and format prefix shared by the cell records. The default format index
// is 15.
std::string Cell(uint16_t row, uint16_t column, uint16_t format = 15) { return U16(row) + U16(column) + U16(format); }

// Build uses these fields. sheetEntries sets how many BOUNDSHEET records point at the one
// worksheet, sheetOffsetShift moves the offset they hold, and the two flags leave out an EOF.
struct Parts {
  std::string globals;  // after BOF, before the sheet list
  std::string sheet;  // the worksheet's records between BOF and EOF
  int sheetEntries = 1;
  uint32_t sheetOffsetShift = 0;
  bool globalsEof = true;
  bool sheetEof = true;
};

// Build writes each BOUNDSHEET with a zero offset first, because the worksheet's position is known
// only after the globals EOF. offsetAt remembers where each offset field is, 4 bytes past its
// record header, so the fields can be patched afterwards.
std::string Build(const Parts& p) {
  std::string out = Bof(kBofGlobals) + p.globals;
  std::vector<size_t> offsetAt;
  for (int i = 0; i < p.sheetEntries; ++i) {
    offsetAt.push_back(out.size() + 4);
    out += Record(kBoundSheet, U32(0) + "\x00\x00\x06\x00Sheet1"_b);
  }
  if (p.globalsEof) out += Record(kEof, "");
  // With empty globals, the BOF takes 20 bytes, one BOUNDSHEET takes 18 and the EOF takes 4, so
  // the worksheet starts at 42. A shift of 2 gives 44, which falls inside the worksheet BOF's
  // header.
  const std::string offset = U32(uint32_t(out.size()) + p.sheetOffsetShift);
  for (size_t at : offsetAt) out.replace(at, 4, offset);
  out += Bof(kBofWorksheet) + p.sheet;
  if (p.sheetEof) out += Record(kEof, "");
  return out;
}

// A shared string table in three records, with every kind of string the
// format allows and splits at each awkward place.
std::string StringTable() {
  // The second count, 7, matches the seven strings that follow and the seven LABELSST indexes used
  // below.
  std::string sst = U32(9) + U32(7);
  sst += U16(5) + "\x00plain"_b;
  // The layout is: count 4, option byte, run count 2, the text as 16-bit units, then the two
  // 4-byte runs.
  sst += U16(4) + "\x09" + U16(2) + Wide(u"Rich") + U32(0x00010000) + U32(0x00020002);  // two formatting runs
  sst += U16(3) + "\x04" + U32(6) + "Ext" + std::string(6, '\x7F');  // phonetic data
  // The count is 8 characters. Six 8-bit characters fit here, and the last 2 come after the break,
  // where the continuation's first byte gives the width again.
  sst += U16(8) + std::string("\x00", 1) + "split-";  // 8-bit here, 16-bit after the break
  std::string more = std::string("\x01", 1) + Wide(u"\u65e5\u672c");
  // "ab" declares one 4-byte run and 2 bytes of phonetic data. Only 2 bytes of the run fit in this
  // record.
  more += U16(2) + "\x0C" + U16(1) + U32(2) + "ab" + "\x01\x00"_b;  // its run goes on in the next record
  // Two more run bytes finish the 4-byte run, then the 2 phonetic bytes follow. Because this is
  // not character data, the continuation has no option byte.
  std::string last = "\x00\x00\x33\x44"_b;  // rest of the run and the phonetic data: raw, no option byte
  last += U16(1) + "\x01" + Wide(u"z");
  // The count is 4 characters. Two 16-bit characters end this record, and the last 2 are read from
  // the tail in 8-bit form.
  last += U16(4) + "\x01" + Wide(u"\u00c4\u00e4");
  std::string tail = std::string("\x00", 1) + "cd";  // 16-bit before the break, 8-bit after
  return Record(kSst, sst) + Record(kContinue, more) + Record(kContinue, last) + Record(kContinue, tail);
}

std::string Rk(uint16_t row, uint16_t column, uint32_t rk) { return Record(kRk, Cell(row, column) + U32(rk)); }

std::string AllCellKinds() {
  std::string s;
  // Cells A1 to G1 refer to the strings 0 to 6 in order.
  for (uint16_t i = 0; i < 7; ++i) s += Record(kLabelSst, Cell(0, i) + U32(i));
  s += Record(kLabel, Cell(1, 0) + U16(6) + std::string("\x00", 1) + "label8");
  s += Record(kLabel, Cell(1, 1) + U16(3) + "\x01" + Wide(u"\u30e9\u30d9\u30eb"));
  // In the RK values, bit 1 marks an integer held in the upper 30 bits and bit 0 divides by 100.
  // So 12345 << 2 | 2 reads as 12345, and 150 << 2 | 3 reads as 1.5.
  s += Rk(2, 0, 12345u << 2 | 2);
  s += Rk(2, 1, 150u << 2 | 3);  // 150 / 100
  s += Rk(2, 2, 0x40040000);  // the high bits of 2.5
  // The shifted two's-complement value must be sign-extended on reading to give -5.
  s += Rk(2, 3, uint32_t(-5) << 2 | 2);
  s += Rk(2, 4, 0x40040000 | 1);  // 2.5 / 100
  // This MULRK covers row 3 with three format/RK pairs starting at column 1. The closing column
  // must be 1 + 3 - 1 = 3, and the damage test refuses a mismatch.
  s += Record(kMulRk, U16(3) + U16(1) + U16(15) + U32(1u << 2 | 2) + U16(15) + U32(2u << 2 | 2) + U16(15) +
                          U32(3u << 2 | 2) + U16(3));
  s += Record(kNumber, Cell(4, 0) + F64(3.14159));
  // These BOOLERR bodies hold a value byte and then a kind byte. The first reads as boolean true
  // and the second as error 0x2A.
  s += Record(kBoolErr, Cell(4, 1) + "\x01\x00"_b);
  s += Record(kBoolErr, Cell(4, 2) + "\x2A\x01");
  s += Record(kBlank, Cell(5, 0));
  // Four format words cover columns 1 to 4, so the closing column is 4.
  s += Record(kMulBlank, U16(5) + U16(1) + U16(15) + U16(15) + U16(15) + U16(15) + U16(4));
  // The missing format comes back as kDefaultFormat, which the test checks further down.
  s += Record(kNumber, Cell(6, 0, 999) + F64(1));  // a format that does not exist
  // A cell outside the grid does not stop the load; ParseWorkbookStream still succeeds.
  s += Record(kLabelSst, Cell(6, 300) + U32(0));  // beyond the grid
  // An embedded chart's substream: its records are not the sheet's cells.
  s += Bof(0x0020) + Record(kLabelSst, Cell(7, 0) + U32(0)) + Record(kEof, "");
  // This cell is read only if the chart's EOF closed just the chart's substream and not the
  // worksheet.
  s += Record(kLabelSst, Cell(8, 0) + U32(6));
  return s;
}

TEST(BiffStream, ReadsEveryCellRecordKind) {
  Workbook book;
  const LoadResult result = book.ParseWorkbookStream(Build({StringTable(), AllCellKinds()}));
  ASSERT_TRUE(result) << result.Description() << " at " << result.offset;
  Worksheet& sheet = *book.FirstWorksheet();
  // The expected strings follow the table order, so the split strings are checked after being
  // joined across their CONTINUE records.
  const char16_t* texts[] = {u"plain", u"Rich", u"Ext", u"split-\u65e5\u672c", u"ab", u"z", u"\u00c4\u00e4cd"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(sheet.CellAt(0, i)->GetText(), texts[i]) << i;
  EXPECT_TRUE(sheet.CellAt(0, 0)->IsCompressed());
  EXPECT_EQ(sheet.CellAt(1, 0)->GetText(), u"label8");
  EXPECT_EQ(sheet.CellAt(1, 1)->GetText(), u"\u30e9\u30d9\u30eb");

  const struct {
    int row, column;
    CellKind kind;
    double value;
  } values[] = {
      {2, 0, CellKind::Number, 12345}, {2, 1, CellKind::Number, 1.5}, {2, 2, CellKind::Number, 2.5},
      {2, 3, CellKind::Number, -5},    {2, 4, CellKind::Number, 0.025}, {3, 1, CellKind::Number, 1},
      {3, 2, CellKind::Number, 2},     {3, 3, CellKind::Number, 3},   {4, 0, CellKind::Number, 3.14159},
      {4, 1, CellKind::Boolean, 1},    {4, 2, CellKind::Error, 0x2A}, {5, 0, CellKind::Empty, 0},
      {5, 1, CellKind::Empty, 0},      {5, 4, CellKind::Empty, 0},    {6, 0, CellKind::Number, 1},
  };
  for (const auto& v : values) {
    // Find returns nullptr for a cell that was never stored, which the chart check depends on.
    const spreadsheet::Cell* cell = sheet.Find(v.row, v.column);
    ASSERT_NE(cell, nullptr) << v.row << "," << v.column;
    EXPECT_EQ(cell->Kind(), v.kind) << v.row << "," << v.column;
    // Booleans and errors give their value through Number(): true gives 1, and the error gives its
    // code, 0x2A.
    EXPECT_DOUBLE_EQ(cell->Number(), v.value) << v.row << "," << v.column;
    EXPECT_EQ(cell->GetText(), std::nullopt);
  }
  EXPECT_EQ(sheet.Find(6, 0)->Format(), spreadsheet::Cell::kDefaultFormat);
  EXPECT_EQ(sheet.Find(7, 0), nullptr) << "a chart's records are not cells";
  EXPECT_EQ(sheet.CellAt(8, 0)->GetText(), u"\u00c4\u00e4cd");
}

// Each damage is refused with its status, and a refused stream leaves the
// workbook as it was.
TEST(BiffStream, DamageIsRefusedWithItsStatus) {
  const std::string sst = StringTable();
  const std::string cells = AllCellKinds();
  // This table has a single string, so LABELSST index 0 is valid and index 1 is beyond the table.
  const std::string goodSst = Record(kSst, U32(1) + U32(1) + U16(2) + std::string("\x00", 1) + "ok");
  // The extra records are placed inside the worksheet substream, after a valid globals part.
  const auto withSheet = [&](std::string extra) { return Build({goodSst, extra}); };
  // Six chart BOFs are opened and none of them is closed.
  const auto nested = [] {
    std::string s;
    for (int i = 0; i < 6; ++i) s += Bof(0x0020);
    return s;
  };
  // Each stream is built only when its case runs. One stray byte after the final EOF still loads
  // as Ok. A shift of 2 points 2 bytes into the worksheet BOF. Several BOUNDSHEETs at one offset
  // are refused, and so is a string count that the stream could not hold.
  const struct {
    const char* what;
    std::function<std::string()> stream;
    LoadStatus status;
  } cases[] = {
      {"empty stream", [] { return std::string(); }, LoadStatus::NotBiff8},
      {"BIFF5 globals", [] { return Bof(kBofGlobals, 0x0500) + Record(kEof, ""); }, LoadStatus::NotBiff8},
      {"worksheet first", [] { return Bof(kBofWorksheet) + Record(kEof, ""); }, LoadStatus::NotBiff8},
      {"no BOF", [] { return Record(kEof, ""); }, LoadStatus::NotBiff8},
      {"encrypted", [] { return Build({Record(kFilePass, U16(1) + std::string(52, '\0')), ""}); },
       LoadStatus::Encrypted},
      {"globals without EOF", [] { return Bof(kBofGlobals) + Record(kCodePage, U16(1200)); }, LoadStatus::Damaged},
      {"sheet without EOF", [&] { Parts p{goodSst, ""}; p.sheetEof = false; return Build(p); }, LoadStatus::Damaged},
      {"record longer than the stream", [&] { std::string s = Build({sst, cells}); return s.substr(0, s.size() - 2); },
       LoadStatus::Damaged},
      {"half a record header", [&] { return Build({sst, cells}) + "\x0A"; }, LoadStatus::Ok},
      {"sheet offset beyond the stream", [&] { Parts p{goodSst, ""}; p.sheetOffsetShift = 100000; return Build(p); },
       LoadStatus::Damaged},
      {"sheet offset inside a record", [&] { Parts p{goodSst, ""}; p.sheetOffsetShift = 2; return Build(p); },
       LoadStatus::Damaged},
      {"two sheets at one offset", [&] { Parts p{goodSst, ""}; p.sheetEntries = 2; return Build(p); },
       LoadStatus::Damaged},
      {"a thousand sheets at one offset",
       [&] { Parts p{goodSst, std::string(200000, '\0')}; p.sheetEntries = 1000; return Build(p); },
       LoadStatus::Damaged},
      {"more shared strings than the stream could hold",
       [] { return Build({Record(kSst, U32(1) + U32(0x7FFFFFFF) + U16(1) + std::string("\x00", 1) + "x"), ""}); },
       LoadStatus::Damaged},
      {"string index beyond the table", [&] { return withSheet(Record(kLabelSst, Cell(0, 0) + U32(1))); },
       LoadStatus::Damaged},
      {"LABELSST too short", [&] { return withSheet(Record(kLabelSst, Cell(0, 0))); }, LoadStatus::Damaged},
      {"MULRK with the wrong last column",
       [&] { return withSheet(Record(kMulRk, U16(0) + U16(1) + U16(15) + U32(2) + U16(9))); }, LoadStatus::Damaged},
      {"MULRK of odd length",
       [&] { return withSheet(Record(kMulRk, U16(0) + U16(1) + U16(15) + U32(2) + "\x01" + U16(1))); },
       LoadStatus::Damaged},
      {"MULBLANK without cells", [&] { return withSheet(Record(kMulBlank, U16(0) + U16(1) + U16(1))); },
       LoadStatus::Damaged},
      {"LABEL longer than its record",
       [&] { return withSheet(Record(kLabel, Cell(0, 0) + U16(50) + std::string("\x00", 1) + "short")); },
       LoadStatus::Damaged},
      {"NUMBER cut short", [&] { return withSheet(Record(kNumber, Cell(0, 0) + U32(0))); }, LoadStatus::Damaged},
      {"substreams nested too deep", [&] { return withSheet(nested()); }, LoadStatus::Damaged},
      {"string longer than the table",
       [] { return Build({Record(kSst, U32(1) + U32(1) + U16(40) + std::string("\x00", 1) + "short"), ""}); },
       LoadStatus::Damaged},
      {"16-bit character split by CONTINUE",
       [] {
         // The first record ends one byte into the first 16-bit character, so that character would
         // be split across the CONTINUE.
         return Build({Record(kSst, U32(1) + U32(1) + U16(2) + "\x01" + "A") + Record(kContinue, "\x01\x00" "B\x00"_b),
                       ""});
       },
       LoadStatus::Damaged},
      {"phonetic data beyond the table",
       [] { return Build({Record(kSst, U32(1) + U32(1) + U16(1) + "\x04" + U32(0xFFFFFFF0) + "x"), ""}); },
       LoadStatus::Damaged},
      {"FONT cut short", [] { return Build({Record(kFont, U16(200) + U16(0)), ""}); }, LoadStatus::Damaged},
      {"FONT name beyond the record",
       [] { return Build({Record(kFont, std::string(14, '\0') + "\x09\x00" "Ari"_b), ""}); }, LoadStatus::Damaged},
      {"XF cut short", [] { return Build({Record(kXf, std::string(12, '\0')), ""}); }, LoadStatus::Damaged},
      {"BOUNDSHEET cut short", [] { return Bof(kBofGlobals) + Record(kBoundSheet, U32(0)) + Record(kEof, ""); },
       LoadStatus::Damaged},
      {"too many cell values",
       [&] {
         std::string many;
         // Each MULBLANK covers row 0, columns 0 to 4095: 4096 format words with a closing column
         // of 4095, in a body of 8198 bytes.
         const std::string blanks = U16(0) + U16(0) + std::string(4096 * 2, '\x0F') + U16(4095);
         // The loop writes 4096 × (kMaxCellValues / 4096 + 1) values, which is always more than
         // kMaxCellValues. TooLarge is expected even though every record covers the same cells.
         for (size_t i = 0; i * 4096 <= kMaxCellValues; ++i) many += Record(kMulBlank, blanks);
         return withSheet(many);
       },
       LoadStatus::TooLarge},
  };
  // Each case gets a fresh workbook with "before" in A1. A failed parse must leave it with one
  // sheet and that text.
  for (const auto& c : cases) {
    Workbook book;
    book.FirstWorksheet()->CellAt(0, 0)->SetText16(u"before");
    const LoadResult result = book.ParseWorkbookStream(c.stream());
    EXPECT_EQ(result.status, c.status) << c.what << ": " << result.Description() << " at " << result.offset;
    // Streams that load as Ok are not checked, because a successful parse may replace the
    // contents.
    if (!result) {
      ASSERT_EQ(book.Worksheets().size(), 1u) << c.what;
      EXPECT_EQ(book.FirstWorksheet()->CellAt(0, 0)->GetText(), u"before") << c.what;
    }
  }
}

// Every prefix of a good stream, and every single-byte change, is read or
// refused without a crash (the sanitizer build checks the memory accesses).
TEST(BiffStream, EveryTruncationAndByteChangeIsSafe) {
  const std::string good = Build({StringTable(), AllCellKinds()});
  Workbook check;
  // The full stream must load; otherwise the cut and flip checks below would prove nothing.
  ASSERT_TRUE(check.ParseWorkbookStream(good));
  for (size_t n = 0; n < good.size(); ++n) {
    Workbook book;
    // Every proper prefix loses at least part of the worksheet's final EOF, so every one of them
    // must be refused.
    EXPECT_FALSE(book.ParseWorkbookStream(good.substr(0, n))) << "cut at " << n;
  }
  for (size_t at = 0; at < good.size(); ++at) {
    // The masks flip the low bit, the high bit and all bits. The result is ignored, because only
    // the absence of a crash is being checked.
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::string bad = good;
      bad[at] = char(bad[at] ^ flip);
      Workbook book;
      book.ParseWorkbookStream(bad);
    }
  }
}

TEST(BiffStream, OurOwnStreamHasTheRecordsReadersRequire) {
  Workbook book;
  // A single text cell makes exactly one shared string and one LABELSST.
  book.FirstWorksheet()->CellAt(2, 3)->SetText16(u"x");
  const std::string stream = book.WorkbookStream();
  std::vector<uint16_t> ids;
  ByteCursor c(stream);
  // Each step reads an id and then a length, and skips that many bytes. Fewer than 4 bytes left
  // means no further header.
  while (c.Remaining() >= 4) {
    ids.push_back(c.U16());
    c.Skip(c.U16());
  }
  // Ok() fails if any Skip ran past the end, so the lengths add up to the stream.
  ASSERT_TRUE(c.Ok());
  const auto count = [&](uint16_t id) { return std::count(ids.begin(), ids.end(), id); };
  EXPECT_EQ(ids.front(), kBof);
  EXPECT_EQ(ids[1], kCodePage);
  EXPECT_EQ(count(kFont), 4);
  EXPECT_EQ(count(kXf), 16) << "15 style formats and the default cell format";
  for (uint16_t id : {kWindow1, kStyle, kBoundSheet, kSst, kExtSst, kDimensions, kLabelSst, kWindow2}) {
    EXPECT_EQ(count(id), 1) << std::hex << id;
  }
  // There are two BOF and two EOF records: one pair for the globals and one for the single
  // worksheet.
  EXPECT_EQ(count(kBof), 2);
  EXPECT_EQ(count(kEof), 2);
  EXPECT_EQ(ids.back(), kEof);
  // The code page is UTF-16, so readers take 8-bit strings as Latin-1.
  EXPECT_EQ(stream.substr(stream.find(std::string("\x42\x00\x02\x00", 4)) + 4, 2), U16(1200));
}

}  // namespace
