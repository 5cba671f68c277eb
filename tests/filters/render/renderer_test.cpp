// The renderers on small event streams written as filters write them (text
// and events in one ChunkSink, layout marked), read back by independent
// readers: the Markdown by markdown-it (CommonMark + GFM tables), the JSON by
// Python's json and checked against document.schema.json. The test skips the
// read-back when those readers are not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filters/core/chunk_filter.h"
#include "filters/render/render.h"
#include "filters/render/render_output.h"

namespace {

using stream::BlockKind;
using stream::SectionKind;
using Script = std::function<void(ChunkSink&)>;

// A ChunkFilter whose Parse ignores the document path, replays the script into the sink and
// returns the fixed code, so each test sets both the event stream and the outcome.
class ScriptFilter final : public ChunkFilter {
 public:
  ScriptFilter(Script script, HRESULT code) : script_(std::move(script)), code_(code) {}

 protected:
  HRESULT Parse(const std::u16string&, ChunkSink& sink) override {
    script_(sink);
    return code_;
  }

 private:
  Script script_;
  HRESULT code_;
};

// Appends each piece first and then answers Stop once the total passes bound, so the kept bytes
// can run past the bound by up to one piece; the default npos never stops.
class StringSink final : public Utf8Sink {
 public:
  explicit StringSink(size_t bound = std::string::npos) : bound_(bound) {}
  SinkAnswer Put(std::string_view utf8) override {
    bytes.append(utf8);
    return bytes.size() > bound_ ? SinkAnswer::Stop : SinkAnswer::Continue;
  }
  std::string bytes;

