/*
 * Checks the text-document extractor with packages from BuildOdt, which takes body markup plus
 * optional extra package entries and automatic styles. Table-driven cases fix how paragraphs,
 * white space, lists, tables, notes, tracked changes and annotations are read. Other tests fix
 * list labels computed from list styles, header and footer text from the master pages that
 * paragraph styles reach, and the order and chunking of output on a large document. A last test
 * covers an encrypted manifest, a package without content, bytes that are not a zip, and body
 * markup that breaks off partway, where the text read before the break is still returned.
 */
#include "filters/odt/odt_filter.h"

#include <gtest/gtest.h>

#include "tests/filters/zipxml/package_builder.h"

namespace {

TEST(OdtFilterTest, BodyText) {
  // The space-count case expects exactly 1024 spaces for a count of 99999999999, which does not
  // fit in 32 bits, so the count is capped rather than failing; in the collapse case the leading
  // newline and indent vanish, and inner runs and the trailing pair each become one space.
  struct Case {
    const char* what;
    std::string xml;
    std::string text;
  } cases[] = {
      {"paragraphs and headings", "<text:h text:outline-level=\"1\">Title</text:h><text:p>Body <text:span>text</text:span></text:p>",
       "Title\nBody text"},
      {"spaces, tabs, line breaks", "<text:p>a<text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/>d<text:s/>e</text:p>",
       "a   b\tc\nd e"},
      {"white space collapses", "<text:p>\n  one \n\t two  </text:p>", "one two "},
      {"a huge space count is bounded", "<text:p>x<text:s text:c=\"99999999999\"/>y</text:p>",
       "x" + std::string(1024, ' ') + "y"},
      {"lists", "<text:list><text:list-item><text:p>one</text:p></text:list-item><text:list-item><text:list>"
                "<text:list-item><text:p>two</text:p></text:list-item></text:list></text:list-item></text:list>",
       "one\ntwo"},
      {"tables", "<table:table><table:table-column/><table:table-row><table:table-cell><text:p>a</text:p></table:table-cell>"
                 "<table:table-cell><text:p>b</text:p></table:table-cell></table:table-row><table:table-row>"
                 "<table:covered-table-cell/><table:table-cell><text:p>c</text:p></table:table-cell></table:table-row>"
                 "</table:table>",
       "a\tb\n\tc"},
      {"notes after the body, mark at the anchor",
       "<text:p>See<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
       "<text:note-body><text:p>The note.</text:p></text:note-body></text:note> this.</text:p><text:p>Next</text:p>",
       "See1 this.\nNext\nThe note."},
      {"tracked deletions and annotations dropped",
       "<text:tracked-changes><text:changed-region text:id=\"c1\"><text:deletion><text:p>gone</text:p></text:deletion>"
       "</text:changed-region></text:tracked-changes><text:p>kept<text:change text:change-id=\"c1\"/> "
       "<office:annotation><dc:creator>me</dc:creator><text:p>remark</text:p></office:annotation>text</text:p>",
       "kept text"},
      {"text outside the body is not read", "<text:sequence-decls><text:sequence-decl text:name=\"x\"/></text:sequence-decls><text:p>only</text:p>",
       "only"},
  };
  // Every case must succeed with S_OK; the what string is appended to both checks so a failure
  // names its case.
  for (const auto& c : cases) {
    const Extracted out = Extract(ExtractOdt, BuildOdt(c.xml));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

// List labels from the list styles, in content.xml's automatic styles or in
// styles.xml: number formats, prefix and suffix, start values, display
// levels, continued numbering, bullets.
TEST(OdtFilterTest, ListLabelsFromListStyles) {
  // Namespace declarations spliced into the styles.xml root element so its office, style and text
  // prefixes resolve.
  const std::string ns =
      " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";
  // Builds one numbered level; extra follows num-format and carries prefix, suffix, start value or
  // display levels, so level 3 of N with prefix "(", suffix ")" and format i yields "(i) deep".
  auto number = [](int level, const std::string& format, const std::string& extra) {
    return "<text:list-level-style-number text:level=\"" + std::to_string(level) + "\" style:num-format=\"" + format +
           "\" " + extra + "/>";
  };
  // N numbers its levels as 1., a) and (i); Outline shows two levels at its second, so its nested
  // items read I.1. and I.2.; Start begins its first level at 3, giving C.; B gives each of its
  // two levels a bullet character, and the bullets case expects the second to come out as a
  // different bullet.
  const std::string listStyles =
      "<text:list-style style:name=\"N\">" + number(1, "1", "style:num-suffix=\".\"") +
      number(2, "a", "style:num-suffix=\")\"") + number(3, "i", "style:num-prefix=\"(\" style:num-suffix=\")\"") +
      "</text:list-style><text:list-style style:name=\"Outline\">" + number(1, "I", "style:num-suffix=\".\"") +
      number(2, "1", "style:num-suffix=\".\" text:display-levels=\"2\"") +
      "</text:list-style><text:list-style style:name=\"Start\">" +
      number(1, "A", "style:num-suffix=\".\" text:start-value=\"3\"") +
      "</text:list-style><text:list-style style:name=\"B\"><text:list-level-style-bullet text:level=\"1\" "
      "text:bullet-char=\"\xE2\x80\x93\"/><text:list-level-style-bullet text:level=\"2\" "
      "text:bullet-char=\"\xEF\x82\xB7\"/></text:list-style>";
  // The list styles sit in office:styles of styles.xml, so the rows in the loop are labelled from
  // there rather than from content.xml's automatic styles.
  const std::string styles = "<office:document-styles" + ns + "><office:styles>" + listStyles +
                             "</office:styles></office:document-styles>";
  // A nested list built with empty attrs has no style name of its own; the expected labels show it
  // takes the enclosing list's style at the next level.
  auto item = [](const std::string& content) { return "<text:list-item>" + content + "</text:list-item>"; };
  auto p = [](const std::string& text) { return "<text:p>" + text + "</text:p>"; };
  auto list = [](const std::string& attrs, const std::string& items) {
    return "<text:list " + attrs + ">" + items + "</text:list>";
  };
  // In the continued-numbering row the second N list continues to 2., the Outline list starts at
  // I. because no earlier Outline list exists, the plain N list restarts at 1., and continue-list
  // naming xml:id first resumes that list to 3. though another N list came between.
  const struct {
    const char* what;
    std::string xml;
    std::string text;
  } rows[] = {
      {"nested numbers in three formats",
       list("text:style-name=\"N\"", item(p("one") + list("", item(p("sub")) + item(p("sub2") + list("", item(p("deep")))))) +
                                         item(p("two"))),
       "1. one\na) sub\nb) sub2\n(i) deep\n2. two"},
      {"display levels", list("text:style-name=\"Outline\"", item(p("a") + list("", item(p("b")) + item(p("c"))))),
       "I. a\nI.1. b\nI.2. c"},
      {"start values of the style and of an item",
       list("text:style-name=\"Start\"", item(p("c")) + "<text:list-item text:start-value=\"10\">" + p("j") +
                                             "</text:list-item>"),
       "C. c\nJ. j"},
      {"continued numbering and continue-list",
       list("text:style-name=\"N\" xml:id=\"first\"", item(p("a"))) + p("between") +
           list("text:style-name=\"N\" text:continue-numbering=\"true\"", item(p("b"))) +
           list("text:style-name=\"Outline\" text:continue-numbering=\"true\"", item(p("other style"))) +
           list("text:style-name=\"N\"", item(p("new"))) +
           list("text:style-name=\"N\" text:continue-list=\"first\"", item(p("c"))),
       "1. a\nbetween\n2. b\nI. other style\n1. new\n3. c"},
      {"bullets: the character, a symbol font's as a bullet",
       list("text:style-name=\"B\"", item(p("dash") + list("", item(p("dot"))))), "\xE2\x80\x93 dash\n\xE2\x80\xA2 dot"},
      {"a header and a paragraph after the first are not labelled",
       list("text:style-name=\"N\"", "<text:list-header>" + p("head") + "</text:list-header>" + item(p("one") + p("more"))),
       "head\n1. one\nmore"},
      {"an unknown style labels nothing", list("text:style-name=\"Missing\"", item(p("x"))), "x"},
  };
  // SCOPED_TRACE attaches the row's description to any expectation that fails inside this loop
  // body.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const Extracted out = Extract(ExtractOdt, BuildOdt(row.xml, {{"styles.xml", styles}}));
    EXPECT_EQ(out.code, S_OK);
    EXPECT_EQ(out.text, row.text);
  }
  // Automatic list styles in content.xml serve as well.
  const std::string automatic =
      "<text:list-style style:name=\"L1\">" + number(1, "1", "style:num-suffix=\".\"") + "</text:list-style>";
  // The third BuildOdt argument places the automatic list style into content.xml with no
  // styles.xml passed; the second item counts on to 2.
  const Extracted fromContent =
      Extract(ExtractOdt, BuildOdt(list("text:style-name=\"L1\"", item(p("auto")) + item(p("more"))), {}, automatic));
  EXPECT_EQ(fromContent.text, "1. auto\n2. more");
}

// Headers and footers of the master pages in use come after the body and
// the notes, headers first, each text once.
TEST(OdtFilterTest, HeadersAndFootersFromTheMasterPages) {
  // Standard has a header, a left header with the same text, a two-paragraph footer and a
  // first-page footer with style:display false; Landscape is reached only through the paragraph
  // style Wide; Unused is named by no style.
  const std::string styles =
      "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
      "<office:styles><style:style style:name=\"Wide\" style:family=\"paragraph\" style:master-page-name=\"Landscape\"/>"
      "</office:styles><office:master-styles>"
      "<style:master-page style:name=\"Standard\"><style:header><text:p>Company <text:span>name</text:span></text:p>"
      "</style:header><style:header-left><text:p>Company <text:span>name</text:span></text:p></style:header-left>"
      "<style:footer><text:p>Page <text:page-number>1</text:page-number></text:p><text:p>Second line</text:p>"
      "</style:footer><style:footer-first style:display=\"false\"><text:p>hidden</text:p></style:footer-first>"
      "</style:master-page>"
      "<style:master-page style:name=\"Landscape\"><style:header><text:p>Wide header</text:p></style:header>"
      "</style:master-page>"
      "<style:master-page style:name=\"Unused\"><style:header><text:p>never</text:p></style:header></style:master-page>"
      "</office:master-styles></office:document-styles>";
  // Expected order: the body with the note's citation kept at its anchor, the note, then headers
  // (Standard's once though its left header repeats it, then Landscape's, named by Wide even
  // though no body paragraph uses Wide), then Standard's footer; the hidden footer and Unused give
  // nothing.
  const Extracted out = Extract(
      ExtractOdt, BuildOdt("<text:p>Body<text:note text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
                           "<text:note-body><text:p>Note</text:p></text:note-body></text:note></text:p>",
                           {{"styles.xml", styles}}));
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "Body1\nNote\nCompany name\nWide header\nPage 1\nSecond line");

  // Damaged styles cost the headers, not the body.
  const Extracted damaged = Extract(ExtractOdt, BuildOdt("<text:p>Body</text:p>", {{"styles.xml", styles.substr(0, 400)}}));
  // styles.xml is cut to its first 400 bytes; extraction must still return S_OK and begin with the
  // body, and nothing is required of what follows.
  EXPECT_EQ(damaged.code, S_OK);
  EXPECT_EQ(damaged.text.substr(0, 4), "Body");
}

// A master page named by many styles, and one header repeated by many master
// pages, give their text once; notes come after the body from a pass of
// their own, and the filter serving in steps gives what one pass gives.
TEST(OdtFilterTest, HeadersOnceAndNotesAfterTheBodyInSteps) {
  // The 64 paragraph styles name only M0 and M1 (i % 2), while all 64 master pages carry the same
  // header text; the expected tail holds "Same header" once, so identical text from two pages in
  // use is given once.
  constexpr int kNames = 64;
  std::string paragraphStyles, masterPages;
  for (int i = 0; i < kNames; ++i) {
    paragraphStyles += "<style:style style:name=\"P" + std::to_string(i) +
                       "\" style:family=\"paragraph\" style:master-page-name=\"M" + std::to_string(i % 2) + "\"/>";
    masterPages += "<style:master-page style:name=\"M" + std::to_string(i) +
                   "\"><style:header><text:p>Same header</text:p></style:header></style:master-page>";
  }
  // Standard's footer is a single 100000-character paragraph, checked as the very end of the
  // output.
  const std::string styles =
      "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:styles>" +
      paragraphStyles + "</office:styles><office:master-styles>" + masterPages +
      "<style:master-page style:name=\"Standard\"><style:footer><text:p>" + std::string(100000, 'f') +
      "</text:p></style:footer></style:master-page></office:master-styles></office:document-styles>";
  std::string body, expectedNotes;
  // Every even paragraph gets a footnote, 2500 in all; each expected note is preceded by a newline
  // to match the line break before it.
  for (int i = 0; i < 5000; ++i) {
    body += "<text:p>paragraph " + std::to_string(i);
    if (i % 2 == 0) {
      body += "<text:note text:note-class=\"footnote\"><text:note-body><text:p>note " + std::to_string(i) +
              "</text:p></text:note-body></text:note>";
      expectedNotes += "\nnote " + std::to_string(i);
    }
    body += "</text:p>";
  }
  const std::string bytes = BuildOdt(body, {{"styles.xml", styles}});
  const Extracted out = Extract(ExtractOdt, bytes);
  EXPECT_EQ(out.code, S_OK);
  // "\nnote 0\n" cannot occur in the body, where paragraphs read "paragraph N", so it marks where
  // the notes begin; from there the output must be exactly the notes, the header once and the
  // footer.
  const size_t notesAt = out.text.find("\nnote 0\n");
  ASSERT_NE(notesAt, std::string::npos);
  EXPECT_EQ(out.text.substr(notesAt), expectedNotes + "\nSame header\n" + std::string(100000, 'f'));

  // once collects the chunks of one direct ExtractOdt call; the same bytes served through the
  // filter object must end with FILTER_E_END_OF_CHUNKS and yield the same number of chunks, each
  // with the same break type and text in the same order.
  ChunkSink once;
  ExtractOdt(bytes, once);
  const Served served = ServeThroughFilter(CreateOdtFilter(), bytes);
  EXPECT_EQ(served.end, FILTER_E_END_OF_CHUNKS);
  ASSERT_EQ(served.chunks.size(), once.Entries().size());
  for (size_t i = 0; i < served.chunks.size(); ++i) {
    EXPECT_EQ(served.chunks[i].breakType, once.Entries()[i].breakType) << i;
    EXPECT_EQ(served.chunks[i].text, once.Entries()[i].text) << i;
  }
}

TEST(OdtFilterTest, FailuresAndDamage) {
  // A manifest whose content.xml entry carries encryption-data, passed in as
  // META-INF/manifest.xml.
  const std::string manifest =
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\">"
      "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" manifest:checksum=\"x\"/></manifest:file-entry>"
      "</manifest:manifest>";
  EXPECT_EQ(Extract(ExtractOdt, BuildOdt("<text:p>x</text:p>", {{"META-INF/manifest.xml", manifest}})).code,
            FILTER_E_PASSWORD);
  // A zip holding only the mimetype entry, with no content.xml, counts as an unknown format, as do
  // bytes that are not a zip at all.
  EXPECT_EQ(Extract(ExtractOdt, BuildZip({{"mimetype", "application/vnd.oasis.opendocument.text"}})).code,
            FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(Extract(ExtractOdt, "garbage").code, FILTER_E_UNKNOWNFORMAT);

  // The span is never closed before </text:p>, so the XML is malformed in the second paragraph;
  // the code must be a failure, yet the text must still begin with "one", so text read before the
  // error is kept.
  const Extracted broken = Extract(ExtractOdt, BuildOdt("<text:p>one</text:p><text:p>two<text:span>x</text:p>"));
  EXPECT_TRUE(FAILED(broken.code));
  EXPECT_EQ(broken.text.substr(0, 3), "one");
}

}  // namespace
