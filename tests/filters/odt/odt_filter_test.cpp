#include "filters/odt/odt_filter.h"

#include <gtest/gtest.h>

#include "tests/filters/zipxml/package_builder.h"

namespace {

TEST(OdtFilterTest, BodyText) {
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
  for (const auto& c : cases) {
    const Extracted out = Extract(ExtractOdt, BuildOdt(c.xml));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

TEST(OdtFilterTest, FailuresAndDamage) {
  const std::string manifest =
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\">"
      "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" manifest:checksum=\"x\"/></manifest:file-entry>"
      "</manifest:manifest>";
  EXPECT_EQ(Extract(ExtractOdt, BuildOdt("<text:p>x</text:p>", {{"META-INF/manifest.xml", manifest}})).code,
            FILTER_E_PASSWORD);
  EXPECT_EQ(Extract(ExtractOdt, BuildZip({{"mimetype", "application/vnd.oasis.opendocument.text"}})).code,
            FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(Extract(ExtractOdt, "garbage").code, FILTER_E_UNKNOWNFORMAT);

  const Extracted broken = Extract(ExtractOdt, BuildOdt("<text:p>one</text:p><text:p>two<text:span>x</text:p>"));
  EXPECT_TRUE(FAILED(broken.code));
  EXPECT_EQ(broken.text.substr(0, 3), "one");
}

}  // namespace