 private:
  size_t bound_;
};

// Drives a ScriptFilter through the chosen renderer into a StringSink and returns everything
// written. The end record is marked partial and damaged when the script's code is a failure.
std::string Render(OutputFormat format, const Script& script, HRESULT code = S_OK,
                   const render::DocumentInfo& info = {"report.docx", "docx"}, size_t bound = std::string::npos) {
  ScriptFilter filter(script, code);
  uint32_t flags = 0;
  // Init must succeed before RenderFilter pulls chunks.
  EXPECT_EQ(filter.Init(0, 0, nullptr, &flags), S_OK);
  StringSink out(bound);
  auto renderer = render::MakeRenderer(format, out, info);
  render::RenderEnd end;
  end.code = render::RenderFilter(filter, *renderer);
  if (FAILED(end.code)) {
    end.status = "partial";
    end.reason = "damaged";
  }
  renderer->Finish(end);
  return out.bytes;
}

std::string Markdown(const Script& script) { return Render(OutputFormat::Markdown, script); }

// The body of a Markdown output, after its front matter.
std::string Body(const std::string& markdown) {
  // The front matter closes with "---" on its own line followed by a blank line, so the body
  // starts six bytes after the match; without front matter, the whole text is returned.
  const size_t end = markdown.find("\n---\n\n");
  return end == std::string::npos ? markdown : markdown.substr(end + 6);
}

// The blocks read_back.py reads from `bytes`; nullopt when its readers are
// missing.
std::optional<std::vector<std::string>> ReadBack(const std::string& bytes, const char* mode) {
  // The process id keeps concurrent runs from sharing a file, and the mode doubles as the file's
  // extension.
  const std::string path = "/tmp/qm-render-test-" + std::to_string(::getpid()) + "." + mode;
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string command = std::string("/usr/bin/python3 ") + QM_SOURCE_DIR + "/tests/filters/render/read_back.py " +
                              mode + " " + path + " " + QM_SOURCE_DIR + "/filters/render/document.schema.json";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pipe ? ::pclose(pipe) : -1;
  std::remove(path.c_str());
  // Exit status 3 is read_back.py's sign that its readers are missing; any other non-zero status
  // fails the test.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nullopt;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "read_back.py " << mode << " refused:\n" << bytes;
  std::vector<std::string> lines;
  // Splits stdout on line feeds; a trailing line feed adds no empty line, and a last line without
  // one is still kept.
  for (size_t start = 0; start < out.size();) {
    const size_t end = out.find('\n', start);
    lines.push_back(out.substr(start, end - start));
    start = end == std::string::npos ? out.size() : end + 1;
  }
  return lines;
}

// GTEST_SKIP returns from the enclosing function, so this macro skips the test only when it is
// used directly in a TEST body.
#define READ_BACK_OR_SKIP(lines, bytes, mode)                                   \
  const auto lines##Read = ReadBack(bytes, mode);                               \
  if (!lines##Read) GTEST_SKIP() << "python3-markdown-it or python3-jsonschema missing"; \
  const std::vector<std::string>& lines = *lines##Read

// What filters write, in their way: a paragraph chunk, a heading, a list
// item whose label the plain text shows as layout, a table whose TABs and
// line ends are layout.
void Paragraph(ChunkSink& s, std::string_view text) {
  // Each block starts with a Begin(CHUNK_EOP) chunk, as filters start one per paragraph.
  s.Begin(CHUNK_EOP);
  s.AppendUtf8(text);
}
void Heading(ChunkSink& s, int level, std::string_view text) {
  s.Begin(CHUNK_EOP);
  s.BeginBlock(BlockKind::Heading, level);
  s.AppendUtf8(text);
  s.EndBlock(BlockKind::Heading);
}
void Item(ChunkSink& s, int level, std::string_view label, std::string_view text) {
  s.Begin(CHUNK_EOP);
  // The label goes both to the block and, followed by a TAB, into the text as layout, so plain
  // text shows it while structured output can use the block's label instead.
  s.BeginBlock(BlockKind::ListItem, level, label);
  if (!label.empty()) {
    s.BeginLayout();
    s.AppendUtf8(std::string(label) + "\t");
    s.EndLayout();
  }
  s.AppendUtf8(text);
  s.EndBlock(BlockKind::ListItem);
}
// Spans default to one column and one row.
struct Cell {
  std::string text;
  int colSpan = 1;
  int rowSpan = 1;
};
void Table(ChunkSink& s, const std::vector<std::vector<Cell>>& rows) {
  s.Begin(CHUNK_EOP);
  s.BeginBlock(BlockKind::Table);
  bool firstRow = true;
  for (const auto& row : rows) {
    // Every row after the first starts a new paragraph chunk; the first row shares the table's
    // chunk.
    if (!firstRow) s.Begin(CHUNK_EOP);
    firstRow = false;
    s.BeginBlock(BlockKind::Row);
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) {
        // The TAB between cells is layout: plain text shows it, and structured output places cells
        // by their blocks.
        s.BeginLayout();
        s.AppendUtf8("\t");
        s.EndLayout();
      }
      s.BeginCell(row[i].colSpan, row[i].rowSpan);
      s.AppendUtf8(row[i].text);
      s.EndBlock(BlockKind::Cell);
    }
    s.EndBlock(BlockKind::Row);
  }
  s.EndBlock(BlockKind::Table);
}

// Text that Markdown would read as markup, each as a paragraph of its own:
// every one must come back as a paragraph of exactly that text.
const char* const kLiteralTexts[] = {
    "# not a heading",
    "1. not a list",
    "2) nor this",
    "- not a bullet",
    "+ nor this",
    "* nor this",
    "> not a quote",
    "a | b | c",
    "*stars* and _under_ scores__ and snake_case_name",
    "`code` and ```fence",
    "[link](x) and ![image](y) and [^1]",
    "<b>html</b> <!-- comment --> &amp; &#38; & alone",
    "~~strike~~ and ~tilde",
    "===",
    "---",
    "***",
    "___",
    "back\\slash\\",
    "C# and F# #",
    "12345678901. long number",
    "<https://example.org> autolink",
};

