/*
 * Checks the spreadsheet extractor against packages built in memory. BuildOds wraps table markup
 * into content.xml, adds a manifest and a mimetype entry, and zips them; Cell makes one string
 * cell. Each case runs ExtractOds through Extract and compares the returned code and text. The
 * table cases fix how cells, rows, repeats, merges and row groupings become tab- and
 * newline-separated text, each table under a leading sheet-name line. A second test covers an
 * encrypted manifest entry, bytes that are not a zip, and content that breaks off inside a cell.
 */
#include "filters/ods/ods_filter.h"

#include <gtest/gtest.h>

#include "tests/filters/zipxml/package_builder.h"

namespace {

// An ODS package laid out as LibreOffice writes one, with `tables` in its
// office:spreadsheet.
std::string BuildOds(const std::string& tables, const std::string& manifestExtra = {}) {
  // The namespaces are declared on the root so the office, table, text and draw prefixes used in
  // `tables` resolve; `tables` is spliced inside office:spreadsheet, so callers pass only table
  // elements.
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" office:version=\"1.3\">"
      "<office:automatic-styles/><office:body><office:spreadsheet>" +
      tables + "</office:spreadsheet></office:body></office:document-content>";
  // manifestExtra is placed inside the content.xml file-entry, which is where the encrypted case
  // puts its encryption-data element.
  const std::string manifest =
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\">" +
      manifestExtra + "</manifest:file-entry></manifest:manifest>";
  return BuildZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml", content},
                   {"META-INF/manifest.xml", manifest}});
}

// attributes is pasted directly after the value-type attribute, so it must begin with a space, as
// the merge and repeat cases' strings do.
std::string Cell(const std::string& text, const std::string& attributes = {}) {
  return "<table:table-cell office:value-type=\"string\"" + attributes + "><text:p>" + text + "</text:p></table:table-cell>";
}

TEST(OdsFilterTest, TablesRowsAndCells) {
  // In the repeat case the expected "S\n\n\n\t\tc" traces as: the sheet name, two empty lines for
  // the doubly repeated empty row, then two empty cells before c giving two tabs; the 16381
  // trailing empty cells and the 1048573 closing rows add nothing at all.
  struct Case {
    const char* what;
    std::string tables;
    const char* text;
  } cases[] = {
      {"cells as their paragraphs show them",
       "<table:table table:name=\"S\"><table:table-column table:number-columns-repeated=\"3\"/><table:table-row>" +
           Cell("a<text:s text:c=\"2\"/>b<text:span>c</text:span>") +
           "<table:table-cell office:value-type=\"float\" office:value=\"3.14159\"><text:p>3.14</text:p></table:table-cell>"
           "<table:table-cell office:value-type=\"float\" office:value=\"2.5\"/>"
           "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/></table:table-row></table:table>",
       "S\na  bc\t3.14\t2.5\tTRUE"},
      {"two paragraphs and a line break stay in the cell's line",
       "<table:table table:name=\"S\"><table:table-row><table:table-cell><text:p>one</text:p><text:p>two<text:line-break/>"
       "three</text:p></table:table-cell>" + Cell("next") + "</table:table-row></table:table>",
       "S\none two three\tnext"},
      {"annotations are not the cell's text",
       "<table:table table:name=\"S\"><table:table-row><table:table-cell><office:annotation><text:p>note</text:p>"
       "</office:annotation><text:p>shown</text:p></table:table-cell></table:table-row></table:table>",
       "S\nshown"},
      {"repeated empty rows and columns take no room; the closing million rows none at all",
       "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
       "table:number-columns-repeated=\"1024\"/></table:table-row><table:table-row><table:table-cell "
       "table:number-columns-repeated=\"2\"/>" + Cell("c") + "<table:table-cell table:number-columns-repeated=\"16381\"/>"
       "</table:table-row><table:table-row table:number-rows-repeated=\"1048573\"><table:table-cell "
       "table:number-columns-repeated=\"16384\"/></table:table-row></table:table>",
       "S\n\n\n\t\tc"},
      {"repeated cells and rows with text are shown each time",
       "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"2\">" +
           Cell("x", " table:number-columns-repeated=\"3\"") + "</table:table-row></table:table>",
       "S\nx\tx\tx\nx\tx\tx"},
      {"covered cells of a merge are left out",
       "<table:table table:name=\"S\"><table:table-row>" + Cell("merged", " table:number-columns-spanned=\"2\"") +
           "<table:covered-table-cell>" + "<text:p>hidden</text:p></table:covered-table-cell>" + Cell("after") +
           "</table:table-row></table:table>",
       "S\nmerged\t\tafter"},
      {"tables in order, row groups and header rows entered",
       "<table:table table:name=\"One\"><table:table-header-rows><table:table-row>" + Cell("h") +
           "</table:table-row></table:table-header-rows><table:table-row-group><table:table-row>" + Cell("g") +
           "</table:table-row></table:table-row-group></table:table><table:table table:name=\"Two\"/>",
       "One\nh\ng\nTwo"},
  };
  // Each case gets a fresh package, and its description is streamed into both expectations so a
  // failure names the case.
  for (const Case& c : cases) {
    const Extracted out = Extract(ExtractOds, BuildOds(c.tables));
    EXPECT_EQ(out.code, S_OK) << c.what;
    EXPECT_EQ(out.text, c.text) << c.what;
  }
}

// An encryption-data element in the manifest alone must give FILTER_E_PASSWORD with empty text;
// the cut package ends inside an unclosed cell start tag after one complete row, and for it any
// failing code is accepted.
TEST(OdsFilterTest, EncryptedAndDamaged) {
  const Extracted encrypted = Extract(
      ExtractOds, BuildOds("<table:table table:name=\"S\"/>",
                           "<manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" manifest:checksum=\"x\"/>"));
  EXPECT_EQ(encrypted.code, FILTER_E_PASSWORD);
  EXPECT_EQ(encrypted.text, "");
  EXPECT_EQ(Extract(ExtractOds, "not a zip").code, FILTER_E_UNKNOWNFORMAT);
  const Extracted cut = Extract(ExtractOds, BuildOds("<table:table table:name=\"S\"><table:table-row>" + Cell("kept") +
                                                     "</table:table-row><table:table-row><table:table-cell"));
  EXPECT_TRUE(FAILED(cut.code));
}

}  // namespace
