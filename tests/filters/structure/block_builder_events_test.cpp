/*
 * Checks that what a BlockBuilder writes reaches a renderer as structured events. Each test passes
 * a build function to BuilderFilter, and Build loads that filter on an in-memory source,
 * initialises it and streams it into an EventLog. The checks then read the log's plain text,
 * tables, list items, headings, links and page count, and expect no nesting error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "filters/zipxml/block_builder.h"
#include "platform/core/byte_source.h"
#include "tests/filters/structure/event_log.h"

namespace {

// A filter whose document is whatever `build` writes into a block builder,
// read back through Stream as renderers read it.
class BuilderFilter final : public ChunkFilter {
 public:
  explicit BuilderFilter(std::function<void(BlockBuilder&)> build) : build_(std::move(build)) {}

 protected:
  // The source's bytes are ignored; Flush comes after the build so that text the builder still
  // holds reaches the sink before Parse returns.
  HRESULT Parse(const ByteSource&, ChunkSink& sink) override {
    BlockBuilder out(sink);
    build_(out);
    out.Flush();
    return S_FALSE;
  }

 private:
  std::function<void(BlockBuilder&)> build_;
};

// Load, Init and Stream run in the order a renderer calls them, and Finish closes the log before
// its fields are read.
EventLog Build(std::function<void(BlockBuilder&)> build) {
  BuilderFilter filter(std::move(build));
  filter.Load(std::make_shared<MemorySource>("built"));
  uint32_t flags = 0;
  EXPECT_EQ(filter.Init(0, 0, nullptr, &flags), S_OK);
  EventLog log;
  EXPECT_EQ(filter.Stream(log), S_OK);
  log.Finish();
  return log;
}

TEST(BlockBuilderEventsTest, CellsSpansAndCoveredCells) {
  const EventLog log = Build([](BlockBuilder& out) {
    out.BeginTable();
    out.BeginRow();
    out.BeginCell();
    out.Text(u"wide");
    // The cell spans two columns and one row, and the covered cell after it fills the second
    // column.
    out.CellSpan(2, 1);
    out.EndCell();
    // A covered cell adds a TAB to the plain text but is no cell of the row, so the row holds two
    // cells while the text shows two TABs.
    out.BeginCell(BlockBuilder::CellKind::Covered);
    out.EndCell();
    out.BeginCell();
    out.BeginParagraph();
    out.Text(u"two");
    out.EndParagraph();
    out.BeginParagraph();
    out.Text(u"lines");
    out.EndParagraph();
    out.EndCell();
    out.EndRow();
    out.EndTable();
  });
  EXPECT_EQ(log.nestingError, "");
  EXPECT_EQ(log.text, "wide\t\ttwo lines");  // the plain row, as before
  ASSERT_EQ(log.tables.size(), 1u);
  ASSERT_EQ(log.tables[0].size(), 1u);
  const auto& row = log.tables[0][0];
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0].text, "wide");
  EXPECT_EQ(row[0].colSpan, 2);
  EXPECT_EQ(row[1].text, "two lines");
  EXPECT_EQ(log.structured, "widetwo lines");  // the TABs are layout
}

TEST(BlockBuilderEventsTest, LabelsAreLayoutOfTheirItem) {
  const EventLog log = Build([](BlockBuilder& out) {
    out.BeginParagraph();
    // The label passed here and the layout text both start the line, so the plain text has "iv. "
    // and the item's text does not.
    out.ParagraphBlock(stream::BlockKind::ListItem, 2, "iv.");
    out.Layout(u"iv. ");
    out.Text(u"Fourth");
    out.EndParagraph();
  });
  EXPECT_EQ(log.text, "iv. Fourth");
  ASSERT_EQ(log.items.size(), 1u);
  EXPECT_EQ(log.items[0], (EventLog::Item{2, "iv.", "Fourth"}));
}

TEST(BlockBuilderEventsTest, PageBreaksLandBetweenBlocks) {
  const EventLog log = Build([](BlockBuilder& out) {
    out.BeginPages();
    out.BeginParagraph();
    out.Text(u"one");
    out.EndParagraph();
    // In a cell: the page ends after the table.
    out.BeginTable();
    out.BeginRow();
    out.BeginCell();
    out.Text(u"cell");
    out.PageBreak();
    out.EndCell();
    out.EndRow();
    out.EndTable();
    // Before a heading's text: the heading begins the next page.
    out.BeginParagraph();
    out.PageBreak();
    out.ParagraphBlock(stream::BlockKind::Heading, 1);
    out.Text(u"Title");
    out.EndParagraph();
    // Mid-paragraph: after it.
    out.BeginParagraph();
    out.Text(u"before");
    out.PageBreak();
    out.Text(u"after");
    out.EndParagraph();
    out.EndPages();
  });
  EXPECT_EQ(log.nestingError, "");
  // The page count starts at one and each of the three breaks adds a page, giving four.
  EXPECT_EQ(log.pages, 4);
  ASSERT_EQ(log.headings.size(), 1u);
  EXPECT_EQ(log.headings[0].text, "Title");
}

TEST(BlockBuilderEventsTest, ALongBlockSpilledInPiecesKeepsItsEvents) {
  // Each piece is seven characters over half the held limit, so any two of them overflow it and
  // the heading must be spilled in parts without losing its link or heading events.
  const std::u16string piece(kMaxHeldParagraphChars / 2 + 7, u'x');
  const EventLog log = Build([&](BlockBuilder& out) {
    out.BeginParagraph();
    out.ParagraphBlock(stream::BlockKind::Heading, 3);
    for (int i = 0; i < 5; ++i) {
      out.BeginLink("https://example.org/" + std::to_string(i));
      out.Text(piece);
      out.EndLink();
    }
    out.EndParagraph();
  });
  EXPECT_EQ(log.nestingError, "");
  ASSERT_EQ(log.headings.size(), 1u);
  EXPECT_EQ(log.headings[0].text.size(), 5 * piece.size());
  ASSERT_EQ(log.links.size(), 5u);
  for (const auto& [target, text] : log.links) EXPECT_EQ(text.size(), piece.size()) << target;
}

}  // namespace