TEST(MarkdownRenderer, TextNeverTurnsIntoMarkup) {
  const std::string md = Markdown([](ChunkSink& s) {
    for (const char* text : kLiteralTexts) Paragraph(s, text);
    Heading(s, 2, "1. Heading # with | marks *");
    Item(s, 1, "", "- item text * like | a bullet");
    Table(s, {{{"a|b"}, {"*c*"}}, {{"1. d"}, {"# e"}}});
  });
  READ_BACK_OR_SKIP(lines, md, "markdown");
  std::vector<std::string> expected;
  // Read-back lines are the kind, then (for items) level and marker, then text, all TAB-separated;
  // an item with an empty label reads back with the marker "-".
  for (const char* text : kLiteralTexts) expected.push_back(std::string("paragraph\t") + text);
  expected.push_back("heading\t2\t1. Heading # with | marks *");
  expected.push_back("item\t1\t-\t- item text * like | a bullet");
  expected.insert(expected.end(), {"table", "row\ta|b\t*c*", "row\t1. d\t# e"});
  EXPECT_EQ(lines, expected) << md;
}

TEST(MarkdownRenderer, LeadingSpaceAndLineBreaksStayText) {
  const std::string md = Markdown([](ChunkSink& s) {
    Paragraph(s, "    four spaces would be code");
    Paragraph(s, "\tand a tab");
    // Line ends inside a paragraph must come back as spaces, never opening a heading or a list on
    // the next line.
    Paragraph(s, "first line\n# second line\n\n1. third line");
    Heading(s, 1, "heading\nover two lines");
  });
  READ_BACK_OR_SKIP(lines, md, "markdown");
  // Leading spaces and the TAB must not turn the paragraph into code; the read-back shows them
  // dropped.
  EXPECT_EQ(lines, (std::vector<std::string>{"paragraph\tfour spaces would be code", "paragraph\tand a tab",
                                             "paragraph\tfirst line # second line 1. third line",
                                             "heading\t1\theading over two lines"}))
      << md;
}

TEST(MarkdownRenderer, ListsNestByLevelAndKeepLabelsMarkdownWouldLose) {
  // Items one after another with their levels, as word processors store them.
  const std::string md = Markdown([](ChunkSink& s) {
    Paragraph(s, "before");
    Item(s, 1, "1.", "one");
    Item(s, 2, "a)", "sub a");
    Item(s, 2, "b)", "sub b");
    Item(s, 3, "\xE2\x80\xA2", "deep bullet");
    Item(s, 1, "2.", "two");
    Item(s, 1, "\xC2\xA7 3", "section three");
    Item(s, 1, "iv.", "roman");
    Paragraph(s, "after");
  });
  READ_BACK_OR_SKIP(lines, md, "markdown");
  // Only "1." and "2." stay ordered markers. The other labels become "-" items with the label put
  // before the text, and the bullet label is dropped.
  EXPECT_EQ(lines, (std::vector<std::string>{"paragraph\tbefore", "item\t1\t1.\tone", "item\t2\t-\ta) sub a",
                                             "item\t2\t-\tb) sub b", "item\t3\t-\tdeep bullet", "item\t1\t2.\ttwo",
                                             "item\t1\t-\t\xC2\xA7 3 section three", "item\t1\t-\tiv. roman",
                                             "paragraph\tafter"}))
      << md;
}

TEST(MarkdownRenderer, ListsNestedInsideItemsAsHtmlNestsThem) {
  const std::string md = Markdown([](ChunkSink& s) {
    s.Begin(CHUNK_EOP);
    // The second item opens before the first one's EndBlock, so it nests at level 2; the chunk
    // after its end still belongs to the outer item.
    s.BeginBlock(BlockKind::ListItem, 1);
    s.AppendUtf8("outer");
    s.Begin(CHUNK_EOP);
    s.BeginBlock(BlockKind::ListItem, 2);
    s.AppendUtf8("inner");
    s.EndBlock(BlockKind::ListItem);
    s.Begin(CHUNK_EOP);
    s.AppendUtf8("outer again");
    s.EndBlock(BlockKind::ListItem);
    s.Begin(CHUNK_EOP);
    s.BeginBlock(BlockKind::ListItem, 1);
    s.AppendUtf8("second");
    s.EndBlock(BlockKind::ListItem);
  });
  READ_BACK_OR_SKIP(lines, md, "markdown");
  EXPECT_EQ(lines, (std::vector<std::string>{"item\t1\t-\touter", "item\t2\t-\tinner", "paragraph\touter again",
                                             "item\t1\t-\tsecond"}))
      << md;
  // "outer again" stays in its item: indented under the outer marker.
  EXPECT_NE(Body(md).find("\n  outer again\n"), std::string::npos) << md;
}

