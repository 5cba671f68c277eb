/*
 * Checks the Word binary document extractor on documents built in memory, on damaged inputs,
 * through the IFilter interface that callers load by extension, and on real documents from an
 * optional corpus. Most tests fill a TestDocument, serialize it with BuildWordDocument, run
 * ExtractWordDocument into a ChunkSink, and compare Render's flattened UTF-8 text with an expected
 * string in which chunk breaks become marker characters. RunFilter instead writes nothing itself
 * but drives LoadIFilter, Init, GetChunk and GetText on a path, usually one created by TempFile,
 * and records each stage's code. Corpus tests skip when the corpus directory is absent, while the
 * fixture test reads a file kept with the sources.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "filters/core/chunk_filter.h"
#include "filters/core/registry.h"
#include "filters/doc/eq_field.h"
#include "filters/doc/word_document.h"
#include "platform/core/byte_source.h"
#include "platform/core/files.h"
#include "platform/core/text.h"
#include "tests/filters/doc/word_builder.h"

namespace {

namespace fs = std::filesystem;

// One extraction's outcome: the extractor's HRESULT and whatever text reached the sink before it
// returned, so partial text survives a failure.
struct Extracted {
  HRESULT code;
  std::string text;  // chunks joined: EOW " ", EOS "|", EOP "\n", UTF-8
};

// Concatenates every entry's text and, before every entry except the first, inserts a marker for
// that entry's break type; the first entry's break is ignored so the result never begins with a
// marker. Types not listed, such as CHUNK_NO_BREAK, add nothing, so split pieces of one paragraph
// join seamlessly. Example: entries "one" and "two" with CHUNK_EOP give "one\ntwo". The UTF-16
// result is converted to UTF-8 so expectations can be ordinary string literals.
std::string Render(ChunkSink& sink) {
  std::u16string out;
  bool first = true;
  for (const auto& entry : sink.Entries()) {
    if (!first) {
      switch (entry.breakType) {
        case CHUNK_EOW: out += u' '; break;
        case CHUNK_EOS: out += u'|'; break;
        case CHUNK_EOP: case CHUNK_EOC: out += u'\n'; break;
        default: break;
      }
    }
    first = false;
    out += entry.text;
  }
  return Utf16ToUtf8(out);
}

// The text is rendered whatever the code, so failure tests can also check what came out before the
// damage.
Extracted Extract(const std::string& bytes) {
  ChunkSink sink;
  const HRESULT hr = ExtractWordDocument(bytes, sink);
  return {hr, Render(sink)};
}

Extracted ExtractDoc(const TestDocument& doc) { return Extract(BuildWordDocument(doc)); }

// QM_CORPUS_DIR is a build-time macro; the corpus may not exist, which REQUIRE_CORPUS checks.
std::string Corpus(const std::string& name) { return std::string(QM_CORPUS_DIR) + "/" + name; }

// A path that cannot be opened yields an empty string rather than an error, which the extractor
// then reports as an unknown format.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expands to an unbraced if, so it must stand alone as a statement, at the top of a test that
// needs the corpus.
#define REQUIRE_CORPUS()                                                                   \
  if (!fs::exists(Corpus("doc"))) GTEST_SKIP() << "development corpus not found at " << Corpus("doc")

// The filter as callers see it: chosen by extension, Init and chunks.
struct FilterRun {
  // Stays E_FAIL only if RunFilter returns before calling LoadIFilter, which it never does; tests
  // read it for the missing-file case.
  HRESULT loadCode = E_FAIL;
  // Left at E_FAIL when loading or QueryInterface fails, so a test reading only initCode still
  // sees a failure.
  HRESULT initCode = E_FAIL;
  // Overwritten by the first failing GetChunk; FILTER_E_END_OF_CHUNKS marks a normal end, any
  // other code a failure after text was given out.
  HRESULT endCode = S_OK;
  std::u16string text;
};

// Mirrors a real caller: each chunk gets a newline for CHUNK_EOP or a space for CHUNK_EOW, then
// its text is drained in 64-character reads until GetText fails. Unlike Render the first chunk's
// break is applied too, so these expectations depend on the first chunk having CHUNK_NO_BREAK.
// CHUNK_EOS and CHUNK_EOC add nothing here, which is why expectations differ from Render's for the
// same document.
FilterRun RunFilter(const std::string& path) {
  FilterRun run;
  const std::u16string wpath = PathFromNative(path);
  ComPtr<IUnknown> unknown;
  run.loadCode = LoadIFilter(wpath.c_str(), nullptr, unknown.PutVoid());
  if (FAILED(run.loadCode)) return run;
  ComPtr<IFilter> filter;
  if (FAILED(unknown->QueryInterface(IID_IFilter, filter.PutVoid()))) return run;
  uint32_t flags = 0;
  // The flags reported back by Init are not examined.
  run.initCode = filter->Init(kLibraryInitFlags, 0, nullptr, &flags);
  if (FAILED(run.initCode)) return run;
  for (;;) {
    STAT_CHUNK stat{};
    const HRESULT hr = filter->GetChunk(&stat);
    if (FAILED(hr)) {
      run.endCode = hr;
      break;
    }
    if (stat.breakType == CHUNK_EOP) run.text += u'\n';
    if (stat.breakType == CHUNK_EOW) run.text += u' ';
    char16_t buffer[64];
    uint32_t count = 64;
    // count is both the buffer size going in and the number of characters written coming out, so
    // it is reset to 64 after each successful read; any failing code ends this chunk's text.
    while (SUCCEEDED(filter->GetText(&count, buffer))) {
      run.text.append(buffer, count);
      count = 64;
    }
  }
  return run;
}

// Writes bytes to a file in the system temp directory and deletes it in the destructor. The
// process id in the name keeps parallel test processes from sharing a file, and the caller's name
// keeps its extension so filter selection by extension can be exercised.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& bytes)
      : path_((fs::temp_directory_path() / ("qm_doc_" + std::to_string(::getpid()) + "_" + name)).string()) {
    // The temporary ofstream is destroyed at the end of this statement, flushing and closing the
    // file before anyone reads the path.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { fs::remove(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// --- Pieces, characters and structure, on documents built for the case ---

TEST(DocText, EightBitAndUnicodePiecesJoinInOrder) {
  TestDocument doc;
  // The bool marks a piece stored 8-bit, so the first and last pieces go through the code-page
  // mapping and the middle one is read as UTF-16; the expectation shows the pieces joined without
  // any separator and the final paragraph mark adding no trailing newline.
  doc.pieces = {{u"Caf\xE9 \x93quoted\x94 \x80\x85", true}, {u"\u4E2D\u6587 \u0416\U0001F600", false}, {u" end\r", true}};
  const Extracted out = ExtractDoc(doc);
  EXPECT_EQ(out.code, S_OK);
  // 0x93/0x94/0x85 take their Windows-1252 meaning; 0x80 is not in the
  // published mapping and stays U+0080.
  EXPECT_EQ(out.text, "Caf\u00E9 \u201Cquoted\u201D \u0080\u2026\u4E2D\u6587 \u0416\U0001F600 end");
}

// Each case is one UTF-16 piece; the field cases show the rule that text between the field begin
// and separator marks is dropped while the result up to the end mark stays, e.g. "see \x13
// HYPERLINK ... \x14link\x15 here" gives "see link here", nested fields keeping only the outermost
// result.
TEST(DocText, SpecialCharacters) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string expected;
  };
  const Case cases[] = {
      {"paragraphs", u"one\rtwo\r", "one\ntwo"},
      {"empty paragraph keeps its line", u"one\r\rtwo\r", "one\n\ntwo"},
      {"line break", u"one\x0Btwo\r", "one|two"},
      {"page break", u"one\x0Ctwo\r", "one\ntwo"},
      {"hyphens", u"non\x1E" u"breaking op\x1Ftional\r", "non-breaking optional"},
      {"anchors left out", u"pic\x01 obj\x08 end\r", "pic obj end"},
      {"tab kept", u"a\tb\r", "a\tb"},
      {"field code left out, result kept", u"see \x13 HYPERLINK \"http://x\" \x14link\x15 here\r", "see link here"},
      {"nested fields", u"\x13 IF \x13 DATE \x14" u"1\x15 = 1 \x14outer\x15!\r", "outer!"},
      {"field inside a result", u"\x13 TOC \x14" u"a\x13 PAGEREF x \x14" u"5\x15\rb\x15\r", "a5\nb"},
      {"field without result", u"x\x13 TC \"entry\" \x15y\r", "xy"},
      {"stray field marks", u"\x15" u"a\x14" u"b\r", "ab"},
      {"phonetic guide shows its base",
       u"\x13 EQ \\* jc2 \\o\\ad(\\s\\up 9(\u304B\u3093\u3058),\u6F22\u5B57)\x15\r", "\u6F22\u5B57"},
  };
  for (const Case& c : cases) {
    TestDocument doc;
    doc.pieces = {{c.text, false}};
    const Extracted out = ExtractDoc(doc);
    EXPECT_EQ(out.code, S_OK) << c.name;
    EXPECT_EQ(out.text, c.expected) << c.name;
  }
}

// The field opened after "a" is never closed, so the rest of the main story is taken as field
// code, yet the footnote story named by the second ccp entry still comes out as "note" after the
// main story's line.
TEST(DocText, UnterminatedFieldDoesNotHideLaterSubDocuments) {
  TestDocument doc;
  doc.pieces = {{u"a\x13 broken\rb\r", true}, {u"note\r", true}};
  doc.ccp = {11, 5, 0, 0, 0, 0, 0, 0};
  const Extracted out = ExtractDoc(doc);
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "a\nnote");
}

TEST(DocText, CellsSeparatedByTabsAndRowsEndLines) {
  // Two rows of two cells; a row ends with an extra 0x07 marked as row end.
  TestDocument doc;
  // Marks at 8 and 10 end cells a and b and 11 ends the row; 13 and 14 end c and an empty cell and
  // 15 ends the row. The expectation shows no tab before either row's line end, so the second row
  // gives only "c".
  const std::u16string text = u"before\ra\x07" u"b\x07\x07" u"c\x07\x07\x07" u"after\r";
  //                            0      7 8  9 10 11 12 13 14 15
  doc.pieces = {{text, false}};
  doc.rowEndCps = {11, 15};
  EXPECT_EQ(ExtractDoc(doc).text, "before\na\tb\nc\nafter");
  // The same marks in an 8-bit piece.
  doc.pieces = {{text, true}};
  EXPECT_EQ(ExtractDoc(doc).text, "before\na\tb\nc\nafter");
  // Without paragraph properties every mark ends a cell.
  doc.rowEndCps.clear();
  // With no row-end positions each of the six marks becomes a tab, e.g. "c" followed by three
  // tabs.
  EXPECT_EQ(ExtractDoc(doc).text, "before\na\tb\t\tc\t\t\tafter");
}

TEST(DocText, ParagraphsOfACellStayOnTheRowsLine) {
  // Row one: an empty cell, then a cell of two paragraphs; row two: a cell
  // whose first paragraph is empty.
  TestDocument doc;
  // The empty cell at 0 gives a leading tab, the cell paragraph mark at 4 joins "one" and "two"
  // with a space, and the mark at 10 begins an empty first paragraph, which the expectation shows
  // adds no space before "three".
  const std::u16string text = u"\x07one\rtwo\x07\x07\rthree\x07\x07" u"end\r";
  //                            0  1  4  5  8  9  10 11    16 17
  doc.pieces = {{text, false}};
  doc.rowEndCps = {9, 17};
  doc.cellParagraphCps = {4, 10};
  EXPECT_EQ(ExtractDoc(doc).text, "\tone two\nthree\nend");
}

TEST(DocText, TrackedDeletionsAreLeftOut) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> deleted;
    std::string expected;
  };
  // Deleted ranges are half-open: {25, 28} removes positions 25 to 27, the "ile" of "Whenile",
  // giving "When"; {10, 11} removes only the paragraph mark after "Keep this.", joining the first
  // two paragraphs.
  const std::u16string text = u"Keep this.\rGone too.\rWhenile done\r";
  //                            0          11        21  25
  const Case cases[] = {
      {"nothing deleted", {}, "Keep this.\nGone too.\nWhenile done"},
      {"letters inside a word", {{25, 28}}, "Keep this.\nGone too.\nWhen done"},
      {"a paragraph with its mark", {{11, 21}}, "Keep this.\nWhenile done"},
      {"a paragraph mark alone joins two paragraphs", {{10, 11}}, "Keep this.Gone too.\nWhenile done"},
      {"two runs", {{5, 10}, {25, 28}}, "Keep \nGone too.\nWhen done"},
  };
  for (const Case& c : cases) {
    TestDocument doc;
    doc.pieces = {{text, false}};
    doc.deletedCps = c.deleted;
    EXPECT_EQ(ExtractDoc(doc).text, c.expected) << c.name;
    // The same ranges must hold when the text is an 8-bit piece, where positions still count
    // characters.
    doc.pieces = {{text, true}};
    EXPECT_EQ(ExtractDoc(doc).text, c.expected) << c.name << " (8-bit)";
  }
}

// Word's list tables: LSTF records, then the levels of every list after the
// PlfLst's length (number text with level placeholders), LFO overrides with
// start-at levels, and paragraphs that name an override and a level.

TestDocument ListDocument() {
  using Level = TestListLevel;
  TestDocument doc;
  const std::u16string text = u"one\rsub\rsub\rtwo\rplain\rdot\ragain\rand\r";
  //                            0    4    8    12   16     22   26     32
  doc.pieces = {{text, false}};
  // Two lists, with ids 11 and 22; in the level texts the characters 0 and 1 are placeholders for
  // the numbers of levels zero and one, so "\x00.\x01)" renders as "1.a)".
  doc.plfLst = BuildPlfLst({{11,
                             {{0, std::u16string(u"\x00" u".", 2)},
                              {4, std::u16string(u"\x00" u".\x01" u")", 4)}}},
                            {22, {{23, u"\xF0B7"}}}});
  // Overrides are named by 1-based index: 1 and 3 both use list 11, and 3 adds a start-at, so its
  // paragraphs "again" and "and" count from 1 afresh instead of continuing after "two".
  doc.plfLfo = BuildPlfLfo({{11, {}}, {22, {}}, {11, {{0, 1}}}});
  // Each entry is start, end, override index, level; "plain" at 16 to 22 has no entry and so gets
  // no label.
  doc.listParagraphs = {{0, 4, 1, 0},   {4, 8, 1, 1},   {8, 12, 1, 1}, {12, 16, 1, 0},
                        {22, 26, 2, 0}, {26, 32, 3, 0}, {32, 36, 3, 0}};
  return doc;
}

TEST(DocText, ListNumbersFromTheListTables) {
  const TestDocument doc = ListDocument();
  const Extracted out = ExtractDoc(doc);
  EXPECT_EQ(out.code, S_OK);
  // "sub" at level one counts a then b under its parent's 1, and "two" returns to level zero as 2;
  // the bullet list's private-use text comes out as the same bullet the symbol case below expects.
  EXPECT_EQ(out.text, "1. one\n1.a) sub\n1.b) sub\n2. two\nplain\n\xE2\x80\xA2 dot\n1. again\n2. and");

  // Symbol-font characters kept in the private-use range show as what they draw.
  TestDocument symbols;
  symbols.pieces = {{u"\xF0B7 item \xF0D8 next \xF0FC done\r", false}};
  EXPECT_EQ(ExtractDoc(symbols).text, "\xE2\x80\xA2 item \xE2\x9E\xA2 next \xE2\x9C\x93 done");
}

// Every case here must yield the text unlabelled and never a failure code: list tables that cannot
// be read only lose the labels.
TEST(DocText, ListTablesWordDoesNotWriteCostLabelsNotText) {
  const std::string plain = "one\nsub\nsub\ntwo\nplain\ndot\nagain\nand";
  // The levels inside the PlfLst's length: read where Word puts them, they
  // are not there.
  TestDocument inside = ListDocument();
  inside.levelsInsideLength = true;
  EXPECT_EQ(ExtractDoc(inside).code, S_OK);
  EXPECT_EQ(ExtractDoc(inside).text, plain);
  // Tables cut short: inside the LSTF records, and inside the levels.
  for (size_t keep : {size_t(40), size_t(2 + 2 * 28 + 10)}) {
    TestDocument cut = ListDocument();
    cut.plfLst.resize(keep);
    EXPECT_EQ(ExtractDoc(cut).text, plain) << keep;
  }
  // An override naming a list that does not exist, and a level past the
  // list's (a simple list has one): no label, or the list's last level.
  TestDocument odd = ListDocument();
  // Override 1 now names list 99, which does not exist, so "one" is unlabelled; the paragraph at
  // 22 asks for level 5 of a one-level list and falls back to that list's only level, the bullet.
  odd.plfLfo = BuildPlfLfo({{99, {}}, {22, {}}, {11, {}}});
  odd.listParagraphs = {{0, 4, 1, 0}, {22, 26, 2, 5}};
  EXPECT_EQ(ExtractDoc(odd).text, "one\nsub\nsub\ntwo\nplain\n\xE2\x80\xA2 dot\nagain\nand");
}

TEST(DocText, ListsGivenByParagraphStyles) {
  TestDocument doc = ListDocument();
  // 0 Normal; 1 a numbered style; 2 based on 1, one level down; 3 based on
  // 2 but taking another list; 4 and 5 based on each other (a loop).
  doc.styles = {{}, {0x0FFF, 1, 0}, {1, -1, 1}, {2, 2, -1}, {5, -1, -1}, {4, -1, -1}};
  // The fifth field is the paragraph's style and the sixth marks list settings of its own that
  // take precedence over the style's.
  doc.listParagraphs = {
      {0, 4, 0, 0, 1, false},   // "one": style 1 -> 1.
      {4, 8, 0, 0, 2, false},   // "sub": style 2 -> 1.a)
      {8, 12, 0, 0, 2, false},  // "sub": 1.b)
      {12, 16, 0, 0, 1, true},  // "two": its own sprmPIlfo 0 takes it out of the list
      {16, 22, 0, 0, 4, false}, // "plain": a style loop, no list
      {22, 26, 0, 0, 3, false}, // "dot": style 3 -> list 2 at level 1 of a one-level list
      {26, 32, 1, 0, 5, true},  // "again": its own list settings over a style
  };
  const Extracted out = ExtractDoc(doc);
  EXPECT_EQ(out.code, S_OK);
  // "again" gets 2 rather than 1 because "two" was taken out of the list, so list 11's level-zero
  // count stood at 1 after "one".
  EXPECT_EQ(out.text, "1. one\n1.a) sub\n1.b) sub\ntwo\nplain\n\xE2\x80\xA2 dot\n2. again\nand");
}

TEST(DocText, SymbolCharactersFromRunFormatting) {
  TestDocument doc;
  // Word stores a symbol as "(" with the font and the code in sprmCSymbol.
  doc.pieces = {{u"tick ( alpha ( e ( other ( plain (\r", false}};
  //              0    5       13 15  18    24      32
  doc.fonts = {u"Times New Roman", u"Wingdings", u"Symbol", u"Arial"};
  // Each entry is position, font index, code: the "(" at 5 in font 1 becomes a tick, at 13 in font
  // 2 an alpha, at 17 an e-acute; the one at 25 names font 7, past the four-font table, yet still
  // shows as a bullet, while the "(" at 32 has no entry and stays.
  doc.symbols = {{5, 1, 0xF0FC}, {13, 2, 0xF061}, {17, 3, 0x00E9}, {25, 7, 0xF0B7}};
  const Extracted out = ExtractDoc(doc);
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "tick \u2713 alpha \u03B1 e \u00E9 other \u2022 plain (");
  // Without a font table the symbol fonts' common characters still show;
  // others keep their private-use code.
  doc.fonts.clear();
  EXPECT_EQ(ExtractDoc(doc).text, "tick \u2713 alpha \uF061 e \u00E9 other \u2022 plain (");
}

TEST(DocText, SubDocumentsInReadingOrder) {
  // Stories in position order: main, footnotes, headers, (macros), comments,
  // endnotes, text boxes, header text boxes.
  TestDocument doc;
  doc.pieces = {{u"Body\x02 more\x02\r", true},
                {u"\x02 fn\r", true},
                {u"\x03\r\rHeader\r", true},
                {u"\x05" u"comment\r", true},
                {u"\x02 en\r", true},
                {u"box\r", true},
                {u"hbox\r", true}};
  // Lengths follow storage order and sum to the 50 characters of the pieces; the expectation shows
  // a different reading order, with endnotes and text boxes before comments, headers after them,
  // and the reference marks at 4 and 10 numbered 1 and i.
  doc.ccp = {12, 5, 10, 0, 9, 5, 4, 5};
  doc.footnoteRefCps = {4};
  doc.endnoteRefCps = {10};
  const Extracted out = ExtractDoc(doc);
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "Body1 morei\n1 fn\ni en\nbox\ncomment\nHeader\nhbox");
}

TEST(DocText, FirstChunkHasNoBreakAndLongParagraphsAreSplit) {
  TestDocument doc;
  // 200000 characters must be split into several chunks; the pair at 65535 and 65536 straddles a
  // 64K boundary, and each chunk is checked not to end on a high surrogate.
  std::u16string big(200000, u'x');
  big[65535] = u'\xD83D';  // a surrogate pair across the split point stays whole
  big[65536] = u'\xDE00';
  doc.pieces = {{big + u"\r", false}};
  ChunkSink sink;
  ASSERT_EQ(ExtractWordDocument(BuildWordDocument(doc), sink), S_OK);
  ASSERT_GT(sink.Entries().size(), 1u);
  EXPECT_EQ(sink.Entries().front().breakType, CHUNK_NO_BREAK);
  std::u16string joined;
  for (const auto& e : sink.Entries()) {
    EXPECT_EQ(e.breakType, CHUNK_NO_BREAK);
    ASSERT_FALSE(e.text.empty());
    EXPECT_FALSE(e.text.back() >= 0xD800 && e.text.back() <= 0xDBFF);
    joined += e.text;
  }
  // The closing paragraph mark contributes no text, so the joined chunks equal the text without
  // it.
  EXPECT_EQ(joined, big);
}

// The reader hands out a step at a time: what it holds after one step is
// bounded whatever the document's size or shape.
TEST(DocText, TextComesOutAStepAtATime) {
  // Each shape is five steps' worth of characters, so a reader that gives out everything at once
  // would fail the per-step bounds; Take drains the sink after every step so HeldChars measures
  // one step only.
  struct Case {
    const char* what;
    std::u16string text;
  };
  std::u16string paragraphs;
  while (paragraphs.size() < 5 * kDocStepChars) paragraphs += u"a short paragraph\r";
  const Case cases[] = {
      {"short paragraphs", paragraphs},
      {"empty paragraphs", std::u16string(5 * kDocStepChars, u'\r')},
      {"one long paragraph", std::u16string(5 * kDocStepChars, u'x') + u"\r"},
  };
  for (const Case& c : cases) {
    TestDocument doc;
    doc.pieces = {{c.text, true}};
    const std::string bytes = BuildWordDocument(doc);
    const MemorySource source(bytes);
    WordDocumentReader reader;
    ASSERT_EQ(reader.Open(source), S_OK) << c.what;
    ChunkSink sink;
    std::u16string joined;
    size_t steps = 0;
    HRESULT hr = S_OK;
    while ((hr = reader.Step(sink)) == S_OK) {
      ++steps;
      EXPECT_LE(sink.Entries().size(), kDocStepChars + 1) << c.what;
      EXPECT_LE(sink.HeldChars(), kDocStepChars + 64 * 1024) << c.what;
      ChunkSink::Entry entry;
      while (sink.Take(entry)) joined += entry.text;
    }
    // Step returns S_OK while text remains and S_FALSE once the document is done; the sink is
    // drained once more for the last step's entries.
    EXPECT_EQ(hr, S_FALSE) << c.what;
    EXPECT_GE(steps, 5u) << c.what;
    ChunkSink::Entry entry;
    while (sink.Take(entry)) joined += entry.text;
    std::u16string expected = c.text;
    // Take yields entry text only, with no break markers, so paragraph marks are removed from the
    // expectation.
    expected.erase(std::remove(expected.begin(), expected.end(), u'\r'), expected.end());
    EXPECT_EQ(joined, expected) << c.what;
  }
}

// A Word 6/95 document without a piece table: 8-bit text from fcMin in the
// code page of the document's language.
std::string Word6Document(uint16_t lid, const std::string& text) {
  // A 0x300-byte header followed by the text; the value at 0x18 is where the text starts and the
  // one at 0x1C where it ends, e.g. 0x300 and 0x307 for a seven-byte text.
  std::string wd(0x300, '\0');
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) wd[at + i] = char(v >> (8 * i));
  };
  put(0, 0xA5DC, 2);
  put(2, 101, 2);
  put(6, lid, 2);
  put(0x18, 0x300, 4);
  put(0x1C, uint32_t(0x300 + text.size()), 4);
  put(0x34, uint32_t(text.size()), 4);
  return BuildCompoundFile({{"WordDocument", wd + text}});
}

TEST(DocText, Word6TextInTheCodePageOfItsLanguage) {
  struct Case {
    uint16_t lid;
    std::string bytes;
    std::string expected;
  };
  // The same kind of 8-bit bytes read differently by language id: the expectations show quotes and
  // e-acute, Cyrillic, and Greek.
  const Case cases[] = {
      {0x0409, "\x93Quoted\x94 caf\xE9\r", "\u201CQuoted\u201D caf\u00E9"},
      {0x0419, "\xCF\xF0\xE8\xE2\xE5\xF2\r", "\u041F\u0440\u0438\u0432\u0435\u0442"},
      {0x0408, "\xE1\xE5\xE3\r", "\u03B1\u03B5\u03B3"},
  };
  for (const Case& c : cases) {
    const Extracted out = Extract(Word6Document(c.lid, c.bytes));
    EXPECT_EQ(out.code, S_OK) << std::hex << c.lid;
    EXPECT_EQ(out.text, c.expected) << std::hex << c.lid;
  }
}

// Only EQ fields, in either case, give text: the base of an overstrike, with an escaped comma
// kept; other switches, an unclosed group or another field name give an empty result.
TEST(DocText, EqFieldText) {
  EXPECT_EQ(EqFieldText(u" EQ \\o\\ad(\\s\\up 9(ruby),base)"), u"base");
  EXPECT_EQ(EqFieldText(u"eq \\o(\\s\\up 8(a),b\\,c)"), u"b,c");
  EXPECT_EQ(EqFieldText(u" EQ \\f(1,2)"), u"");
  EXPECT_EQ(EqFieldText(u" EQ \\o(unclosed"), u"");
  EXPECT_EQ(EqFieldText(u" DATE \\o(a,b)"), u"");
}

// --- Failures ---

TEST(DocFailures, CodesForDocumentsThatCannotBeRead) {
  TestDocument encrypted;
  encrypted.pieces = {{u"secret\r", true}};
  encrypted.flags = 0x0100;
  TestDocument obfuscated = encrypted;
  obfuscated.flags = 0x8000;

  StreamList notWord = {{"Workbook", std::string(5000, 'x')}};
  StreamList oldWord = WordStreams(encrypted);
  oldWord[0].second[2] = 45;  // nFib of Word 2
  oldWord[0].second[0x0A] = 0;
  oldWord[0].second[0x0B] = 0x02;
  // Keeps only the first stream, so the table stream is missing.
  StreamList noTable = {WordStreams(TestDocument{{{u"x\r", true}}})[0]};

  std::string random(8192, '\0');
  uint32_t seed = 12345;
  // A fixed-seed linear congruential sequence, taking bits from above the lowest sixteen, makes
  // the random case the same on every run.
  for (char& c : random) c = char((seed = seed * 1103515245u + 12345u) >> 16);

  struct Case {
    const char* name;
    std::string bytes;
    HRESULT code;
  };
  // Brace initialization runs in order, so "random bytes" copies the buffer before "signature
  // only" calls replace on it and changes it.
  const Case cases[] = {
      {"encrypted", BuildWordDocument(encrypted), FILTER_E_PASSWORD},
      {"obfuscated", BuildWordDocument(obfuscated), FILTER_E_PASSWORD},
      {"random bytes", random, FILTER_E_UNKNOWNFORMAT},
      {"empty file", "", FILTER_E_UNKNOWNFORMAT},
      {"compound file without Word", BuildCompoundFile(notWord), FILTER_E_UNKNOWNFORMAT},
      {"Word 2 file", BuildCompoundFile(oldWord), FILTER_E_UNKNOWNFORMAT},
      {"signature only", random.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), E_FILE_CORRUPT},
      {"table stream missing", BuildCompoundFile(noTable), E_FILE_CORRUPT},
  };
  for (const Case& c : cases) {
    const Extracted out = Extract(c.bytes);
    EXPECT_EQ(out.code, c.code) << c.name;
    EXPECT_EQ(out.text, "") << c.name;
  }
}

TEST(DocFailures, DamagedStructuresAreRefused) {
  const StreamList good = WordStreams(TestDocument{{{u"hello world\r", true}}});
  // Applies a change to copies of the Word stream and the table stream, then extracts; each case
  // starts again from the undamaged streams.
  auto with = [&](auto change) {
    StreamList s = good;
    change(s[0].second, s[1].second);
    return Extract(BuildCompoundFile(s));
  };
  auto put32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
  };
  // 154 + 33 * 8 = 418, the offset in the Word stream of the 32-bit value these cases overwrite to
  // push the piece table out of its stream.
  constexpr size_t kClxPair = 154 + 33 * 8;
  struct Case {
    const char* name;
    Extracted out;
  };
  const Case cases[] = {
      {"piece table beyond its stream", with([&](std::string& wd, std::string&) { put32(wd, kClxPair, 1u << 30); })},
      {"piece table length absurd", with([&](std::string&, std::string& t) { put32(t, 1, 0xFFFFFFF0u); })},
      {"piece table not a multiple", with([&](std::string&, std::string& t) { put32(t, 1, 15); })},
      {"unknown CLX record", with([&](std::string&, std::string& t) { t[0] = 7; })},
      {"text length absurd", with([&](std::string& wd, std::string&) { put32(wd, 64 + 12, 0x7FFFFFFF); })},
      {"text beyond the pieces", with([&](std::string& wd, std::string&) { put32(wd, 64 + 12, 100); })},
      {"piece beyond the stream", with([&](std::string&, std::string& t) { put32(t, 1 + 4 + 8 + 2, 0x7FFFFF); })},
      {"FIB cut short", with([&](std::string& wd, std::string&) { wd.resize(100); })},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.out.code == E_FILE_CORRUPT) << c.name << " " << std::hex << c.out.code;
  }
  // Text before the damage comes out.
  EXPECT_EQ(cases[5].out.text, "hello world");
}

TEST(DocFailures, TruncatedStreamGivesTextUpToTheDamage) {
  TestDocument doc;
  doc.pieces = {{u"first paragraph\rsecond paragraph\r", true}};
  StreamList streams = WordStreams(doc);
  // The text sits at offset 1024 and this piece is 8-bit, so 20 bytes keep "first paragraph" with
  // its mark (16) plus "seco" (4).
  streams[0].second.resize(1024 + 20);  // cut inside the second paragraph
  const Extracted out = Extract(BuildCompoundFile(streams));
  EXPECT_EQ(out.code, E_FILE_CORRUPT);
  EXPECT_EQ(out.text, "first paragraph\nseco");
}

TEST(DocFilter, ThroughLoadIFilter) {
  // Text, chosen by an upper-case extension.
  TempFile good("good.DOC", BuildWordDocument(TestDocument{{{u"one\rtwo\r", true}}}));
  // The upper-case extension must still select the filter.
  const FilterRun ok = RunFilter(good.Path());
  EXPECT_EQ(ok.initCode, S_OK);
  EXPECT_EQ(ok.text, u"one\ntwo");
  EXPECT_EQ(ok.endCode, FILTER_E_END_OF_CHUNKS);

  TempFile random("random.doc", std::string(4096, '\x5A'));
  EXPECT_EQ(RunFilter(random.Path()).initCode, FILTER_E_UNKNOWNFORMAT);

  // Damage after the start: the text before it, then the code.
  TestDocument doc;
  doc.pieces = {{u"kept\rlost paragraph\r", true}};
  StreamList streams = WordStreams(doc);
  // 7 bytes keep "kept" with its mark (5) plus "lo" (2); Init succeeds, the text comes out, then
  // GetChunk reports the damage.
  streams[0].second.resize(1024 + 7);
  TempFile cut("cut.doc", BuildCompoundFile(streams));
  const FilterRun partial = RunFilter(cut.Path());
  EXPECT_EQ(partial.initCode, S_OK);
  EXPECT_EQ(partial.text, u"kept\nlo");
  EXPECT_EQ(partial.endCode, E_FILE_CORRUPT);
}

// --- Real documents ---

// A document LibreOffice wrote: list labels, and symbol-font characters read
// in their run's font.
TEST(DocFixture, LibreOfficeListsAndSymbols) {
  // Read from the source tree rather than the optional corpus, so this check runs on every build.
  const Extracted out = Extract(ReadBytes(std::string(QM_SOURCE_DIR) + "/tests/fixtures/doc/lo_lists_symbols.doc"));
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text,
            "1. Scope\n1.1. Terms\n1.2. Sources\n2. Method\nText under it.\nStyled list follows.\n1. Open the lid\n"
            "a) Check the seal\nb) Check the date\n2. Close the lid\nDone.\nTick \u2713 alpha \u03B1 end");
}

TEST(DocCorpus, RealDocuments) {
  REQUIRE_CORPUS();
  struct Case {
    const char* file;
    std::vector<std::string> contains;
    // Defaulted so cases may list only what must appear.
    std::vector<std::string> lacks = {};
  };
  const Case cases[] = {
      // Tracked changes as accepted: insertions kept, deletions gone.
      {"doc/nwe_test01.doc", {"This text has been inserted, \u273Band should be included"}, {"should not be included"}},
      {"doc/poi_MarkAuthorsTable.doc", {"services provided by iControl.  When the overall"}, {"Whenile"}},
      {"doc/nwe_test11.doc", {"\u8FD9\u662F\u4E00\u4E2A\u7528\u6765\u6D4B\u8BD5", "This is a test for parsing the Word file"}},
      {"doc/poi_o_kurs.doc", {"\u041C\u0418\u041D\u0418\u0421\u0422\u0415\u0420\u0421\u0422\u0412\u041E"}},
      {"doc/nwe_test03.doc", {"\nLicense\tGPL v3.0\tLGPL v3.0\tBSD\tMIT (X11)\tApache v2.0\n"}},
      {"doc/nwe_test13.doc", {"Paragraph 11\n", "Paragraph 2i\n", "1 This is a footnote", "i This is an endnote"}},
      {"doc/poi_test-fields.doc", {"19/11/2010 14:49:00", "Footnote with field: Fridrich Strba"}},
      {"doc/tika_testWORD_various.doc",
       {"Row 1 Col 1\tRow 1 Col 2\tRow 1 Col 3\nRow 2 Col 1", "This is a hyperlink", "This is the header text.",
        "\U00010332\U0001033F"}},
      {"doc/tika_testWORD_phonetic.doc", {"\u6771\u4EAC"}},
      {"doc/poi_Word6.doc", {"The quick brown fox jumps over the lazy dog"}},
      {"mixed-case/poi_cn.orthodox.www_divenbog_APRIL_30-APRIL.DOC", {"Apostle James, Son of Zebedee"}},
  };
  for (const Case& c : cases) {
    const Extracted out = Extract(ReadBytes(Corpus(c.file)));
    EXPECT_EQ(out.code, S_OK) << c.file;
    for (const auto& s : c.contains) EXPECT_NE(out.text.find(s), std::string::npos) << c.file << ": " << s;
    for (const auto& s : c.lacks) EXPECT_EQ(out.text.find(s), std::string::npos) << c.file << ": " << s;
    // No document may show field code, so HYPERLINK must be absent everywhere.
    EXPECT_EQ(out.text.find("HYPERLINK"), std::string::npos) << c.file;
  }
}

// Every line the reference text shows with a list label (a number, a letter
// or a bullet before the text) comes out the same: labels as Word numbers them.
TEST(DocCorpus, ListLabelsAsInTheReference) {
  REQUIRE_CORPUS();
  // A line counts as labelled when it starts with digits or a lower-case letter followed by a dot
  // or parenthesis, or with a bullet, then a space and a non-space character.
  const std::regex labelled(R"(^(\d+[.)]|[a-z][.)]|\xE2\x80\xA2) \S)");
  auto trim = [](std::string line) {
    // A UTF-8 byte order mark at the start of a reference file is dropped before trimming spaces,
    // tabs and carriage returns.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    const size_t first = line.find_first_not_of(" \t\r");
    const size_t last = line.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
  };
  struct Case {
    const char* file;
    size_t atLeast;  // labelled lines the reference holds
  };
  for (const Case& c : {Case{"doc/poi_MarkAuthorsTable.doc", 20}, Case{"doc/poi_o_kurs.doc", 7},
                        Case{"doc/tika_testWORD_various.doc", 6}}) {
    const Extracted out = Extract(ReadBytes(Corpus(c.file)));
    ASSERT_EQ(out.code, S_OK) << c.file;
    std::set<std::string> ours;
    std::istringstream text(out.text);
    // The extracted lines go into a set, so order and repeats do not matter; each labelled
    // reference line need only appear somewhere.
    for (std::string line; std::getline(text, line);) ours.insert(trim(line));
    std::istringstream reference(ReadBytes(Corpus(std::string(c.file) + ".ref.txt")));
    size_t seen = 0;
    for (std::string line; std::getline(reference, line);) {
      line = trim(line);
      if (!std::regex_search(line, labelled)) continue;
      ++seen;
      EXPECT_TRUE(ours.count(line)) << c.file << ": " << line;
    }
    // Guards against a reference with too few labelled lines letting the test pass with little
    // checked.
    EXPECT_GE(seen, c.atLeast) << c.file;
  }
}

TEST(DocCorpus, ThroughTheRegisteredFilter) {
  REQUIRE_CORPUS();
  const FilterRun ok = RunFilter(Corpus("doc/textract_standardized_text.doc"));
  EXPECT_EQ(ok.initCode, S_OK);
  EXPECT_EQ(ok.endCode, FILTER_E_END_OF_CHUNKS);
  EXPECT_NE(ok.text.find(u"the quick brown fox jumps over the lazy dog"), std::u16string::npos);

  // Password-protected documents are refused at Init, not while reading chunks.
  for (const char* file : {"doc/msoffcrypto_rc4cryptoapi_password.doc", "doc/tika_testWORD_protected_passtika.doc"})
    EXPECT_EQ(RunFilter(Corpus(file)).initCode, FILTER_E_PASSWORD) << file;
  EXPECT_EQ(RunFilter(Corpus("doc/nwe_badfile-01-bad-header.doc")).initCode, E_FILE_CORRUPT);
  // A missing file fails at load, before any filter is created.
  EXPECT_EQ(RunFilter(Corpus("doc/missing.doc")).loadCode, E_FILE_NOT_FOUND);
}

TEST(DocCorpus, TruncatedRealDocumentsFailCleanly) {
  REQUIRE_CORPUS();
  for (const char* file : {"doc/nwe_test03.doc", "doc/poi_o_kurs.doc", "doc/poi_Word6.doc"}) {
    const std::string bytes = ReadBytes(Corpus(file));
    // Cuts from nothing to all but the last byte; any of the three codes is accepted, and the text
    // is not checked.
    for (size_t keep : {size_t(0), size_t(7), size_t(512), bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
      const Extracted out = Extract(bytes.substr(0, keep));
      EXPECT_TRUE(out.code == S_OK || out.code == E_FILE_CORRUPT || out.code == FILTER_E_UNKNOWNFORMAT)
          << file << " cut at " << keep << ": " << std::hex << out.code;
    }
  }
}

}  // namespace
