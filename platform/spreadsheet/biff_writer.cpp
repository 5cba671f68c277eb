// Writes a workbook as the BIFF8 records Excel, LibreOffice, Gnumeric and
// xlrd expect: the workbook globals (fonts, formats, the sheet list and the
// shared string table), then one substream per worksheet.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/spreadsheet/biff_format.h"
#include "platform/spreadsheet/spreadsheet.h"

namespace spreadsheet {
namespace {
using namespace biff;

// Records whose body is known before they are written.
class RecordStream {
 public:
  ByteSink& sink() { return sink_; }
  size_t size() const { return sink_.size(); }
  // Starts a record; its length is filled in by End().
  void Begin(uint16_t id) {
    sink_.U16(id);
    lengthAt_ = sink_.size();
    sink_.U16(0);
  }
  void End() { sink_.PatchU16(lengthAt_, uint16_t(sink_.size() - lengthAt_ - 2)); }
  size_t RecordStart() const { return lengthAt_ - 2; }
  size_t BodyBytes() const { return sink_.size() - lengthAt_ - 2; }
  size_t Room() const { return kMaxRecordData - BodyBytes(); }

 private:
  ByteSink sink_;
  size_t lengthAt_ = 0;
};

bool IsCompressible(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0xFF; });
}

void AppendChars(ByteSink& sink, std::u16string_view text, bool compressed) { sink.Chars(text, compressed); }

// ShortXLUnicodeString: a count byte, an option byte and the characters.
void AppendShortString(ByteSink& sink, std::u16string_view text, size_t maxChars) {
  text = text.substr(0, std::min(text.size(), maxChars));
  const bool compressed = IsCompressible(text);
  sink.U8(uint8_t(text.size()));
  sink.U8(compressed ? 0 : kBiffStrHighByte);
  AppendChars(sink, text, compressed);
}

void WriteBof(RecordStream& out, uint16_t type) {
  out.Begin(kBof);
  ByteSink& s = out.sink();
  s.U16(kBiff8Version);
  s.U16(type);
  s.U16(0x0DBB);  // build
  s.U16(0x07CC);  // build year
  s.U32(0);  // file history
  s.U32(kBiff8Version >> 8);  // lowest BIFF version that can read the file
  out.End();
}

void WriteSimple(RecordStream& out, uint16_t id, uint16_t value) {
  out.Begin(id);
  out.sink().U16(value);
  out.End();
}

constexpr uint16_t kOldBoldBit = 0x0001;

void WriteFont(RecordStream& out, const Font& f) {
  out.Begin(kFont);
  ByteSink& s = out.sink();
  s.U16(f.height);
  // Bit 0 is the old bold flag: ignored by the format now, but some readers still look at it.
  s.U16(uint16_t((f.attributes & ~kOldBoldBit) | (f.weight >= 700 ? kOldBoldBit : 0)));
  s.U16(f.colourIndex);
  s.U16(f.weight);
  s.U16(f.escapement);
  s.U8(f.underline);
  s.U8(f.family);
  s.U8(f.charset);
  s.U8(0);
  AppendShortString(s, f.name, kMaxFontNameChars);
  out.End();
}

// Attribute groups a format sets itself instead of taking them from its style.
constexpr uint8_t kAllAttributesUsed = 0xFC;
constexpr uint8_t kStyleAttributesIgnored = 0xF4;
constexpr uint16_t kNoParentStyle = 0xFFF;

void WriteXf(RecordStream& out, const CellFormat& f, uint16_t flags, uint8_t usedAttributes) {
  out.Begin(kXf);
  ByteSink& s = out.sink();
  s.U16(f.fontIndex);
  s.U16(f.numberFormat);
  s.U16(flags);
  s.U8(uint8_t((uint8_t(f.horizontal) & 7) | (f.wrap ? 0x08 : 0) | ((uint8_t(f.vertical) & 7) << 4)));
  s.U8(f.rotation);
  s.U8(f.indent & 0x0F);
  s.U8(usedAttributes);
  s.U32(uint32_t(f.borderLeft & 0xF) | uint32_t(f.borderRight & 0xF) << 4 | uint32_t(f.borderTop & 0xF) << 8 |
        uint32_t(f.borderBottom & 0xF) << 12 | uint32_t(f.colourLeft & 0x7F) << 16 |
        uint32_t(f.colourRight & 0x7F) << 23);
  s.U32(uint32_t(f.colourTop & 0x7F) | uint32_t(f.colourBottom & 0x7F) << 7 | uint32_t(f.pattern & 0x3F) << 26);
  s.U16(uint16_t((f.patternForeground & 0x7F) | (f.patternBackground & 0x7F) << 7));
  out.End();
}