TEST(MarkdownRenderer, TablesPlaceSpannedCellsAndKeepLineBreaks) {
  const std::string md = Markdown([](ChunkSink& s) {
    // A spans two columns and D spans two rows; the widest row has four cells, so every row is
    // padded to four.
    Table(s, {{{"A", 2}, {"C"}},
              {{"D", 1, 2}, {"E"}, {"F"}},
              {{"G"}, {"H"}},
              {{"line one\nline two"}, {""}, {"wider", 1, 1}, {"than the first row"}}});
    Paragraph(s, "after the table");
  });
  READ_BACK_OR_SKIP(lines, md, "markdown");
  // Trace: row 1 is A, the cell A covers, C, and padding; row 3 starts with the cell D covers; a
  // line break inside a cell comes back as <br>.
  EXPECT_EQ(lines, (std::vector<std::string>{"table", "row\tA\t\tC\t", "row\tD\tE\tF\t", "row\t\tG\tH\t",
                                             "row\tline one<br>line two\t\twider\tthan the first row",
                                             "paragraph\tafter the table"}))
      << md;
}

TEST(MarkdownRenderer, ATableInACellFollowsItsTable) {
  // Pipe tables do not nest: a table in a cell is a table of its own after
  // the one that holds it, as the structure references list them.
  const std::string md = Markdown([](ChunkSink& s) {
    s.Begin(CHUNK_EOP);
    s.BeginBlock(BlockKind::Table);
    s.BeginBlock(BlockKind::Row);
    s.BeginCell();
    s.AppendUtf8("outer");
    s.Begin(CHUNK_EOP);
    s.BeginBlock(BlockKind::Table);
    s.BeginBlock(BlockKind::Row);
    s.BeginCell();
    s.AppendUtf8("in 1");
    s.EndBlock(BlockKind::Cell);
    s.BeginCell();
    s.AppendUtf8("in 2");
    // A third level: the deep table is placed after the inner one.
    Table(s, {{{"deep"}}});
    s.EndBlock(BlockKind::Cell);
    s.EndBlock(BlockKind::Row);
    s.BeginBlock(BlockKind::Row);
    s.BeginCell();
    s.AppendUtf8("in 3");
    s.EndBlock(BlockKind::Cell);
    s.EndBlock(BlockKind::Row);
    s.EndBlock(BlockKind::Table);
    s.Begin(CHUNK_EOP);
    // A single space after the inner table stays in the outer cell and adds nothing visible to
    // "outer".
    s.AppendUtf8(" ");
    s.EndBlock(BlockKind::Cell);
    s.BeginCell();
    s.AppendUtf8("next");
    s.EndBlock(BlockKind::Cell);
    s.EndBlock(BlockKind::Row);
    s.EndBlock(BlockKind::Table);
    Paragraph(s, "after");
  });
  READ_BACK_OR_SKIP(lines, md, "markdown");
  // The inner table's second row has one cell and is padded to the width of its first row.
  EXPECT_EQ(lines, (std::vector<std::string>{"table", "row	outer	next", "table", "row	in 1	in 2",
                                             "row	in 3	", "table", "row	deep", "paragraph	after"}))
      << md;
}

