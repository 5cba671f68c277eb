/*
 * Tests the ODP filter on presentation packages built in memory. BuildOdp wraps slide markup,
 * master pages, automatic styles and extra manifest markup into a ZIP holding mimetype,
 * content.xml, styles.xml and META-INF/manifest.xml. Frame, P, Page and Notes write the slide
 * markup that goes inside it. Each test passes the bytes through Extract with ExtractOdp and
 * checks the result code and the exact text. In the expected strings, lines within a slide are
 * joined by "\n", and slides are parted by an empty line ("\n\n").
 */
#include "filters/odp/odp_filter.h"

#include <gtest/gtest.h>

#include "tests/filters/zipxml/package_builder.h"

namespace {

// Both root elements, document-content and document-styles, take this string, so every prefix used
// by the helpers and tests resolves in either part. The dc prefix serves the comment author and
// date inside office:annotation.
constexpr const char* kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// An ODP as LibreOffice Impress writes it: list styles among content.xml's
// automatic styles, the slides in office:presentation, master pages in
// styles.xml.
std::string BuildOdp(const std::string& presentation, const std::string& masterStyles = {},
                     const std::string& automaticStyles = {}, const std::string& manifestExtra = {}) {
  Parts parts;
  parts.emplace_back("mimetype", "application/vnd.oasis.opendocument.presentation");
  // The slide markup goes inside office:presentation, and automaticStyles goes before the body.
  // List styles and drawing-page styles reach the filter that way, as content.xml's automatic
  // styles.
  parts.emplace_back("content.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content" +
                                        std::string(kNamespaces) + " office:version=\"1.2\"><office:automatic-styles>" +
                                        automaticStyles + "</office:automatic-styles><office:body><office:presentation>" +
                                        presentation + "</office:presentation></office:body></office:document-content>");
  parts.emplace_back("styles.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles" +
                                       std::string(kNamespaces) + "><office:styles/><office:master-styles>" +
                                       masterStyles + "</office:master-styles></office:document-styles>");
  // manifestExtra lands inside the content.xml file entry. The encrypted-package test puts a
  // manifest:encryption-data element there.
  parts.emplace_back("META-INF/manifest.xml",
                     "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
                     "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\">" +
                         manifestExtra + "</manifest:file-entry></manifest:manifest>");
  return BuildZip(parts);
}

// The attributes string is appended straight after draw:layer, so each caller starts it with a
// space. An empty paragraphs string gives a text box with no text, as an empty placeholder has.
std::string Frame(const std::string& paragraphs, const std::string& attributes = {}) {
  return "<draw:frame draw:layer=\"layout\"" + attributes + "><draw:text-box>" + paragraphs +
         "</draw:text-box></draw:frame>";
}
std::string P(const std::string& text) { return "<text:p>" + text + "</text:p>"; }
// The master defaults to "Default", the name of the first master page the tests define. attributes
// carries draw:style-name or presentation:use-footer-name, again with a leading space.
std::string Page(const std::string& shapes, const std::string& master = "Default", const std::string& attributes = {}) {
  return "<draw:page draw:name=\"p\" draw:master-page-name=\"" + master + "\"" + attributes + ">" + shapes +
         "</draw:page>";
}
// The thumbnail comes before the notes frame, as in a saved file. The test expects only the
// frame's text, and an empty string gives no line at all (see slide three below).
std::string Notes(const std::string& text) {
  return "<presentation:notes><draw:page-thumbnail draw:page-number=\"1\" presentation:class=\"page\"/>" +
         Frame(P(text), " presentation:class=\"notes\"") + "</presentation:notes>";
}

// The expected text sets the order within a slide: title, then footer, notes, comment, and last
// the master's own text. The comment's creator and date are left out, and so is the annotation in
// the foreign officeooo namespace. Slide two uses the same Default master but gets no "Logo text",
// so a master's text appears once. The notes master's text never appears. The empty notes on slide
// three add nothing, and the Other master adds its typed footer there.
TEST(OdpFilterTest, SlidesNotesCommentsFootersAndMastersOnce) {
  const std::string masters =
      "<style:master-page style:name=\"Default\">" +
      Frame("", " presentation:class=\"title\" presentation:placeholder=\"true\"") +
      Frame(P("<presentation:footer/>"), " presentation:class=\"footer\"") +
      Frame(P("<text:page-number>&lt;number&gt;</text:page-number>"), " presentation:class=\"page-number\"") +
      "<draw:custom-shape>" + P("Logo text") + "</draw:custom-shape>" +
      "<presentation:notes>" + Frame(P("Notes master"), " presentation:class=\"notes\"") + "</presentation:notes>"
      "</style:master-page><style:master-page style:name=\"Other\">" +
      Frame(P("Typed footer"), " presentation:class=\"footer\"") + "</style:master-page>";
  const std::string slides =
      "<presentation:footer-decl presentation:name=\"ftr1\">Shared footer</presentation:footer-decl>" +
      Page(Frame(P("Title one"), " presentation:class=\"title\"") +
               "<officeooo:annotation xmlns:officeooo=\"urn:x\"/>"
               "<office:annotation><dc:creator>Ann</dc:creator><dc:date>2024-01-01</dc:date>" +
               P("A comment") + "</office:annotation>" + Notes("Speaker note"),
           "Default", " presentation:use-footer-name=\"ftr1\"") +
      Page(Frame(P("Two"))) + Page(Frame(P("Three")) + Notes(""), "Other");
  const Extracted out = Extract(ExtractOdp, BuildOdp(slides, masters));
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "Title one\nShared footer\nSpeaker note\nA comment\nLogo text\n\nTwo\n\nThree\nTyped footer");
}