// The shared string table: each distinct text once, 8-bit and 16-bit forms apart.
struct StringTable {
  std::vector<const Cell*> strings;  // first cell holding each string, in table order
  std::unordered_map<std::u16string_view, uint32_t> wideIndex, compressedIndex;
  uint32_t references = 0;

  uint32_t Add(const Cell& cell, std::u16string_view text) {
    ++references;
    auto& index = cell.IsCompressed() ? compressedIndex : wideIndex;
    const auto [it, added] = index.try_emplace(text, uint32_t(strings.size()));
    if (added) strings.push_back(&cell);
    return it->second;
  }
};

// SST with its CONTINUE records, then EXTSST, which points into the table
// every `perBucket` strings so a reader can seek.
void WriteStringTable(RecordStream& out, const StringTable& table,
                      const std::vector<std::u16string_view>& texts) {
  const uint32_t unique = uint32_t(texts.size());
  const uint16_t perBucket = uint16_t(std::max<uint32_t>(8, unique / 128 + 1));
  struct BucketStart {
    uint32_t streamOffset;
    uint16_t recordOffset;
  };
  std::vector<BucketStart> buckets;

  out.Begin(kSst);
  out.sink().U32(table.references);
  out.sink().U32(unique);
  for (uint32_t i = 0; i < unique; ++i) {
    const std::u16string_view text = texts[i];
    const bool compressed = table.strings[i]->IsCompressed();
    const size_t charBytes = compressed ? 1 : 2;
    // The three header bytes and the first character never part.
    if (out.Room() < 3 + charBytes) {
      out.End();
      out.Begin(kContinue);
    }
    if (i % perBucket == 0) {
      buckets.push_back({uint32_t(out.size()), uint16_t(out.size() - out.RecordStart())});
    }
    out.sink().U16(uint16_t(text.size()));
    out.sink().U8(compressed ? 0 : kBiffStrHighByte);
    size_t done = 0;
    for (;;) {
      const size_t n = std::min(text.size() - done, out.Room() / charBytes);
      AppendChars(out.sink(), text.substr(done, n), compressed);
      done += n;
      if (done == text.size()) break;
      // The rest of the characters go on in a CONTINUE that restates their width.
      out.End();
      out.Begin(kContinue);
      out.sink().U8(compressed ? 0 : kBiffStrHighByte);
    }
  }
  out.End();

  out.Begin(kExtSst);
  out.sink().U16(perBucket);
  for (const BucketStart& b : buckets) {
    out.sink().U32(b.streamOffset);
    out.sink().U16(b.recordOffset);
    out.sink().U16(0);
  }
  out.End();
}

// RK holds a 30-bit integer exactly.
constexpr double kRkIntMin = -(1 << 29);
constexpr double kRkIntMax = (1 << 29) - 1;

void WriteCell(RecordStream& out, uint16_t row, uint16_t column, const Cell& cell, uint32_t sstIndex) {
  auto header = [&](uint16_t id) {
    out.Begin(id);
    out.sink().U16(row);
    out.sink().U16(column);
    out.sink().U16(cell.Format());
  };
  switch (cell.Kind()) {
    case CellKind::Empty:
      header(kBlank);
      break;
    case CellKind::Text:
      header(kLabelSst);
      out.sink().U32(sstIndex);
      break;
    case CellKind::Number: {
      const double v = cell.Number();
      if (v == std::floor(v) && v >= kRkIntMin && v <= kRkIntMax) {
        header(kRk);
        out.sink().U32((uint32_t(int32_t(v)) << 2) | 0x2);
      } else {
        header(kNumber);
        out.sink().F64(v);
      }
      break;
    }
    case CellKind::Boolean:
    case CellKind::Error:
      header(kBoolErr);
      out.sink().U8(uint8_t(cell.Number()));
      out.sink().U8(cell.Kind() == CellKind::Error ? 1 : 0);
      break;
  }
  out.End();
}