TEST(MarkdownRenderer, RowsPastTheBoundEndTheTableWithANote) {
  const std::string md = Markdown([](ChunkSink& s) {
    s.Begin(CHUNK_EOP);
    s.BeginBlock(BlockKind::Table);
    // Five rows past kRenderMaxTableRows.
    for (uint64_t r = 0; r < render::kRenderMaxTableRows + 5; ++r) {
      s.BeginBlock(BlockKind::Row);
      s.BeginCell();
      s.AppendUtf8("r");
      s.EndBlock(BlockKind::Cell);
      s.EndBlock(BlockKind::Row);
    }
    s.EndBlock(BlockKind::Table);
  });
  size_t rows = 0;
  // Counts table lines starting "| r |"; at moves one past each hit so the search goes on.
  for (size_t at = 0; (at = md.find("\n| r |", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, render::kRenderMaxTableRows);
  // The five rows dropped are reported in a closing note.
  EXPECT_NE(md.find("5 more rows left out -->"), std::string::npos);
}

TEST(MarkdownRenderer, NotesBecomeFootnotesAfterTheirParagraph) {
  const std::string md = Markdown([](ChunkSink& s) {
    s.Begin(CHUNK_EOP);
    s.AppendUtf8("Body text");
    // The footnote named "1" is lifted out of the running text and becomes the reference [^1]; its
    // layout prefix "[1: " is left out.
    s.BeginSection(SectionKind::Footnote, 0, "1");
    s.BeginLayout();
    s.AppendUtf8("[1: ");
    s.EndLayout();
    s.AppendUtf8("The *note*.");
    s.EndSection(SectionKind::Footnote);
    s.AppendUtf8(" goes on");
    // A comment becomes a footnote too, labelled [^comment-1] rather than by its author's name.
    s.BeginSection(SectionKind::Comment, 0, "Ann");
    s.AppendUtf8("A remark");
    s.EndSection(SectionKind::Comment);
    s.AppendUtf8(".");
    Paragraph(s, "Next paragraph.");
    // Notes gathered at the end of a document, outside any paragraph.
    s.BeginSection(SectionKind::Endnote);
    Paragraph(s, "An endnote");
    Paragraph(s, "in two paragraphs");
    s.EndSection(SectionKind::Endnote);
  });
  // Definitions follow the paragraph that cites them, with their markup escaped. The endnote,
  // outside any paragraph, takes the next number, 2, and its second paragraph is indented four
  // spaces so it stays inside the note.
  EXPECT_EQ(Body(md),
            "Body text[^1] goes on[^comment-1].\n"
            "\n"
            "[^1]: The \\*note\\*.\n"
            "\n"
            "[^comment-1]: A remark\n"
            "\n"
            "Next paragraph.\n"
            "\n"
            "[^2]: An endnote\n"
            "    in two paragraphs\n");
}

TEST(MarkdownRenderer, SectionsPagesLinksAndAttachments) {
  const std::string md = Markdown([](ChunkSink& s) {
    s.Metadata("title", "A \"quoted\" title");
    s.Metadata("pages", "2");
    s.BeginSection(SectionKind::Page, 1);
    Heading(s, 1, "Title");
    s.Begin(CHUNK_EOP);
    s.AppendUtf8("See ");
    // A URL with a space must be wrapped in angle brackets to stay one link destination.
    s.BeginLink("https://example.org/a b");
    s.AppendUtf8("the site");
    s.EndLink();
    s.AppendUtf8("!");
    s.Image("A chart", "chart.png");
    s.EndSection(SectionKind::Page);
    s.BeginSection(SectionKind::Page, 2);
    s.BeginSection(SectionKind::Header);
    Paragraph(s, "Running head");
    s.EndSection(SectionKind::Header);
    Paragraph(s, "Page two");
    s.EndSection(SectionKind::Page);
    s.BeginSection(SectionKind::Attachment, 0, "inner.docx", "docx");
    s.BeginLayout();
    // The attachment's layout line becomes its level-1 heading, and the attachment's own headings
    // move one level down.
    Paragraph(s, "Attachment: inner.docx");
    s.EndLayout();
    Heading(s, 1, "Inner title");
    Paragraph(s, "Inner text");
    s.EndSection(SectionKind::Attachment);
  });
  // Metadata goes to the front matter: the title quoted with its quotes escaped, pages unquoted,
  // then source and type from DocumentInfo.
  EXPECT_TRUE(md.starts_with("---\ntitle: \"A \\\"quoted\\\" title\"\npages: 2\nsource: \"report.docx\"\n"
                             "type: \"docx\"\n---\n\n"))
      << md;
  READ_BACK_OR_SKIP(lines, md, "markdown");
  // Pages become HTML comments, and the header section becomes a level-2 "Header" heading.
  EXPECT_EQ(lines, (std::vector<std::string>{"html\t<!-- page 1 -->", "heading\t1\tTitle",
                                             "paragraph\tSee the site![image:A chart]", "html\t<!-- page 2 -->",
                                             "heading\t2\tHeader", "paragraph\tRunning head", "paragraph\tPage two",
                                             "heading\t1\tAttachment: inner.docx", "heading\t2\tInner title",
                                             "paragraph\tInner text"}))
      << md;
  // The "!" after the link is escaped so that it cannot join the image's "[" into image syntax.
  EXPECT_NE(md.find("[the site](<https://example.org/a b>)\\!![A chart](chart.png)"), std::string::npos) << md;
}

TEST(MarkdownRenderer, SlidesAndSheetsAreHeadings) {
  const std::string md = Markdown([](ChunkSink& s) {
    for (int n = 1; n <= 2; ++n) {
      s.BeginSection(SectionKind::Slide, n);
      // The slide's layout label becomes a level-1 heading above the slide's own level-2 title.
      s.BeginLayout();
      Paragraph(s, "Slide " + std::to_string(n));
      s.EndLayout();
      Heading(s, 2, "Title " + std::to_string(n));
      s.BeginSection(SectionKind::Notes);
      Paragraph(s, "Say this");
      s.EndSection(SectionKind::Notes);
      s.EndSection(SectionKind::Slide);
    }
    // A sheet name with a pipe must still read back as a heading, not as a table row.
    s.BeginSection(SectionKind::Sheet, 1, "Q3 | totals");
    Table(s, {{{"x"}}});
    s.EndSection(SectionKind::Sheet);
  });
  READ_BACK_OR_SKIP(lines, md, "markdown");
  EXPECT_EQ(lines, (std::vector<std::string>{"heading\t1\tSlide 1", "heading\t2\tTitle 1", "heading\t2\tNotes",
                                             "paragraph\tSay this", "heading\t1\tSlide 2", "heading\t2\tTitle 2",
                                             "heading\t2\tNotes", "paragraph\tSay this", "heading\t1\tQ3 | totals",
                                             "table", "row\tx"}))
      << md;
}

TEST(MarkdownRenderer, TextOutsideBlocksFollowsTheChunkBreaks) {
  const std::string md = Markdown([](ChunkSink& s) {
    // Each chunk's break applies between the text before it and its own text: EOW gives "one
    // word", NO_BREAK glues on "s", and EOS, EOP and EOC each start a new paragraph. The layout
    // form feed is dropped.
    s.Chunk(CHUNK_NO_BREAK, u"one");
    s.Chunk(CHUNK_EOW, u"word");
    s.Chunk(CHUNK_NO_BREAK, u"s");
    s.Chunk(CHUNK_EOS, u"two");
    s.Chunk(CHUNK_EOP, u"three");
    s.BeginLayout();
    s.Chunk(CHUNK_EOC, u"\f");
    s.EndLayout();
    s.Chunk(CHUNK_EOC, u"four");
  });
  EXPECT_EQ(Body(md), "one words\n\ntwo\n\nthree\n\nfour\n");
}

TEST(MarkdownRenderer, BadStreamsStillGiveWholeOutput) {
  // Ends that match nothing, blocks never closed, nesting past the bounds,
  // a cell outside any table, text in a table outside its cells.
  const std::string md = Markdown([](ChunkSink& s) {
    // Ends that match nothing open must be ignored.
    s.EndBlock(BlockKind::Table);
    s.EndSection(SectionKind::Footnote);
    s.EndLink();
    s.EndLayout();
    s.BeginCell();
    Paragraph(s, "loose cell");
    // Opens more list items than kRenderMaxOpenBlocks and, below, more footnotes than
    // kRenderMaxOpenSections; the text inside them must still be written.
    for (size_t i = 0; i < render::kRenderMaxOpenBlocks + 10; ++i) s.BeginBlock(BlockKind::ListItem, int32_t(i) + 1);
    Paragraph(s, "deep");
    for (size_t i = 0; i < render::kRenderMaxOpenSections + 10; ++i) s.BeginSection(SectionKind::Footnote);
    Paragraph(s, "deep note");
    s.Begin(CHUNK_EOP);
    // Text sits in a table before any cell, and a row and a link are left open at the end of the
    // stream.
    s.BeginBlock(BlockKind::Table);
    s.AppendUtf8("stray");
    s.BeginBlock(BlockKind::Row);
    s.BeginLink("x");
    s.AppendUtf8("unclosed");
  });
  for (const char* word : {"loose cell", "deep", "deep note", "stray", "unclosed"})
    EXPECT_NE(md.find(word), std::string::npos) << word;
  const std::string json = Render(OutputFormat::Json, [](ChunkSink& s) {
    s.BeginSection(SectionKind::Attachment, 0, "a.eml");
    s.BeginBlock(BlockKind::Quote);
    s.BeginBlock(BlockKind::Table);
    s.BeginCell();
    s.AppendUtf8("open to the end");
  });
  READ_BACK_OR_SKIP(lines, json, "json");
  // Sections and blocks still open at the end are closed, so the JSON parses and passes the
  // schema; the outcome is the last line, with S_OK's code.
  EXPECT_EQ(lines.back(), "outcome\tconverted\tNone\t0x00000000");
}

TEST(JsonRenderer, BlocksTablesNotesAndNestedDocuments) {
  const std::string json = Render(
      OutputFormat::Json,
      [](ChunkSink& s) {
        s.Metadata("title", "Report");
        s.Metadata("author", "Ann \xFF");  // not UTF-8: made valid
        Heading(s, 1, "Title");
        Item(s, 1, "a)", "first");
        Item(s, 2, "", "nested");
        s.Begin(CHUNK_EOP);
        s.AppendUtf8("Text with ");
        s.BeginLink("https://example.org");
        s.AppendUtf8("a link");
        s.EndLink();
        // A footnote in mid-paragraph splits the paragraph: the text after it reads back as a
        // paragraph marked continued, with its leading space gone.
        s.BeginSection(SectionKind::Footnote, 0, "1");
        s.AppendUtf8("A note");
        s.EndSection(SectionKind::Footnote);
        s.AppendUtf8(" and more.");
        // Spans read back as text/columns x rows (A/2x1, D/1x2), and the cell's line feed stays an
        // escaped \n.
        Table(s, {{{"A", 2}, {"C"}}, {{"D", 1, 2}, {"line\nbreak"}}});
        s.BeginSection(SectionKind::Page, 2);
        // An embedded file opens a nested document with its own metadata, closed by "end
        // document".
        s.BeginSection(SectionKind::Embedded, 0, "sheet.xlsx", "xlsx");
        s.Metadata("sheets", "1");
        s.BeginSection(SectionKind::Sheet, 1, "Q3");
        Table(s, {{{"1"}, {"2"}}});
        s.EndSection(SectionKind::Sheet);
        s.EndSection(SectionKind::Embedded);
        // Metadata arriving after the body comes as its own event, not in the opening document
        // line.
        s.Metadata("modified", "2024-01-02T03:04:05Z");
      },
      E_FAIL);
  READ_BACK_OR_SKIP(lines, json, "json");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "document\treport.docx\tdocx\t{\"author\": \"Ann \\ufffd\", \"title\": \"Report\"}",
                       "heading\tlevel=1\tTitle",
                       "list-item\tlevel=1\tlabel=a)\tfirst",
                       "list-item\tlevel=2\tnested",
                       "paragraph\tlink=a link>https://example.org\tText with a link",
                       "footnote\tname=1",
                       "paragraph\tA note",
                       "end\tfootnote",
                       "paragraph\tcontinued\tand more.",
                       "table",
                       "row\tA/2x1\tC",
                       "row\tD/1x2\tline\\nbreak",
                       "page\tnumber=2",
                       "embedded\tname=sheet.xlsx",
                       "document\tsheet.xlsx\txlsx\t{\"sheets\": \"1\"}",
                       "sheet\tnumber=1\tname=Q3",
                       "table",
                       "row\t1\t2",
                       "end\tsheet",
                       "end\tdocument",
                       "metadata\tkey=modified\t2024-01-02T03:04:05Z",
                       "outcome\tpartial\tdamaged\t0x80004005",
                   }))
      << json;
}

