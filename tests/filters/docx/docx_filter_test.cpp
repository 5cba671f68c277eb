/*
 * Tests the DOCX text filter, mostly through Extract on packages from BuildDocx, BuildZip and
 * BuildOdt. The tests cover body markup cases with their expected text and the order of notes,
 * headers and footers after the body. They also cover list labels resolved through the numbering
 * and styles parts, damaged, hostile and foreign input, and parts named many times. The last test
 * reads the document step by step through the filter interface and compares the result with one
 * ExtractDocx pass. P, R and T wrap paragraphs, runs and space-preserving text so each case states
 * only what it tests.
 */
#include "filters/docx/docx_filter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/core/byte_source.h"
#include "platform/core/files.h"

#include "tests/filters/zipxml/package_builder.h"

namespace {

std::string P(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
std::string R(const std::string& content) { return "<w:r>" + content + "</w:r>"; }
// xml:space="preserve" keeps edge spaces such as in "keep " and " here", which the expected texts
// rely on.
std::string T(const std::string& text) { return R("<w:t xml:space=\"preserve\">" + text + "</w:t>"); }

TEST(DocxFilterTest, BodyText) {
  // Text between begin and separate is the instruction, text between separate and end the result.
  const std::string fieldBegin = R("<w:fldChar w:fldCharType=\"begin\"/>");
  const std::string fieldSeparate = R("<w:fldChar w:fldCharType=\"separate\"/>");
  const std::string fieldEnd = R("<w:fldChar w:fldCharType=\"end\"/>");
  // The same text box sits in both Choice and Fallback; the expected "boxed\nbefore" holds it
  // once, ahead of its paragraph's own text.
  const std::string mc = "<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><w:txbxContent>" +
                         P(T("boxed")) + "</w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict><w:txbxContent>" +
                         P(T("boxed")) + "</w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent>";
  // Expected text joins paragraphs with newlines and has none at the end. In the table case, cells
  // are joined by tabs and a cell's paragraphs by a space ("b b2"), and an empty last cell leaves
  // "c\t".
  struct Case {
    const char* what;
    std::string body;
    std::string text;
  } cases[] = {
      {"runs join, paragraphs are lines", P(T("Hel") + T("lo")) + P(T("world")), "Hello\nworld"},
      {"empty paragraphs stay", P(T("a")) + P("") + P(T("b")), "a\n\nb"},
      {"tab, breaks, hyphen", P(R("<w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t><w:noBreakHyphen/><w:t>e</w:t>")),
       "a\tb\nc\nd-e"},
      {"symbol through its character", P(R("<w:sym w:font=\"Symbol\" w:char=\"03A9\"/>")), "\xCE\xA9"},
      {"symbol-font characters as what they draw",
       P(R("<w:sym w:font=\"Symbol\" w:char=\"F061\"/>") + R("<w:sym w:font=\"Wingdings\" w:char=\"F0FC\"/>") +
         R("<w:sym w:font=\"Unnamed\" w:char=\"F0B7\"/>")),
       "\xCE\xB1\xE2\x9C\x93\xE2\x80\xA2"},
      {"runs in a symbol font",
       P(R("<w:rPr><w:rFonts w:ascii=\"Symbol\" w:hAnsi=\"Symbol\"/></w:rPr><w:t>abg \xEF\x82\xAE</w:t>") +
         T(" plain a \xEF\x82\xB7")),
       "\xCE\xB1\xCE\xB2\xCE\xB3 \xE2\x86\x92 plain a \xE2\x80\xA2"},
      {"tab stops of the paragraph are no text",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs><w:rPr><w:vanish/></w:rPr></w:pPr>" + T("x") + "</w:p>",
       "x"},
      {"table: cells by tabs, rows by lines",
       "<w:tbl><w:tr><w:tc>" + P(T("a")) + "</w:tc><w:tc>" + P(T("b")) + P(T("b2")) + "</w:tc></w:tr><w:tr><w:tc>" +
           P(T("c")) + "</w:tc><w:tc>" + P("") + "</w:tc></w:tr></w:tbl>" + P(T("after")),
       "a\tb b2\nc\t\nafter"},
      {"text box once: the Choice branch only", P(T("before") + R(mc)), "boxed\nbefore"},
      {"tracked changes accepted",
       P(T("keep ") + "<w:ins>" + T("inserted ") + "</w:ins><w:del>" + R("<w:delText>deleted</w:delText>") + "</w:del>" +
         T("end")),
       "keep inserted end"},
      {"field result kept, instruction dropped",
       P(T("see ") + fieldBegin + R("<w:instrText> HYPERLINK \"http://x\" </w:instrText>") + fieldSeparate + T("link") +
         fieldEnd + T(" here")) +
           P("<w:fldSimple w:instr=\"PAGE\">" + T("7") + "</w:fldSimple>"),
       "see link here\n7"},
      {"hidden text dropped", P(T("shown ") + R("<w:rPr><w:vanish/></w:rPr><w:t>hidden</w:t>") +
                                 R("<w:rPr><w:vanish w:val=\"0\"/></w:rPr><w:t>visible</w:t>")),
       "shown visible"},
      {"phonetic guide dropped, base kept",
       P(R("<w:ruby><w:rt>" + T("toukyou") + "</w:rt><w:rubyBase>" + T("\xE6\x9D\xB1\xE4\xBA\xAC") + "</w:rubyBase></w:ruby>")),
       "\xE6\x9D\xB1\xE4\xBA\xAC"},
      {"list items are their own lines",
       "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" + T("one") + "</w:p>" +
           "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" + T("two") + "</w:p>",
       "one\ntwo"},
  };
  // Each expectation carries the case label so a failure names it.
  for (const auto& c : cases) {
    const Extracted out = Extract(ExtractDocx, BuildDocx(c.body));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

TEST(DocxFilterTest, NotesThenHeadersThenFootersAfterTheBody) {
  // Parts written by hand declare the w: namespace themselves.
  const std::string ns = "xmlns:w=\"" + std::string(kWordNs) + "\"";
  DocxSpec spec;
  spec.mainPart = "word/main.xml";  // found through the relationships, not by name
  spec.body = P(T("Body") + R("<w:footnoteReference w:id=\"2\"/>")) + P(T("more") + R("<w:endnoteReference w:id=\"1\"/>")) +
              "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId3\"/>"
              "<w:footerReference w:type=\"default\" r:id=\"rId4\"/></w:sectPr>";
  // Targets are spelled relative, parent-relative and absolute; one footer is named twice, and one
  // header relationship is referenced by no section.
  spec.rels = {{"footer", "parts/foot.xml"}, {"endnotes", "endnotes.xml"}, {"header", "../word/head.xml"},
               {"footer", "parts/foot.xml"}, {"footnotes", "/word/footnotes.xml"}, {"header", "unused.xml"}};
  spec.extra = {
      {"word/footnotes.xml", "<w:footnotes " + ns + "><w:footnote w:type=\"separator\" w:id=\"-1\">" + P(T("----")) +
                                 "</w:footnote><w:footnote w:id=\"2\">" + P(R("<w:footnoteRef/>") + T(" Foot")) +
                                 "</w:footnote></w:footnotes>"},
      {"word/endnotes.xml", "<w:endnotes " + ns + "><w:endnote w:id=\"1\">" + P(R("<w:endnoteRef/>") + T(" End")) +
                                "</w:endnote></w:endnotes>"},
      {"word/head.xml", "<w:hdr " + ns + ">" + P(T("Head")) + "</w:hdr>"},
      {"word/parts/foot.xml", "<w:ftr " + ns + ">" + P(T("Foot line")) + "</w:ftr>"},
      {"word/unused.xml", "<w:hdr " + ns + ">" + P(T("Never referenced")) + "</w:hdr>"},
  };
  const Extracted out = Extract(ExtractDocx, BuildDocx(spec));
  EXPECT_EQ(out.code, S_OK);
  // Footnote id 2 renders as "1" and the endnote as "i" at their references, and the separator
  // footnote gives nothing. Footnote, endnote, header and footer lines follow, the footer once and
  // the unreferenced header never.
  EXPECT_EQ(out.text, "Body1\nmorei\n1 Foot\ni End\nHead\nFoot line");
}

TEST(DocxFilterTest, ListLabelsFromTheNumberingPart) {
  const std::string ns = "xmlns:w=\"" + std::string(kWordNs) + "\"";
  // A paragraph numbered by numId and level.
  auto item = [](int numId, int level, const std::string& text) {
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
           std::to_string(numId) + "\"/></w:numPr></w:pPr>" + T(text) + "</w:p>";
  };
  DocxSpec spec;
  spec.body = item(1, 0, "one") + item(1, 1, "sub") + item(1, 1, "sub2") + item(1, 0, "two") + item(2, 0, "dot") +
              P(T("plain")) + item(3, 0, "restarted") + item(9, 0, "unknown list");
  spec.rels = {{"numbering", "numbering.xml"}};
  spec.extra = {{"word/numbering.xml",
                 "<w:numbering " + ns +
                     "><w:abstractNum w:abstractNumId=\"0\">"
                     "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl>"
                     "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/><w:lvlText w:val=\"%1.%2)\"/></w:lvl>"
                     "</w:abstractNum><w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/>"
                     "<w:lvlText w:val=\"\xEF\x82\xB7\"/></w:lvl></w:abstractNum>"
                     "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
                     "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
                     "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">"
                     "<w:startOverride w:val=\"5\"/></w:lvlOverride></w:num></w:numbering>"}};
  const Extracted out = Extract(ExtractDocx, BuildDocx(spec));
  EXPECT_EQ(out.code, S_OK);
  // Level 1's "%1.%2)" with lowerLetter gives "1.a)" then "1.b)". The bullet's symbol-font
  // character appears as a plain bullet. numId 3 starts at 5, and numId 9 matches no w:num, so its
  // paragraph gets no label.
  EXPECT_EQ(out.text, "1. one\n1.a) sub\n1.b) sub2\n2. two\n\xE2\x80\xA2 dot\nplain\n5. restarted\nunknown list");
}

// Numbering that Word resolves beyond the paragraph's own w:numPr: through
// the paragraph style and its basedOn chain, lists sharing an abstract list,
// start overrides that restart, whole-level overrides, and w:lvlRestart.
TEST(DocxFilterTest, ListLabelsThroughStylesOverridesAndRestarts) {
  const std::string ns = "xmlns:w=\"" + std::string(kWordNs) + "\"";
  auto item = [](int numId, int level, const std::string& text) {
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
           std::to_string(numId) + "\"/></w:numPr></w:pPr>" + T(text) + "</w:p>";
  };
  // A paragraph with a style and an optional numPr of its own.
  auto styled = [](const std::string& style, const std::string& numPr, const std::string& text) {
    return "<w:p><w:pPr><w:pStyle w:val=\"" + style + "\"/>" + numPr + "</w:pPr>" + T(text) + "</w:p>";
  };
  // A level starting at 1; `extra` goes before lvlText.
  auto level = [](int ilvl, const std::string& fmt, const std::string& text, const std::string& extra = "") {
    return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"" + fmt +
           "\"/>" + extra + "<w:lvlText w:val=\"" + text + "\"/></w:lvl>";
  };
  // numIds 1-4 share abstract 0 and numId 5 uses abstract 1; numId 3 overrides level 0's start to
  // 1, and numId 4 replaces level 0 with upper letters and "%1:".
  const std::string numbering =
      "<w:numbering " + ns + "><w:abstractNum w:abstractNumId=\"0\">" + level(0, "decimal", "%1.") +
      level(1, "lowerLetter", "%2)") + "</w:abstractNum><w:abstractNum w:abstractNumId=\"1\">" +
      level(0, "upperRoman", "%1.") + level(1, "decimal", "%1.%2") +
      level(2, "lowerRoman", "(%3)", "<w:lvlRestart w:val=\"1\"/>") + "</w:abstractNum>" +
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"1\"/>"
      "</w:lvlOverride></w:num>"
      "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\">" +
      level(0, "upperLetter", "%1:") + "</w:lvlOverride></w:num>"
      "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"1\"/></w:num></w:numbering>";
  // ListNumber gives numId 5 without a level; ListNumber2, based on it, adds level 1. Loop is
  // based on itself, and ListNumber3 is a character style carrying a numPr.
  const std::string styles =
      "<w:styles " + ns +
      "><w:style w:type=\"paragraph\" w:styleId=\"ListNumber\"><w:pPr><w:numPr><w:numId w:val=\"5\"/></w:numPr>"
      "</w:pPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"ListNumber2\"><w:basedOn w:val=\"ListNumber\"/>"
      "<w:pPr><w:numPr><w:ilvl w:val=\"1\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Loop\"><w:basedOn w:val=\"Loop\"/></w:style>"
      "<w:style w:type=\"character\" w:styleId=\"ListNumber3\"><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr>"
      "</w:pPr></w:style></w:styles>";
  // Style rows: ListNumber is level 0 of abstract 1, upper Roman, so "I." then "II.". ListNumber2
  // takes numId 5 from its base and level 1, "%1.%2" decimal, giving "I.1".
  const struct {
    const char* what;
    std::string body;
    std::string text;
  } rows[] = {
      {"a second list on the same abstract continues it", item(1, 0, "a") + item(1, 0, "b") + item(2, 0, "c"),
       "1. a\n2. b\n3. c"},
      {"a start override restarts: 1, 2, 3 then 1, 2, 3, 4",
       item(1, 0, "a") + item(1, 0, "b") + item(1, 0, "c") + P(T("Section two")) + item(3, 0, "a") + item(3, 0, "b") +
           item(3, 0, "c") + item(3, 0, "d"),
       "1. a\n2. b\n3. c\nSection two\n1. a\n2. b\n3. c\n4. d"},
      {"a whole level given in an override", item(4, 0, "x") + item(4, 0, "y"), "A: x\nB: y"},
      {"deeper levels restart after an outer item", item(1, 0, "a") + item(1, 1, "s") + item(1, 1, "t") +
           item(1, 0, "b") + item(1, 1, "u"),
       "1. a\na) s\nb) t\n2. b\na) u"},
      {"numbering through the paragraph style and basedOn",
       styled("ListNumber", "", "one") + styled("ListNumber2", "", "sub") + styled("ListNumber", "", "two"),
       "I. one\nI.1 sub\nII. two"},
      {"the paragraph's own level wins over its style's",
       styled("ListNumber2", "<w:numPr><w:ilvl w:val=\"0\"/></w:numPr>", "top"), "I. top"},
      {"numId 0 in the paragraph removes the style's numbering",
       styled("ListNumber", "<w:numPr><w:numId w:val=\"0\"/></w:numPr>", "plain"), "plain"},
      {"lvlRestart 1: level 3 restarts only after level 1 items",
       item(5, 0, "a") + item(5, 2, "p") + item(5, 1, "m") + item(5, 2, "q") + item(5, 0, "b") + item(5, 2, "r"),
       "I. a\n(i) p\nI.1 m\n(ii) q\nII. b\n(i) r"},
      {"a style that is its own base and a character style number nothing",
       styled("Loop", "", "loop") + styled("ListNumber3", "", "char"), "loop\nchar"},
  };
  // Each row builds a fresh package with the same numbering and styles, so list counters start
  // over per row.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DocxSpec package;
    package.body = row.body;
    package.rels = {{"numbering", "numbering.xml"}, {"styles", "styles.xml"}};
    package.extra = {{"word/numbering.xml", numbering}, {"word/styles.xml", styles}};
    const Extracted out = Extract(ExtractDocx, BuildDocx(package));
    EXPECT_EQ(out.code, S_OK);
    EXPECT_EQ(out.text, row.text);
  }
}

TEST(DocxFilterTest, DamageKeepsTheTextBeforeIt) {
  // Malformed XML: the paragraphs before the damage, then a failure.
  DocxSpec broken;
  // The third paragraph closes w:r while w:t is still open, which makes the XML malformed.
  broken.body = P(T("first")) + P(T("second")) + "<w:p><w:r><w:t>third</w:r></w:p>";
  Extracted out = Extract(ExtractDocx, BuildDocx(broken));
  EXPECT_TRUE(FAILED(out.code));
  // "first\nsecond" is 5 + 1 + 6 = 12 characters; anything after them is not checked.
  EXPECT_EQ(out.text.substr(0, 12), "first\nsecond");

  // A main part the relationships name but the package lacks.
  std::string zip = BuildZip({{"_rels/.rels",
                               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                               "<Relationship Id=\"r\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"}});
  // With no document part the result is an unknown format and no text.
  out = Extract(ExtractDocx, zip);
  EXPECT_EQ(out.code, FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(out.text, "");

  // A DOCTYPE is refused before any entity is expanded.
  DocxSpec hostile;
  // A DOCTYPE declaring an entity, placed in the footnotes part.
  hostile.extra = {{"word/footnotes.xml", "<!DOCTYPE w [<!ENTITY a \"aaaa\">]><w:footnotes/>"}};
  hostile.rels = {{"footnotes", "footnotes.xml"}};
  hostile.body = P(T("safe"));
  out = Extract(ExtractDocx, BuildDocx(hostile));
  EXPECT_TRUE(FAILED(out.code));
  // The body, read before the footnotes, is kept while the call fails.
  EXPECT_EQ(out.text, "safe");
}

TEST(DocxFilterTest, RefusesWhatIsNoDocx) {
  // The builder's encrypted package reports a password; plain bytes and an ODT package are unknown
  // formats.
  EXPECT_EQ(Extract(ExtractDocx, BuildEncryptedOoxmlStandIn()).code, FILTER_E_PASSWORD);
  EXPECT_EQ(Extract(ExtractDocx, "not a zip at all").code, FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(Extract(ExtractDocx, BuildOdt("<text:p>odt</text:p>")).code, FILTER_E_UNKNOWNFORMAT);
}

// A part named by many references, or by many ids, is read and its text
// given once: 64 references to one header give its line once, not 64 times.
TEST(DocxFilterTest, EachPartOnceHoweverOftenItIsNamed) {
  const std::string ns = "xmlns:w=\"" + std::string(kWordNs) + "\"";
  constexpr int kReferences = 64;
  std::string sameId, manyIds, noteRefs;
  std::vector<std::pair<std::string, std::string>> manyRels;
  // Spellings of one target, all resolving to word/head.xml.
  const char* const spellings[] = {"head.xml", "/word/head.xml", "../word/head.xml", "./head.xml", "HEAD.xml"};
  for (int i = 0; i < kReferences; ++i) {
    sameId += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr>";
    manyIds += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId" + std::to_string(i + 1) + "\"/></w:sectPr>";
    manyRels.emplace_back("header", spellings[i % 5]);
    // 64 references to one footnote id.
    noteRefs += R("<w:footnoteReference w:id=\"7\"/>");
  }
  const Parts parts = {
      {"word/head.xml", "<w:hdr " + ns + ">" + P(T("Head")) + "</w:hdr>"},
      {"word/footnotes.xml", "<w:footnotes " + ns + "><w:footnote w:id=\"7\">" + P(T("Note")) +
                                 "</w:footnote></w:footnotes>"},
  };
  // The note row expects "1" at each of its 64 references and the note's text once.
  const struct {
    const char* what;
    std::string body;
    std::vector<std::pair<std::string, std::string>> rels;
    std::string text;
  } rows[] = {
      {"one id, many references", P(T("Body")) + sameId, {{"header", "head.xml"}}, "Body\nHead"},
      {"many ids, one target", P(T("Body")) + manyIds, manyRels, "Body\nHead"},
      {"a note referred to many times", P(T("Body") + noteRefs), {{"footnotes", "footnotes.xml"}},
       "Body" + std::string(kReferences, '1') + "\nNote"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DocxSpec spec;
    spec.body = row.body;
    spec.rels = row.rels;
    spec.extra = parts;
    const Extracted out = Extract(ExtractDocx, BuildDocx(spec));
    EXPECT_EQ(out.code, S_OK);
    EXPECT_EQ(out.text, row.text);
  }
}

// The filter reads the body in steps; what it serves must be what one pass
// emits, for a whole document and for one damaged past its first step.
TEST(DocxFilterTest, FilterInStepsServesWhatOnePassEmits) {
  std::string body;
  // 6000 paragraphs make the output span many steps; more than 5000 entries are expected.
  for (int i = 0; i < 6000; ++i) body += P(T("paragraph " + std::to_string(i) + " of a body long enough for steps"));
  DocxSpec whole;
  whole.body = body;
  // Notes and a header long enough to be served in steps of their own, one
  // of them a single paragraph far longer than a step.
  std::string notes;
  for (int i = 0; i < 3000; ++i) notes += P(T("note paragraph " + std::to_string(i)));
  whole.body += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId2\"/></w:sectPr>";
  // The header is one paragraph of 200000 'h', a character taking two UTF-16 units, and 100000
  // 'i', far longer than one step.
  whole.extra = {{"word/footnotes.xml", "<w:footnotes xmlns:w=\"" + std::string(kWordNs) +
                                             "\"><w:footnote w:id=\"1\">" + P(T("a note")) + notes +
                                             "</w:footnote></w:footnotes>"},
                 {"word/header1.xml", "<w:hdr xmlns:w=\"" + std::string(kWordNs) + "\">" +
                                          P(T(std::string(200000, 'h') + "\xF0\x9F\x98\x80" + std::string(100000, 'i'))) +
                                          "</w:hdr>"}};
  whole.rels = {{"footnotes", "footnotes.xml"}, {"header", "header1.xml"}};
  DocxSpec damaged;
  // The damaged package has the same body cut off inside an unclosed element, with no parts
  // besides it.
  damaged.body = body + "<w:p><w:r><broken";

  // The process id in the name keeps concurrent runs from sharing the directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qm_docx_steps_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const DocxSpec* spec : {&whole, &damaged}) {
    const std::string bytes = BuildDocx(*spec);
    ChunkSink once;
    const HRESULT onceCode = ExtractDocx(bytes, once);
    // Only the damaged package fails in the single pass.
    EXPECT_EQ(FAILED(onceCode), spec == &damaged);
    EXPECT_GT(once.Entries().size(), 5000u);

    const std::filesystem::path file = dir / "doc.docx";
    std::ofstream(file, std::ios::binary) << bytes;
    FilterBase* filter = CreateDocxFilter();
    ASSERT_EQ(filter->Load(std::make_shared<MemorySource>(bytes)), S_OK);
    uint32_t flags = 0;
    ASSERT_EQ(filter->Init(IFILTER_INIT_CANON_PARAGRAPHS, 0, nullptr, &flags), S_OK);
    std::vector<ChunkSink::Entry> served;
    HRESULT end = S_OK;
    // Chunks are fetched until a failing code, and each chunk's text is pulled in 1000-unit
    // buffers until FILTER_S_LAST_TEXT or a failure.
    for (;;) {
      STAT_CHUNK stat;
      end = filter->GetChunk(&stat);
      if (FAILED(end)) break;
      served.push_back({stat.breakType, {}});
      char16_t buffer[1000];
      for (;;) {
        uint32_t count = 1000;
        const HRESULT hr = filter->GetText(&count, buffer);
        if (FAILED(hr)) break;
        // GetText sets count to the units it wrote.
        served.back().text.append(buffer, count);
        if (hr == FILTER_S_LAST_TEXT) break;
      }
    }
    filter->Release();

    // A whole document ends with FILTER_E_END_OF_CHUNKS; the damaged one ends with the same
    // failure the single pass returned.
    EXPECT_EQ(end, onceCode == S_OK ? FILTER_E_END_OF_CHUNKS : onceCode);
    // Sizes must match before entries are compared by index.
    ASSERT_EQ(served.size(), once.Entries().size());
    for (size_t i = 0; i < served.size(); ++i) {
      EXPECT_EQ(served[i].breakType, once.Entries()[i].breakType) << i;
      EXPECT_EQ(served[i].text, once.Entries()[i].text) << i;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