// Slide numbers as Impress shows them: the master's page-number field on
// slides whose page style displays it, and page-number fields on a slide,
// which show that slide's number whatever value was stored with them.
TEST(OdpFilterTest, SlideNumbers) {
  // The field stores "<number>" as its text, but a shown number comes out as the slide's position,
  // not as this stored value.
  const std::string numberFrame =
      Frame(P("<text:page-number>&lt;number&gt;</text:page-number>"), " presentation:class=\"page-number\"");
  const std::string masters = "<style:master-page style:name=\"Default\">" + numberFrame +
                              "</style:master-page><style:master-page style:name=\"Plain\"/>";
  // dp1 shows numbers and dp2 hides them. dp3 asks to show them but belongs to the paragraph
  // family, and the third case expects it to be ignored.
  const std::string pageStyles =
      "<style:style style:family=\"drawing-page\" style:name=\"dp1\"><style:drawing-page-properties"
      " presentation:display-footer=\"true\" presentation:display-page-number=\"true\"/></style:style>"
      "<style:style style:family=\"drawing-page\" style:name=\"dp2\"><style:drawing-page-properties"
      " presentation:display-page-number=\"false\"/></style:style>"
      "<style:style style:family=\"paragraph\" style:name=\"dp3\"><style:drawing-page-properties"
      " presentation:display-page-number=\"true\"/></style:style>";
  // Builds the draw:style-name attribute with its leading space, ready for Page.
  auto styled = [](const char* style) { return std::string(" draw:style-name=\"") + style + "\""; };
  struct Case {
    const char* what;
    std::string slides;
    std::string text;
  } cases[] = {
      {"a page style that displays numbers, on a master with the field",
       Page(Frame(P("One")), "Default", styled("dp1")) + Page(Frame(P("Two")), "Default", styled("dp1")), "One\n1\n\nTwo\n2"},
      {"after the slide's footer",
       "<presentation:footer-decl presentation:name=\"f\">Foot</presentation:footer-decl>" +
           Page(Frame(P("One")), "Default", styled("dp1") + " presentation:use-footer-name=\"f\""),
       "One\nFoot\n1"},
      {"numbers hidden, no style, a style of another family, a master without the field",
       Page(Frame(P("One")), "Default", styled("dp2")) + Page(Frame(P("Two"))) +
           Page(Frame(P("Three")), "Default", styled("dp3")) + Page(Frame(P("Four")), "Plain", styled("dp1")),
       "One\n\nTwo\n\nThree\n\nFour"},
      {"a field on the slide itself",
       Page(Frame(P("Intro"))) + Page(Frame(P("Slide <text:page-number>7</text:page-number> of 2"))),
       "Intro\n\nSlide 2 of 2"},
  };
  // Every case shares the same masters and page styles, so only the slides' style names and master
  // choice change the outcome. In the last case, the field stores 7 but gives 2, the slide's
  // position.
  for (const Case& c : cases) {
    const Extracted out = Extract(ExtractOdp, BuildOdp(c.slides, masters, pageStyles));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

TEST(OdpFilterTest, ShapeText) {
  // Level 1 numbers as "1.", level 2 letters as "a)", and level 3 is a bullet. The expected "dot"
  // line shows that bullets add no prefix.
  const std::string listStyle =
      "<text:list-style style:name=\"L1\"><text:list-level-style-number text:level=\"1\" style:num-format=\"1\""
      " style:num-suffix=\".\"/><text:list-level-style-number text:level=\"2\" style:num-format=\"a\""
      " style:num-suffix=\")\"/><text:list-level-style-bullet text:level=\"3\" text:bullet-char=\"-\"/></text:list-style>";
  // The table declares one column but each row has two cells; every cell is still read. The empty
  // last cell gives a trailing tab: "c\t".
  const std::string table =
      "<draw:frame><table:table><table:table-columns><table:table-column/></table:table-columns>"
      "<table:table-row><table:table-cell>" + P("a") + "</table:table-cell><table:table-cell>" + P("b") +
      "</table:table-cell></table:table-row><table:table-row><table:table-cell>" + P("c") +
      "</table:table-cell><table:table-cell/></table:table-row></table:table></draw:frame>";
  struct Case {
    const char* what;
    std::string shapes;
    std::string text;
  } cases[] = {
      {"white space collapses; text:s, tab and line break stand for themselves",
       Frame(P("  a   <text:span>b</text:span><text:s text:c=\"3\"/>c<text:tab/>d<text:line-break/>e")),
       "a b   c\td\ne"},
      {"numbered lists count per level; bullets show nothing; each text box counts afresh",
       Frame("<text:list text:style-name=\"L1\"><text:list-item>" + P("one") +
             "<text:list><text:list-item>" + P("sub") + "<text:list><text:list-item>" + P("dot") +
             "</text:list-item></text:list></text:list-item><text:list-item>" + P("sub two") +
             "</text:list-item></text:list></text:list-item><text:list-item>" + P("two") +
             "</text:list-item></text:list>") +
           Frame("<text:list text:style-name=\"L1\"><text:list-item text:start-value=\"5\">" + P("five") +
                 "</text:list-item></text:list>"),
       "1. one\na) sub\ndot\nb) sub two\n2. two\n5. five"},
      {"tables as tab-separated rows", table, "a\tb\nc\t"},
      {"custom shapes and groups in order; alternative text is not shown",
       "<draw:g><draw:custom-shape><svg:title>Alt</svg:title>" + P("in group") + "</draw:custom-shape></draw:g>" +
           "<draw:rect>" + P("rect") + "</draw:rect>",
       "in group\nrect"},
      {"prompts of empty placeholders give nothing",
       Frame("", " presentation:class=\"outline\" presentation:placeholder=\"true\"") + Frame(P("x")), "x"},
  };
  for (const auto& c : cases) {
    // Every case puts its shapes on one page, so the expected text has no empty lines between
    // slides. listStyle goes in as automatic styles, where the lists' style name L1 is looked up.
    const Extracted out = Extract(ExtractOdp, BuildOdp(Page(c.shapes), {}, listStyle));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

TEST(OdpFilterTest, DamagedEncryptedAndForeignPackages) {
  // A slide cut off in the middle: the slides before it and its text so far.
  Extracted out = Extract(ExtractOdp, BuildOdp(Page(Frame(P("good"))) + "<draw:page><draw:frame><draw:text-box><text:p>half"));
  EXPECT_TRUE(FAILED(out.code));
  EXPECT_EQ(out.text, "good\n\nhalf");
  // An encryption-data element in the manifest alone makes the filter report a password, even
  // though content.xml is readable.
  EXPECT_EQ(Extract(ExtractOdp, BuildOdp(Page(Frame(P("x"))), {}, {},
                                         "<manifest:encryption-data manifest:checksum=\"x\"/>"))
                .code,
            FILTER_E_PASSWORD);
  // A well-formed OpenDocument text package is refused as an unknown format, as are bytes that are
  // no ZIP at all.
  EXPECT_EQ(Extract(ExtractOdp, BuildOdt("<text:p>a text document</text:p>")).code, FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(Extract(ExtractOdp, "not a package").code, FILTER_E_UNKNOWNFORMAT);
  // No DOCTYPE, so no entities to expand.
  Parts hostile = {{"content.xml", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><office:document-content" + std::string(kNamespaces) +
                                       "><office:body><office:presentation>&a;</office:presentation></office:body>"
                                       "</office:document-content>"}};
  // The package holds only content.xml, with no mimetype or manifest. Any failing code passes; the
  // test only requires that the entity is never expanded into text.
  EXPECT_TRUE(FAILED(Extract(ExtractOdp, BuildZip(hostile)).code));
  EXPECT_EQ(Extract(ExtractOdp, BuildEncryptedOoxmlStandIn()).code, FILTER_E_PASSWORD);
}

}  // namespace