TEST(JsonRenderer, ACutOutputIsStillOneObject) {
  std::string json = Render(
      OutputFormat::Json,
      [](ChunkSink& s) {
        s.BeginSection(SectionKind::Slide, 1);
        // 20000 paragraphs overrun the 4096-byte bound long before the slide ends.
        for (int i = 0; i < 20000; ++i) Paragraph(s, "paragraph " + std::to_string(i));
        s.EndSection(SectionKind::Slide);
      },
      S_OK, {"deck.pptx", "pptx"}, 4096);
  // The sink hears of the bytes a piece at a time; what closes the object
  // comes after the piece that passed the bound.
  EXPECT_LT(json.size(), 4096 + render::kRenderPieceBytes + 1024);
  READ_BACK_OR_SKIP(lines, json, "json");
  EXPECT_EQ(lines.front(), "document\tdeck.pptx\tpptx\t{}");
  // The cut output still closes the open slide; the last line is the outcome.
  EXPECT_EQ(lines[lines.size() - 2], "end\tslide");
}

TEST(PlainRenderer, WritesTheJoinersBytes) {
  const Script script = [](ChunkSink& s) {
    s.Metadata("title", "not in the text");
    Heading(s, 1, "Title");
    Item(s, 1, "1.", "item\nwith LF");
    s.Chunk(CHUNK_EOW, u"word");
    // A CR and an LF in separate chunks join into one CR LF. A high surrogate ending a chunk and a
    // low one starting the next each become U+FFFD, not one paired character.
    s.Chunk(CHUNK_NO_BREAK, u"\r");
    s.Chunk(CHUNK_NO_BREAK, u"\n\xD83D");  // a lone high surrogate at the end
    s.Chunk(CHUNK_EOS, u"\xDC00 low");
    Table(s, {{{"a"}, {"b"}}});
  };
  ScriptFilter filter(script, S_OK);
  uint32_t flags = 0;
  ASSERT_EQ(filter.Init(0, 0, nullptr, &flags), S_OK);
  StringSink joined;
  Utf8TextSink text(joined);
  JoinChunks(filter, text);
  text.Finish();
  // The Text renderer must match JoinChunks through Utf8TextSink byte for byte.
  EXPECT_EQ(Render(OutputFormat::Text, script), joined.bytes);
  // Metadata is absent, line feeds become CR LF, the item label and the table cells keep their
  // TABs, and EOW gives the space before "word".
  EXPECT_EQ(joined.bytes, "Title\r\n1.\titem\r\nwith LF word\r\n\xEF\xBF\xBD\r\n\xEF\xBF\xBD low\r\na\tb");
}

}  // namespace
