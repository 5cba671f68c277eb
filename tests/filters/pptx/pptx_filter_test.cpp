#include "filters/pptx/pptx_filter.h"

#include <gtest/gtest.h>

#include "tests/filters/zipxml/package_builder.h"

namespace {

TEST(PptxFilterTest, SlidesInPresentationOrderWithTheirNotes) {
  PptxSpec spec;
  spec.slides = {PptxShape({"First title", "first body"}), PptxShape({"Second"}), PptxShape({"Third"})};
  spec.notes = {"", "Speaker says", ""};
  spec.order = {1, 0, 2};  // the list, not the part names, decides
  const Extracted out = Extract(ExtractPptx, BuildPptx(spec));
  EXPECT_EQ(out.code, S_OK);
  EXPECT_EQ(out.text, "Second\nSpeaker says\n\nFirst title\nfirst body\n\nThird");

  // A list that names one slide over and over reads it once.
  spec.order = {2, 2, 2, 2};
  EXPECT_EQ(Extract(ExtractPptx, BuildPptx(spec)).text, "Third");
}

TEST(PptxFilterTest, ShapeText) {
  const std::string table =
      "<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tblGrid><a:gridCol w=\"1\"/></a:tblGrid>"
      "<a:tr><a:tc><a:txBody><a:p><a:r><a:t>a</a:t></a:r></a:p></a:txBody></a:tc>"
      "<a:tc><a:txBody><a:p><a:r><a:t>b</a:t></a:r></a:p></a:txBody></a:tc></a:tr>"
      "<a:tr><a:tc><a:txBody><a:p><a:r><a:t>c</a:t></a:r></a:p></a:txBody></a:tc>"
      "<a:tc><a:txBody><a:p/></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  struct Case {
    const char* what;
    std::string tree;
    std::string text;
  } cases[] = {
      {"runs join, breaks are line ends",
       "<p:sp><p:txBody><a:p><a:r><a:rPr lang=\"en\"/><a:t>Hel</a:t></a:r><a:r><a:t>lo</a:t></a:r><a:br/>"
       "<a:r><a:t>next</a:t></a:r></a:p></p:txBody></p:sp>",
       "Hello\nnext"},
      {"tables as tab-separated rows", table, "a\tb\nc\t"},
      {"groups in tree order",
       "<p:grpSp>" + PptxShape({"in group"}) + "</p:grpSp>" + PptxShape({"after"}), "in group\nafter"},
      {"fields keep their text", "<p:sp><p:txBody><a:p><a:fld type=\"slidenum\"><a:t>4</a:t></a:fld></a:p></p:txBody></p:sp>", "4"},
  };
  for (const auto& c : cases) {
    const Extracted out = Extract(ExtractPptx, BuildPptx(OneSlide(c.tree)));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

TEST(PptxFilterTest, DamageKeepsTheSlidesBeforeIt) {
  PptxSpec spec;
  spec.slides = {PptxShape({"good"}), "<p:sp><p:txBody><a:p><a:r><a:t>half</a:t></a:r></a:p>"};  // unclosed
  Extracted out = Extract(ExtractPptx, BuildPptx(spec));
  EXPECT_TRUE(FAILED(out.code));
  EXPECT_EQ(out.text, "good\n\nhalf");

  // A slide the list names but the package lacks.
  Parts parts = {{"_rels/.rels",
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                  "Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                  "Target=\"ppt/presentation.xml\"/></Relationships>"},
                 {"ppt/presentation.xml",
                  "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                  "<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId9\"/></p:sldIdLst></p:presentation>"}};
  out = Extract(ExtractPptx, BuildZip(parts));
  EXPECT_EQ(out.code, FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(Extract(ExtractPptx, BuildEncryptedOoxmlStandIn()).code, FILTER_E_PASSWORD);
  EXPECT_EQ(Extract(ExtractPptx, BuildDocx("<w:p/>")).code, FILTER_E_UNKNOWNFORMAT);
}

}  // namespace
