#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/filters/structure/event_log.h"

namespace {

const std::filesystem::path kCorpus = QM_CORPUS_DIR;

#define REQUIRE_CORPUS()                                                           \
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus

StreamedDocument Corpus(const std::string& name) { return StreamDocument((kCorpus / name).string()); }

std::vector<std::string> RowTexts(const EventLog::Table& table, size_t row) {
  std::vector<std::string> texts;
  if (row < table.size())
    for (const auto& cell : table[row]) texts.push_back(cell.text);
  return texts;
}

using Headings = std::vector<EventLog::Heading>;

// Every corpus document of these formats: blocks and sections nest and end,
// pages count from 1, and the text without its layout parts is still a
// part of the plain text (layout is never text the plain view lacks).
TEST(DocumentEventsTest, EventsNestInEveryCorpusDocument) {
  REQUIRE_CORPUS();
  size_t documents = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kCorpus)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".doc" && extension != ".docx" && extension != ".odt" && extension != ".rtf" &&
        extension != ".html" && extension != ".htm" && extension != ".epub")
      continue;
    const StreamedDocument doc = StreamDocument(entry.path().string());
    if (FAILED(doc.code) && doc.log.text.empty()) continue;  // encrypted, not a document
    ++documents;
    // Its embedded documents' events do not come inside an Embedded section
    // yet, so their pages count on from the host's.
    if (entry.path().filename() == "tika_testLargeOLEDoc.doc") continue;
    EXPECT_EQ(doc.log.nestingError, "") << entry.path();
    EXPECT_LE(doc.log.structured.size(), doc.log.text.size()) << entry.path();
  }
  EXPECT_GT(documents, 0u);
}

TEST(DocumentEventsTest, DocxHeadingsListsTablesAndProperties) {
  REQUIRE_CORPUS();
  const EventLog log = Corpus("docx/officeparser_test.docx").log;
  // The title paragraph has outline level 1 in this document's styles.
  const Headings first(log.headings.begin(), log.headings.begin() + 4);
  EXPECT_EQ(first, (Headings{{1, "Demonstration of DOCX support in calibre"},
                             {1, "Text Formatting"},
                             {2, "Inline formatting"},
                             {2, "Fun with fonts"}}));
  ASSERT_GE(log.items.size(), 2u);
  EXPECT_EQ(log.items[0].text, "One");
  EXPECT_EQ(log.items[0].level, 1);
  EXPECT_FALSE(log.items[0].label.empty());
  ASSERT_FALSE(log.tables.empty());
  EXPECT_EQ(RowTexts(log.tables[0], 0), (std::vector<std::string>{"ITEM", "NEEDED"}));
  EXPECT_EQ(RowTexts(log.tables[0], 5), (std::vector<std::string>{"Scissors", "1 pair"}));
  EXPECT_EQ(log.metadata.at("title"), "DOCX Demo");
  EXPECT_EQ(log.metadata.at("author"), "Kovid Goyal");
}

TEST(DocumentEventsTest, DocxStyleNamedHeadingsAndTables) {
  REQUIRE_CORPUS();
  // pandoc's heading styles name their level and say no outline level.
  const EventLog log = Corpus("docx/pandoc_tables.docx").log;
  EXPECT_EQ(Headings(log.headings.begin(), log.headings.end()), (Headings{{2, "A table, with and without a header row"}}));
  ASSERT_EQ(log.tables.size(), 3u);
  EXPECT_EQ(RowTexts(log.tables[0], 1),
            (std::vector<std::string>{"Lebron James", "Basketball", "Very High", "Leaving Cleveland"}));
  // Two paragraphs of one cell stay in that cell.
  EXPECT_EQ(RowTexts(log.tables[2], 0), (std::vector<std::string>{"Simple Multiparagraph", "Table Full"}));
}

TEST(DocumentEventsTest, DocxNotesAreSectionsWithTheirMarks) {
  REQUIRE_CORPUS();
  const EventLog log = Corpus("docx/pandoc_notes.docx").log;
  ASSERT_FALSE(log.sections.empty());
  EXPECT_EQ(log.sections[0].kind, stream::SectionKind::Footnote);
  EXPECT_EQ(log.sections[0].label, "1");
  // The mark opening the note is the section's label, not its text.
  EXPECT_NE(log.sections[0].text.substr(0, 1), "1");
}

TEST(DocumentEventsTest, OdtSpansPagesAndLists) {
  REQUIRE_CORPUS();
  const EventLog spans = Corpus("odt/pandoc_tableWithSpans.odt").log;
  ASSERT_EQ(spans.tables.size(), 1u);
  const EventLog::Table& table = spans.tables[0];
  ASSERT_GE(table.size(), 7u);
  // Covered cells are no cells: a row holds its own cells, spans say the rest.
  ASSERT_FALSE(table[0].empty());
  EXPECT_EQ(table[0][0].text, "H1 Rowspan 2");
  EXPECT_EQ(table[0][0].rowSpan, 2);
  ASSERT_FALSE(table[4].empty());
  EXPECT_EQ(table[4][0].text, "Columnspan 2");
  EXPECT_EQ(table[4][0].colSpan, 2);
  // Its third column is covered by the cell above that spans three rows.
  EXPECT_EQ(table[4].size(), 1u);

  const EventLog doc = Corpus("odt/officeparser_test.odt").log;
  const Headings first(doc.headings.begin(), doc.headings.begin() + 3);
  EXPECT_EQ(first, (Headings{{1, "Demonstration of DOCX support in calibre"}, {1, "Text Formatting"},
                             {2, "Inline formatting"}}));
  // Heading 1 starts a page in this document's styles.
  EXPECT_GT(doc.pages, 1);
  ASSERT_GE(doc.items.size(), 6u);
  EXPECT_EQ(doc.items[5].level, 2);
  EXPECT_EQ(doc.items[5].text, "Two");
}

