#include "filters/sheet/sheet_writer.h"

#include <gtest/gtest.h>

namespace {

using sheet::SheetWriter;

std::vector<std::u16string> Lines(ChunkSink& sink) {
  std::vector<std::u16string> lines;
  for (const auto& entry : sink.Entries()) lines.push_back(entry.text);
  return lines;
}

TEST(SheetWriterTest, BoundsOnCellsRowsAndText) {
  ChunkSink sink;
  SheetWriter writer(sink);
  writer.BeginSheet(u"S");
  // A cell longer than a workbook allows is cut, never inside a surrogate pair.
  std::u16string longCell(sheet::kMaxCellChars - 1, u'a');
  longCell += u"\U0001F600tail";
  EXPECT_TRUE(writer.Add(0, 0, longCell));
  // Cells beyond the grid are passed over; a long run of empty rows is shortened.
  EXPECT_TRUE(writer.Add(sheet::kMaxRows, 0, u"beyond"));
  EXPECT_TRUE(writer.Add(0, sheet::kMaxColumns, u"beyond"));
  EXPECT_TRUE(writer.Add(100000, 1, u"far"));
  writer.EndSheet();
  const auto lines = Lines(sink);
  ASSERT_EQ(lines.size(), 1u + 1u + sheet::kMaxBlankLines + 1u);
  EXPECT_EQ(lines[1], std::u16string(sheet::kMaxCellChars - 1, u'a'));
  EXPECT_EQ(lines.back(), u"\tfar");
  EXPECT_FALSE(writer.Full());
}

TEST(SheetWriterTest, TheCellBoundStopsTheWorkbook) {
  ChunkSink sink;
  sink.DropEvents();  // a plain-text reader's sink: the cells' text alone is held
  SheetWriter writer(sink);
  writer.BeginSheet(u"S");
  size_t added = 0;
  while (writer.Add(uint32_t(added / 100), uint32_t(added % 100), u"x")) ++added;
  EXPECT_EQ(added, sheet::kMaxWorkbookCells);
  EXPECT_TRUE(writer.Full());
  EXPECT_FALSE(writer.Add(0, 0, u"more"));
  writer.EndSheet();
  // What was held before the bound is written.
  EXPECT_EQ(sink.Entries().size(), 1 + (sheet::kMaxWorkbookCells + 99) / 100);
}

}  // namespace
