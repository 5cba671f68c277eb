/*
 * Checks the XLSX filter on packages that BuildXlsx assembles from an XlsxSpec. Each package holds
 * the fixed content-types, root relationships, workbook and workbook relationship parts, one
 * worksheet part per spec sheet, and shared strings and styles parts only when their spec text is
 * not empty, all zipped by BuildZip. Each test runs Extract with ExtractXlsx and compares the
 * HRESULT and the text: a sheet's name on its own line, then its rows as tab-separated cells shown
 * through their number formats. The tests cover cell types, rich and escaped shared strings,
 * misleading dimensions, cells without references, many number formats, and encrypted, foreign and
 * truncated packages.
 */
#include "filters/xlsx/xlsx_filter.h"

#include <gtest/gtest.h>

#include "filters/sheet/sheet_writer.h"
#include "tests/filters/zipxml/package_builder.h"

namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct XlsxSpec {
  std::vector<std::pair<std::string, std::string>> sheets;  // name, content of <worksheet>
  std::string sharedStrings;                                  // content of <sst>, or none
  std::string styles;                                         // content of <styleSheet>, or none
  std::string workbookPr;                                     // attributes of <workbookPr/>
};

// A workbook laid out as Excel writes one.
std::string BuildXlsx(const XlsxSpec& spec) {
  // Only the rels and xml defaults and the workbook override are declared; every other part is an
  // .xml file and falls under the application/xml default.
  std::string types = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>";
  // The workbookPr text goes in as raw attributes, so an empty spec gives a bare <workbookPr />
  // element.
  std::string workbook = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\"><workbookPr " +
                         spec.workbookPr + "/><sheets>";
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  Parts parts;
  // Sheet i gets n = i + 1 as its sheetId, its relationship id rId<n> and its part sheet<n>.xml,
  // so the workbook entry, its relationship and its part agree: the second sheet is rId2 and
  // worksheets/sheet2.xml.
  for (size_t i = 0; i < spec.sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"" + spec.sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml",
                       std::string("<worksheet xmlns=\"") + kMain + "\">" + spec.sheets[i].second + "</worksheet>");
  }
  workbook += "</sheets></workbook>";
  if (!spec.sharedStrings.empty()) {
    // The ids rIdS and rIdT are not numbered, so they cannot collide with the sheets' rId<n>.
    rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    parts.emplace_back("xl/sharedStrings.xml", std::string("<sst xmlns=\"") + kMain + "\">" + spec.sharedStrings + "</sst>");
  }
  if (!spec.styles.empty()) {
    rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + kRel + "/styles\" Target=\"styles.xml\"/>";
    parts.emplace_back("xl/styles.xml", std::string("<styleSheet xmlns=\"") + kMain + "\">" + spec.styles + "</styleSheet>");
  }
  rels += "</Relationships>";
  // The four fixed parts go to the front, making [Content_Types].xml the first entry of the zip,
  // ahead of the worksheets.
  parts.insert(parts.begin(), {{"[Content_Types].xml", types},
                               {"_rels/.rels", std::string("<Relationships xmlns=\"http://schemas.openxmlformats.org/"
                                                           "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"") +
                                                   kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
                               {"xl/workbook.xml", workbook},
                               {"xl/_rels/workbook.xml.rels", rels}});
  return BuildZip(parts);
}

// Wraps row markup in sheetData; tests that need elements after it, such as mergeCells, append
// them outside.
std::string Data(const std::string& rows) { return "<sheetData>" + rows + "</sheetData>"; }

TEST(XlsxFilterTest, CellsAsShown) {
  XlsxSpec spec;
  // The rich-text runs join into "rich ", the phonetic rPh text is left out, and _x000D_ decodes
  // to a carriage return that the output shows as a space, giving "a b".
  spec.sharedStrings = "<si><t>plain</t></si><si><r><t>ri</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">ch </t></r>"
                       "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></si><si><t>a_x000D_b</t></si>";
  // cellXfs 1, 2 and 3 give formats 164, 4 and 10, so B2's 1234.5 shows as 1,234.50 and C2's
  // 0.1234 as 12.34%; the cellStyleXfs entry with format 10 does not reach D2, which has no s and
  // stays in General as 0.0105.
  spec.styles = "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"d-mmm-yy\"/></numFmts>"
                "<cellStyleXfs count=\"1\"><xf numFmtId=\"10\"/></cellStyleXfs>"
                "<cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"4\"/><xf numFmtId=\"10\"/></cellXfs>";
  spec.sheets = {
      {"Values", Data("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"inlineStr\"><is><t>inline</t></is></c></row>"
                      "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>39304</v></c><c r=\"B2\" s=\"2\"><v>1234.5</v></c>"
                      "<c r=\"C2\" s=\"3\"><v>0.1234</v></c><c r=\"D2\"><v>1.05E-2</v></c></row>"
                      "<row r=\"3\"><c r=\"A3\" t=\"b\"><v>1</v></c><c r=\"B3\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                      "<c r=\"C3\" t=\"str\"><f>A1&amp;\"x\"</f><v>plainx</v></c><c r=\"D3\"><f>1+1</f><v>2</v></c></row>")},
  };
  const Extracted out = Extract(ExtractXlsx, BuildXlsx(spec));
  EXPECT_EQ(out.code, S_OK);
  // Formula cells show their cached <v> values rather than the formulas, the t="e" cell shows its
  // error text, and t="b" with 1 shows TRUE.
  EXPECT_EQ(out.text, "Values\nplain\trich \ta b\tinline\n10-Aug-07\t1,234.50\t12.34%\t0.0105\nTRUE\t#DIV/0!\tplainx\t2");
}

TEST(XlsxFilterTest, LayoutAndDimensionLies) {
  XlsxSpec spec;
  spec.workbookPr = "date1904=\"1\"";
  spec.styles = "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
  // The dimension claiming A1:XFD1048576 adds no rows; the row without r follows row 2 as row 3,
  // its cells without r take columns A and B, and style 1 with value 0 shows 1/1/1904 under the
  // 1904 date system.
  spec.sheets = {
      // A dimension that claims the whole grid, and cells without references.
      {"Lie", "<dimension ref=\"A1:XFD1048576\"/>" + Data("<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>c</t></is></c>"
                                                             "</row><row><c><v>1</v></c><c s=\"1\"><v>0</v></c></row>"
                                                             "<row r=\"1048576\" spans=\"1:16384\"/>")},
      {"Empty", "<dimension ref=\"A1\"/><sheetData/>"},
      {"Merged", Data("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>once</t></is></c><c r=\"B1\"/><c r=\"C1\"/></row>") +
                     "<mergeCells count=\"1\"><mergeCell ref=\"A1:C1\"/></mergeCells>"},
  };
  const Extracted out = Extract(ExtractXlsx, BuildXlsx(spec));
  EXPECT_EQ(out.code, S_OK);
  // The empty row 1048576 writes nothing after Lie's row 3, Empty has only its name line, and
  // Merged's B1 and C1, which hold no values, add no tabs after "once".
  EXPECT_EQ(out.text, "Lie\n\n\t\tc\n1\t1/1/1904\nEmpty\nMerged\nonce");
}

// More distinct number formats than the cache of parsed formats was sized for:
// every cell style names its own format id, and a cell whose style is beyond
// the table falls back to id 0, which this workbook gives a code of its own.
// The format shown last must still be the one its code says.
TEST(XlsxFilterTest, MoreNumberFormatsThanTheCacheHolds) {
  // Styles 0 to 65535 name ids 1000 to 66535; row 65537's s of 65536 is one past the last cellXfs
  // index, so its 2.5 must come out through id 0's code 0.00 as 2.50.
  constexpr size_t kStyles = 65536;
  std::string xfs;
  std::string rows;
  for (size_t i = 0; i < kStyles; ++i) {
    xfs += "<xf numFmtId=\"" + std::to_string(1000 + i) + "\"/>";
    const std::string r = std::to_string(i + 1);
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\" s=\"" + std::to_string(i) + "\"><v>1</v></c></row>";
  }
  const std::string last = std::to_string(kStyles + 1);
  rows += "<row r=\"" + last + "\"><c r=\"A" + last + "\" s=\"" + std::to_string(kStyles) + "\"><v>2.5</v></c></row>";
  XlsxSpec spec;
  spec.styles = "<numFmts count=\"1\"><numFmt numFmtId=\"0\" formatCode=\"0.00\"/></numFmts>"
                "<cellXfs count=\"" + std::to_string(kStyles) + "\">" + xfs + "</cellXfs>";
  spec.sheets = {{"Many", Data(rows)}};
  const Extracted out = Extract(ExtractXlsx, BuildXlsx(spec));
  EXPECT_EQ(out.code, S_OK);
  // The size check keeps substr from throwing when the result is shorter than the expected tail.
  ASSERT_GT(out.text.size(), 5u);
  EXPECT_EQ(out.text.substr(out.text.size() - 5), "\n2.50");
}

TEST(XlsxFilterTest, EncryptedDamagedAndForeignPackages) {
  // An encrypted OOXML compound file gives FILTER_E_PASSWORD, while bytes that are not a zip and a
  // word-processing package both give FILTER_E_UNKNOWNFORMAT.
  EXPECT_EQ(Extract(ExtractXlsx, BuildEncryptedOoxmlStandIn()).code, FILTER_E_PASSWORD);
  EXPECT_EQ(Extract(ExtractXlsx, "not a zip").code, FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(Extract(ExtractXlsx, BuildDocx("<w:p/>")).code, FILTER_E_UNKNOWNFORMAT);
  // A sheet cut short keeps the cells before the damage and says so.
  XlsxSpec spec;
  // Sheet B ends inside an unclosed <row tag; only a failing code is required, and the text must
  // keep all of sheet A and B's first row.
  spec.sheets = {{"A", Data("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>kept</t></is></c></row>")},
                 {"B", "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>before</t></is></c></row><row"}};
  const Extracted out = Extract(ExtractXlsx, BuildXlsx(spec));
  EXPECT_TRUE(FAILED(out.code));
  EXPECT_EQ(out.text, "A\nkept\nB\nbefore");
}

}  // namespace