TEST(DocumentEventsTest, RtfOutlineLevelsAndListText) {
  REQUIRE_CORPUS();
  const EventLog log = Corpus("rtf/pandoc_writer.rtf").log;
  const Headings first(log.headings.begin(), log.headings.begin() + 3);
  EXPECT_EQ(first, (Headings{{1, "Headers"}, {2, "Level 2 with an embedded link"}, {3, "Level 3 with emphasis"}}));
  ASSERT_GE(log.items.size(), 3u);
  // The label is the \listtext group's; the space after it is the item's.
  EXPECT_EQ(log.items[0], (EventLog::Item{1, "1.", " item one"}));
  EXPECT_EQ(log.items[2], (EventLog::Item{1, "\u2022", " asterisk 1"}));

  const EventLog cells = Corpus("rtf/tika_testRTFTableCellSeparation.rtf").log;
  ASSERT_EQ(cells.tables.size(), 1u);
  EXPECT_EQ(RowTexts(cells.tables[0], 0), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(RowTexts(cells.tables[0], 1), (std::vector<std::string>{"c", "d"}));
}

TEST(DocumentEventsTest, DocHeadingStylesListsAndTables) {
  REQUIRE_CORPUS();
  const EventLog various = Corpus("doc/tika_testWORD_various.doc").log;
  ASSERT_EQ(various.tables.size(), 1u);
  EXPECT_EQ(RowTexts(various.tables[0], 0), (std::vector<std::string>{"Row 1 Col 1", "Row 1 Col 2", "Row 1 Col 3"}));
  EXPECT_EQ(RowTexts(various.tables[0], 1), (std::vector<std::string>{"Row 2 Col 1", "Row 2 Col 2", "Row 2 Col 3"}));
  ASSERT_EQ(various.items.size(), 6u);
  EXPECT_EQ(various.items[0].text, "Bullet 1");
  EXPECT_EQ(various.items[3].text, "Number bullet 1");
  EXPECT_EQ(various.items[3].label, "1)");

  // Heading 1 and 2 styles of a Russian Word document (names translated,
  // built-in style ids not).
  const EventLog kurs = Corpus("doc/poi_o_kurs.doc").log;
  ASSERT_GE(kurs.headings.size(), 3u);
  EXPECT_EQ(kurs.headings[0], (EventLog::Heading{2, "Содержание"}));
  EXPECT_EQ(kurs.headings[1].level, 1);
}

TEST(DocumentEventsTest, HtmlHeadingsListsTablesAndTitle) {
  REQUIRE_CORPUS();
  const EventLog log = Corpus("html/pandoc_writer.html").log;
  const Headings first(log.headings.begin(), log.headings.begin() + 3);
  EXPECT_EQ(first, (Headings{{1, "Pandoc Test Suite"}, {1, "Headers"}, {2, "Level 2 with an embedded link"}}));
  ASSERT_GE(log.items.size(), 3u);
  EXPECT_EQ(log.items[0], (EventLog::Item{1, "1.", "item one"}));
  EXPECT_EQ(log.items[2], (EventLog::Item{1, "\u2022", "asterisk 1"}));
  ASSERT_FALSE(log.tables.empty());
  EXPECT_EQ(RowTexts(log.tables[0], 0), (std::vector<std::string>{"This is emphasized", "And this is strong"}));
  // The embedded link of the second heading.
  bool linked = false;
  for (const auto& [target, text] : log.links) linked = linked || (target == "/url" && text == "embedded link");
  EXPECT_TRUE(linked);
  // The title line is plain layout; the metadata says it. (The page's
  // first heading repeats it.)
  EXPECT_EQ(log.metadata.at("title"), "Pandoc Test Suite");
  EXPECT_EQ(log.text.substr(0, 35), "Pandoc Test Suite\nPandoc Test Suite");
  EXPECT_EQ(log.structured.substr(0, 23), "Pandoc Test Suite\nJohn ");
}

TEST(DocumentEventsTest, EpubChaptersKeepTheirStructure) {
  REQUIRE_CORPUS();
  const EventLog log = Corpus("epub/tika_testEPUB.epub").log;
  EXPECT_EQ(Headings(log.headings.begin(), log.headings.end()), (Headings{{3, "Table of Contents"}, {1, "Chapter 1"}, {1, "Chapter 2"},
                                    {2, "Subchapter 2.1"}, {2, "Subchapter 2.2"}}));
  ASSERT_EQ(log.items.size(), 2u);
  EXPECT_EQ(log.items[1].text, "Second item");
  ASSERT_EQ(log.tables.size(), 1u);
  EXPECT_EQ(RowTexts(log.tables[0], 0), (std::vector<std::string>{"Table header", "Table data"}));
  EXPECT_TRUE(log.metadata.contains("title"));
}

}  // namespace
