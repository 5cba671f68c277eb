/*
 * Builds PPTX packages in memory from a PptxSpec (slide shape trees, notes, slide-list order,
 * slide relationships and extra parts) with the package_builder helpers. Runs ExtractPptx over
 * each package and compares the returned code and joined text. The expected strings fix the output
 * layout: each slide's shape and chart text in tree order, then its notes, its comments and the
 * layout or master text it is first to bring, with a blank line between slides. One test also
 * drives the same bytes through CreatePptxFilter's IFilter and checks that it serves the same
 * chunks as a direct extraction.
 */
#include "filters/pptx/pptx_filter.h"

#include <gtest/gtest.h>

#include "tests/filters/zipxml/package_builder.h"

namespace {

TEST(PptxFilterTest, SlidesInPresentationOrderWithTheirNotes) {
  PptxSpec spec;
  spec.slides = {PptxShape({"First title", "first body"}), PptxShape({"Second"}), PptxShape({"Third"})};
  // Notes pair with slides by index; the empty strings add no line to the text.
  spec.notes = {"", "Speaker says", ""};
  spec.order = {1, 0, 2};  // the list, not the part names, decides
  const Extracted out = Extract(ExtractPptx, BuildPptx(spec));
  EXPECT_EQ(out.code, S_OK);
  // Trace: the list puts slide 2 first, so "Second" comes with its note on the next line; a blank
  // line separates slides, and slides without notes end at their own text.
  EXPECT_EQ(out.text, "Second\nSpeaker says\n\nFirst title\nfirst body\n\nThird");

  // A list that names one slide over and over reads it once.
  spec.order = {2, 2, 2, 2};
  // The four entries collapse to slide 3's text alone, with no blank-line separators left behind.
  EXPECT_EQ(Extract(ExtractPptx, BuildPptx(spec)).text, "Third");
}

TEST(PptxFilterTest, ShapeText) {
  // A 2x2 table whose last cell holds only an empty paragraph; the expected "c\t" shows that an
  // empty cell still gets its TAB separator.
  const std::string table =
      "<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tblGrid><a:gridCol w=\"1\"/></a:tblGrid>"
      "<a:tr><a:tc><a:txBody><a:p><a:r><a:t>a</a:t></a:r></a:p></a:txBody></a:tc>"
      "<a:tc><a:txBody><a:p><a:r><a:t>b</a:t></a:r></a:p></a:txBody></a:tc></a:tr>"
      "<a:tr><a:tc><a:txBody><a:p><a:r><a:t>c</a:t></a:r></a:p></a:txBody></a:tc>"
      "<a:tc><a:txBody><a:p/></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  // Each case is one slide's shape tree and the exact text the filter must give for it; what
  // labels the case in failure messages.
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
    // Each tree sits on a single slide, so no slide separators appear in the expected text.
    const Extracted out = Extract(ExtractPptx, BuildPptx(OneSlide(c.tree)));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

// Text a layout or master puts outside its placeholders comes once, after
// the first slide that uses it; placeholder prompts never; comments follow
// the notes; charts give their title, categories and series names.
TEST(PptxFilterTest, LayoutTextChartsAndComments) {
  // Namespace declarations spliced into each root element that part builds and into the comment
  // list.
  const std::string ns = kPptxNamespaces;
  // A placeholder shape: the p:ph marker under nvPr is what makes its text a prompt that the
  // filter must drop.
  auto placeholder = [](const std::string& type, const std::string& text) {
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"P\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"" + type +
           "\"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>" + text + "</a:t></a:r></a:p></p:txBody></p:sp>";
  };
  // Wraps a shape tree in a layout or master root; for example, root "sldLayout" gives
  // <p:sldLayout ...><p:cSld><p:spTree>tree</p:spTree></p:cSld></p:sldLayout>.
  auto part = [&](const std::string& root, const std::string& tree) {
    return "<?xml version=\"1.0\"?><p:" + root + ns + "><p:cSld><p:spTree>" + tree + "</p:spTree></p:cSld></p:" + root + ">";
  };
  // Both layouts point at the same master, so the master is reached twice but must give its text
  // once.
  const std::string layoutRels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                                 PptxRel("rId1", "slideMaster", "../slideMasters/slideMaster1.xml") + "</Relationships>";
  // A bar chart with a rich-text title, two series and cached categories; the number 4.5 never
  // appears in the expected text, and the second series' Q1 adds no second category line.
  const std::string chart =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" xmlns:a=\"" 
      "http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>Sales"
      "</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart>"
      "<c:ser><c:tx><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>North</c:v></c:pt></c:strCache></c:strRef></c:tx>"
      "<c:cat><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>Q1</c:v></c:pt><c:pt idx=\"1\"><c:v>Q2</c:v></c:pt></c:strCache>"
      "</c:strRef></c:cat><c:val><c:numRef><c:numCache><c:pt idx=\"0\"><c:v>4.5</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>"
      "<c:ser><c:tx><c:v>South</c:v></c:tx><c:cat><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>Q1</c:v></c:pt></c:strCache>"
      "</c:strRef></c:cat></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>";
  // A pie chart with an empty title and one series named by a literal value.
  const std::string untitled =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:title/>"
      "<c:plotArea><c:pieChart><c:ser><c:tx><c:v>Only</c:v></c:tx></c:ser></c:pieChart></c:plotArea></c:chart></c:chartSpace>";
  // A graphic frame that names its chart only by relationship id, so the filter must resolve it
  // through the slide's rels.
  auto frame = [](const std::string& id) {
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"C\"/><p:cNvGraphicFramePr/><p:nvPr/>"
           "</p:nvGraphicFramePr><a:graphic><a:graphicData><c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/"
           "2006/chart\" r:id=\"" + id + "\"/></a:graphicData></a:graphic></p:graphicFrame>";
  };
  PptxSpec package;
  package.slides = {PptxShape({"First"}) + frame("rId7"), PptxShape({"Second"}) + frame("rId8"), PptxShape({"Third"})};
  package.notes = {"Speaker note", "", ""};
  // Both layouts use rId5: relationship ids are per slide, so slide 3's rId5 reaches a different
  // layout.
  const std::string layout1 = PptxRel("rId5", "slideLayout", "../slideLayouts/slideLayout1.xml");
  const std::string layout2 = PptxRel("rId5", "slideLayout", "../slideLayouts/slideLayout2.xml");
  package.slideRels = {layout1 + PptxRel("rId6", "comments", "../comments/comment1.xml") +
                        PptxRel("rId7", "chart", "../charts/chart1.xml"),
                    layout1 + PptxRel("rId8", "chart", "../charts/chart2.xml"), layout2};
  package.extra = {
      {"ppt/slideLayouts/slideLayout1.xml",
       part("sldLayout", placeholder("title", "Click to edit Master title style") + PptxShape({"Layout line"}))},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", layoutRels},
      {"ppt/slideLayouts/slideLayout2.xml", part("sldLayout", placeholder("body", "Click to edit Master text styles"))},
      {"ppt/slideLayouts/_rels/slideLayout2.xml.rels", layoutRels},
      {"ppt/slideMasters/slideMaster1.xml",
       part("sldMaster", placeholder("ftr", "Footer prompt") + PptxShape({"Company name"}))},
      {"ppt/comments/comment1.xml",
       "<p:cmLst" + ns + "><p:cm authorId=\"0\"><p:text>Please check the figures</p:text></p:cm>"
                        "<p:cm authorId=\"1\"><p:text>Done</p:text></p:cm></p:cmLst>"},
      {"ppt/charts/chart1.xml", chart},
      {"ppt/charts/chart2.xml", untitled},
  };
  const Extracted out = Extract(ExtractPptx, BuildPptx(package));
  EXPECT_EQ(out.code, S_OK);
  // Slide 1 gives its shape, then the chart (title, categories TAB-joined, series names
  // TAB-joined), its note, both comments in order, and then the free text of the new layout and of
  // the master. Slide 2 reuses layout 1, so it adds only its shape and the untitled chart's two
  // lines. Slide 3's layout holds only a prompt, and its master was already read.
  EXPECT_EQ(out.text,
            "First\nSales\nQ1\tQ2\nNorth\tSouth\nSpeaker note\nPlease check the figures\nDone\nLayout line\nCompany name\n"
            "\nSecond\nOnly\nOnly\n\nThird");
}

// Each part of a presentation gives its text once, however many slides or
// references name it and however they spell its name.
TEST(PptxFilterTest, EachPartOnceHoweverOftenItIsNamed) {
  // Enough repeats that reading a part once per mention would show plainly in the text.
  constexpr int kNames = 64;
  const std::string chart =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:title/>"
      "<c:plotArea><c:pieChart><c:ser><c:tx><c:v>Shared</c:v></c:tx></c:ser></c:pieChart></c:plotArea></c:chart>"
      "</c:chartSpace>";
  auto frame = [](const std::string& id) {
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"C\"/><p:cNvGraphicFramePr/><p:nvPr/>"
           "</p:nvGraphicFramePr><a:graphic><a:graphicData><c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/"
           "2006/chart\" r:id=\"" + id + "\"/></a:graphicData></a:graphic></p:graphicFrame>";
  };
  // A relative path, a package-absolute path, and a dot segment with changed case: all three must
  // resolve to ppt/charts/chart1.xml.
  const char* const spellings[] = {"../charts/chart1.xml", "/ppt/charts/chart1.xml", "../charts/./CHART1.xml"};
  const Parts parts = {{"ppt/charts/chart1.xml", chart}};

  // Many slides, each naming the one chart.
  PptxSpec slides;
  std::string expected;
  for (int i = 0; i < kNames; ++i) {
    slides.slides.push_back(PptxShape({"s" + std::to_string(i)}) + frame("rId7"));
    // Slides cycle through the three spellings, so each spelling is used on some slide.
    slides.slideRels.push_back(PptxRel("rId7", "chart", spellings[i % 3]));
    // Only the first slide gets the chart's lines; for example, i = 0 adds "s0\nShared\nShared"
    // and i = 1 adds "\n\ns1".
    expected += (i ? "\n\ns" : "s") + std::to_string(i) + (i ? "" : "\nShared\nShared");
  }
  slides.extra = parts;

  // One slide naming it many times, by one id and by many.
  PptxSpec oneSlide;
  std::string frames, rels;
  for (int i = 0; i < kNames; ++i) {
    // Two frames per round: 64 naming rId7 and 64 naming distinct ids, 128 mentions of one chart.
    frames += frame("rId7") + frame("rId" + std::to_string(100 + i));
    rels += PptxRel("rId" + std::to_string(100 + i), "chart", spellings[i % 3]);
  }
  oneSlide.slides = {PptxShape({"one"}) + frames};
  // rId7 is declared once though 64 frames use it; the other ids each take one of the spellings.
  oneSlide.slideRels = {PptxRel("rId7", "chart", "../charts/chart1.xml") + rels};
  oneSlide.extra = parts;

  // The slide list naming one slide many times.
  PptxSpec repeated;
  repeated.slides = {PptxShape({"again"})};
  repeated.notes = {"its note"};
  // 64 entries, all naming the first slide.
  repeated.order.assign(kNames, 0);

  // The rows hold references to the three specs above, which outlive the loop.
  const struct {
    const char* what;
    const PptxSpec& spec;
    std::string text;
  } rows[] = {
      {"a chart on many slides", slides, expected},
      {"a chart named many times on one slide", oneSlide, "one\nShared\nShared"},
      {"a slide listed many times", repeated, "again\nits note"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string bytes = BuildPptx(row.spec);
    const Extracted out = Extract(ExtractPptx, bytes);
    EXPECT_EQ(out.code, S_OK);
    EXPECT_EQ(out.text, row.text);
    // The filter reads slide by slide, and serves the same chunks.
    ChunkSink once;
    ExtractPptx(bytes, once);
    const Served served = ServeThroughFilter(CreatePptxFilter(), bytes);
    EXPECT_EQ(served.end, FILTER_E_END_OF_CHUNKS);
    // ASSERT ends the test before the loop below could index past the shorter list.
    ASSERT_EQ(served.chunks.size(), once.Entries().size());
    for (size_t i = 0; i < served.chunks.size(); ++i) EXPECT_EQ(served.chunks[i].text, once.Entries()[i].text) << i;
  }
}

TEST(PptxFilterTest, DamageKeepsTheSlidesBeforeIt) {
  PptxSpec spec;
  spec.slides = {PptxShape({"good"}), "<p:sp><p:txBody><a:p><a:r><a:t>half</a:t></a:r></a:p>"};  // unclosed
  Extracted out = Extract(ExtractPptx, BuildPptx(spec));
  EXPECT_TRUE(FAILED(out.code));
  // The failure code comes with the first slide intact and with the run read before the break,
  // "half".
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
  // The presentation names rId9, but the package has no relationships for presentation.xml, so no
  // slide resolves; the expected result is FILTER_E_UNKNOWNFORMAT, not an empty success.
  out = Extract(ExtractPptx, BuildZip(parts));
  EXPECT_EQ(out.code, FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(Extract(ExtractPptx, BuildEncryptedOoxmlStandIn()).code, FILTER_E_PASSWORD);
  // A word-processing package is refused rather than read as a presentation.
  EXPECT_EQ(Extract(ExtractPptx, BuildDocx("<w:p/>")).code, FILTER_E_UNKNOWNFORMAT);
}

}  // namespace