void WriteWorksheet(RecordStream& out, const Worksheet& sheet, const std::vector<uint32_t>& sstIndexes,
                    size_t& nextText) {
  WriteBof(out, kBofWorksheet);
  const auto written = [](const Cell& c) { return c.Kind() != CellKind::Empty || c.Format() != Cell::kDefaultFormat; };
  uint32_t firstRow = UINT32_MAX, lastRow = 0;
  uint16_t firstColumn = UINT16_MAX, lastColumn = 0;
  for (const auto& [key, cell] : sheet.Cells()) {
    if (!written(cell)) continue;
    firstRow = std::min(firstRow, key >> 8);
    lastRow = std::max(lastRow, key >> 8);
    firstColumn = std::min<uint16_t>(firstColumn, key & 0xFF);
    lastColumn = std::max<uint16_t>(lastColumn, key & 0xFF);
  }
  out.Begin(kDimensions);
  if (firstRow == UINT32_MAX) {
    out.sink().U32(0);
    out.sink().U32(0);
    out.sink().U16(0);
    out.sink().U16(0);
  } else {
    out.sink().U32(firstRow);
    out.sink().U32(lastRow + 1);
    out.sink().U16(firstColumn);
    out.sink().U16(uint16_t(lastColumn + 1));
  }
  out.sink().U16(0);
  out.End();

  for (const auto& [key, cell] : sheet.Cells()) {
    if (!written(cell)) continue;
    const uint32_t sst = cell.Kind() == CellKind::Text ? sstIndexes[nextText++] : 0;
    WriteCell(out, uint16_t(key >> 8), uint16_t(key & 0xFF), cell, sst);
  }

  out.Begin(kWindow2);
  ByteSink& s = out.sink();
  // Grid, headers, zeros, automatic grid colour, outline symbols; selected and shown.
  s.U16(0x06B6);
  s.U16(0);  // top row
  s.U16(0);  // left column
  s.U32(64);  // grid colour
  s.U16(0);  // zoom in page break preview: default
  s.U16(0);  // zoom in normal view: default
  s.U32(0);
  out.End();
  out.Begin(kEof);
  out.End();
}
}  // namespace

std::string Workbook::WorkbookStream() const {
  // The strings, in sheet and cell order; each text cell's SST index in the same order.
  StringTable table;
  std::vector<std::u16string_view> texts;
  std::vector<uint32_t> sstIndexes;
  size_t textCells = 0, textBytes = 0, cellCount = 0;
  for (const auto& sheet : sheets_) {
    cellCount += sheet->Cells().size();
    for (const auto& [key, cell] : sheet->Cells()) {
      if (cell.Kind() != CellKind::Text) continue;
      ++textCells;
      textBytes += cell.Text().size() * 2;
    }
  }
  table.wideIndex.reserve(textCells);
  table.compressedIndex.reserve(textCells);
  sstIndexes.reserve(textCells);
  for (const auto& sheet : sheets_) {
    for (const auto& [key, cell] : sheet->Cells()) {
      if (cell.Kind() != CellKind::Text) continue;
      const std::u16string_view text = cell.Text();
      const size_t before = table.strings.size();
      sstIndexes.push_back(table.Add(cell, text));
      if (table.strings.size() != before) texts.push_back(text);
    }
  }

  RecordStream out;
  // Room for every string and a record per cell, so the buffer grows once.
  constexpr size_t kBytesPerCell = 20;
  constexpr size_t kFixedBytes = 4096;
  out.sink().Reserve(kFixedBytes + textBytes + textBytes / kMaxRecordData * 5 + cellCount * kBytesPerCell);
  WriteBof(out, kBofGlobals);
  WriteSimple(out, kCodePage, kCodePageUtf16);
  out.Begin(kWindow1);
  ByteSink& w = out.sink();
  w.U16(0);  // position and size of the window, in twips
  w.U16(0);
  w.U16(0x4000);
  w.U16(0x2000);
  w.U16(0x0038);  // horizontal and vertical scroll bars, sheet tabs
  w.U16(0);  // active sheet
  w.U16(0);  // first visible tab
  w.U16(1);  // selected sheets
  w.U16(0x0258);  // tab bar width, per mille
  out.End();
  WriteSimple(out, kDateMode, 0);
  for (const Font& f : fonts_) WriteFont(out, f);
  for (size_t i = 0; i < formats_.size(); ++i) {
    const FormatEntry& e = formats_[i];
    if (e.isStyle) {
      WriteXf(out, e.format, uint16_t(kNoParentStyle << 4 | 0x0005), i == 0 ? 0 : kStyleAttributesIgnored);
    } else {
      // A cell's format, locked, on the Normal style (XF 0).
      WriteXf(out, e.format, 0x0001, i == Cell::kDefaultFormat ? 0 : kAllAttributesUsed);
    }
  }
  // The built-in Normal style on XF 0.
  out.Begin(kStyle);
  out.sink().U16(0x8000);
  out.sink().U8(0);
  out.sink().U8(0xFF);
  out.End();
  std::vector<size_t> sheetOffsetAt;
  for (const auto& sheet : sheets_) {
    out.Begin(kBoundSheet);
    sheetOffsetAt.push_back(out.size());
    out.sink().U32(0);  // filled in below
    out.sink().U8(0);  // visible
    out.sink().U8(0);  // worksheet
    AppendShortString(out.sink(), sheet->Name(), kMaxSheetNameChars);
    out.End();
  }
  WriteStringTable(out, table, texts);
  out.Begin(kEof);
  out.End();

  size_t nextText = 0;
  for (size_t i = 0; i < sheets_.size(); ++i) {
    out.sink().PatchU32(sheetOffsetAt[i], uint32_t(out.size()));
    WriteWorksheet(out, *sheets_[i], sstIndexes, nextText);
  }
  return std::move(out.sink().bytes());
}

}  // namespace spreadsheet
