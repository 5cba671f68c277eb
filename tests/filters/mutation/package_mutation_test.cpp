#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "filters/docx/docx_filter.h"
#include "filters/epub/epub_filter.h"
#include "filters/ods/ods_filter.h"
#include "filters/odp/odp_filter.h"
#include "filters/odt/odt_filter.h"
#include "filters/pptx/pptx_filter.h"
#include "filters/xlsx/xlsx_filter.h"
#include "filters/zipxml/sniff.h"
#include "tests/filters/zipxml/package_builder.h"
#include "tests/support/env_number.h"
#include "tests/support/filter_mutation.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kDefaultIterations = 300;
// Seeds larger than this are left out: each iteration rewrites the document.
constexpr uintmax_t kMaxSeedBytes = 2 * 1024 * 1024;

// The parts of a ZIP, for damage inside them; empty when it is no ZIP.
Parts Unzip(const std::string& bytes) {
  Parts parts;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return parts;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || st.size > kMaxSeedBytes * 8) continue;
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    if (!file) continue;
    std::string data(size_t(st.size), '\0');
    const zip_int64_t n = zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    if (n >= 0) parts.emplace_back(st.name, data.substr(0, size_t(n)));
  }
  zip_discard(archive);
  zip_error_fini(&error);
  return parts;
}

class Mutator : public MutationRandom {
 public:
  using MutationRandom::MutationRandom;

  std::string Mutate(const std::string& seed, const std::string& other) {
    switch (Below(6)) {
      case 0: return FlipBits(seed);
      case 1: return Truncate(seed);
      case 2: return Splice(seed, other);
      default: return DamagePart(seed);
    }
  }

 private:
  // Rewrites one part of the package with damaged XML, and zips it again.
  std::string DamagePart(const std::string& bytes) {
    Parts parts = Unzip(bytes);
    if (parts.empty()) return FlipBits(bytes);
    std::vector<size_t> xml;
    for (size_t i = 0; i < parts.size(); ++i)
      if (parts[i].first.size() > 4 && (parts[i].first.ends_with(".xml") || parts[i].first.ends_with(".rels") ||
                                        parts[i].first.ends_with(".opf") || parts[i].first.ends_with(".xhtml")))
        xml.push_back(i);
    if (xml.empty()) return FlipBits(bytes);
    std::string& text = parts[xml[Below(xml.size())]].second;
    static const char* const kPieces[] = {
        "<w:p>", "</w:p>", "<w:t>", "</w:t>", "<w:tbl><w:tr><w:tc>", "</w:tc>", "<w:fldChar w:fldCharType=\"begin\"/>",
        "<mc:AlternateContent>", "<mc:Choice>", "</mc:Choice>", "<mc:Fallback>", "<a:p>", "<a:tr><a:tc>", "</a:t>",
        "<text:p>", "<text:note><text:note-body>", "<text:s text:c=\"4294967295\"/>", "<table:table-row>",
        "<!DOCTYPE x [<!ENTITY a \"aa\">]>", "&a;", "&#0;", "&#xD800;", "\xFF\xFE", "\xC3", "<", ">", "\"", "r:id=\"rId1\"",
        "Target=\"../../../x\"", "Target=\"/\"", "<p:sldId r:id=\"rId2\"/>", "<dgm:relIds r:dm=\"rId1\"/>",
        "<itemref idref=\"a\"/>", "<item id=\"n\" href=\"t/a.xhtml\" properties=\"nav\"/>", "href=\"../../x\"",
        "<rootfile full-path=\"\"/>", "<enc:CipherReference URI=\"OPS/t/a.xhtml\"/>",
        "<c r=\"XFD1048576\" t=\"s\"><v>4294967295</v></c>", "<v>1e308</v>", "s=\"99999\"", "<row r=\"0\">",
        "formatCode=\"[h]:mm:ss.000;# ??/??;[>1e300]0.0E+00;@\"", "table:number-rows-repeated=\"1048576\"",
        "table:number-columns-repeated=\"16384\"", "<table:table-cell office:value-type=\"float\" office:value=\"1e400\"/>",
        "<draw:page draw:master-page-name=\"M\">", "<presentation:notes>", "<text:list text:style-name=\"L\"><text:list-item>"};
    const size_t edits = 1 + Below(4);
    for (size_t e = 0; e < edits; ++e) {
      const size_t at = Below(text.size() + 1);
      switch (Below(5)) {
        case 0: text.insert(at, kPieces[Below(std::size(kPieces))]); break;
        case 1: text.erase(at, Below(64)); break;
        case 2: text.resize(at); break;
        case 3: {  // repeat a stretch: deep nesting, long runs
          const std::string stretch = text.substr(at, 1 + Below(48));
          for (size_t k = Below(200); k > 0 && text.size() < (4u << 20); --k) text.insert(at, stretch);
          break;
        }
        default:
          if (!text.empty()) text[Below(text.size())] ^= char(1u << Below(8));
      }
    }
    return BuildZip(parts, Below(4) == 0);
  }
};

struct Format {
  const char* name;
  ExtractFunction extract;
  std::vector<std::string> builtSeeds;
};

std::vector<std::string> Seeds(const Format& format) {
  std::vector<std::string> seeds = format.builtSeeds;
  AddSeedFiles(seeds, fs::path(QM_CORPUS_DIR) / format.name, {std::string(".") + format.name}, kMaxSeedBytes);
  // LibreOffice's documents with an embedded sheet, for the formats that
  // have one.
  std::error_code error;
  const fs::path embedded = fs::path(QM_SOURCE_DIR) / "tests/fixtures/embedded" / ("embedded_sheet." + std::string(format.name));
  if (fs::exists(embedded, error)) seeds.push_back(ReadSeedFile(embedded));
  return seeds;
}

class PackageMutationTest : public ::testing::TestWithParam<Format> {};

TEST_P(PackageMutationTest, NoMutationCrashesOrHangs) {
  const Format& format = GetParam();
  const std::vector<std::string> seeds = Seeds(format);
  const unsigned iterations = EnvNumber("QM_MUTATION_ITERATIONS", kDefaultIterations);
  const uint64_t seed = EnvNumber("QM_MUTATION_SEED", 20261217);
  const bool trace = std::getenv("QM_MUTATION_TRACE") != nullptr;
  Mutator mutator(seed);
  size_t i = 0;
  const auto next = [&] {
    const std::string& one = seeds[mutator.Below(seeds.size())];
    const std::string& other = seeds[mutator.Below(seeds.size())];
    std::string input = mutator.Mutate(one, other);
    if (trace) {
      std::fprintf(stderr, "%s iteration %zu (%zu bytes)\n", format.name, i++, input.size());
      std::ofstream("mutation-last.bin", std::ios::binary) << input;
    }
    return input;
  };
  // The sniffer reads every package first, as the registry does.
  const auto extract = [&](const std::string& input, ChunkSink& sink) {
    SniffDocument(input);
    return format.extract(input, sink);
  };
  RunFilterMutations(format.name, iterations, seed, next, extract, kMaxFilterChars, CodeCheck::Any);
}

// Seeds that reach the list, header, layout, chart and comment readers.
std::string DocxWithLists() {
  const std::string ns = "xmlns:w=\"" + std::string(kWordNs) + "\"";
  DocxSpec package;
  package.body = "<w:p><w:pPr><w:pStyle w:val=\"L\"/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>"
              "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"2\"/></w:numPr></w:pPr><w:r><w:t>b</w:t></w:r></w:p>"
              "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Symbol\"/></w:rPr><w:t>a</w:t><w:sym w:font=\"Wingdings\" w:char=\"F0FC\"/></w:r></w:p>";
  package.rels = {{"numbering", "numbering.xml"}, {"styles", "styles.xml"}};
  package.extra = {{"word/numbering.xml",
                 "<w:numbering " + ns + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"upperRoman\"/>"
                 "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:lvlRestart w:val=\"0\"/><w:lvlText w:val=\"%1.%2\"/>"
                 "</w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\">"
                 "<w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"1\"><w:startOverride w:val=\"4\"/><w:lvl w:ilvl=\"1\">"
                 "<w:numFmt w:val=\"lowerLetter\"/></w:lvl></w:lvlOverride></w:num></w:numbering>"},
                {"word/styles.xml", "<w:styles " + ns + "><w:style w:type=\"paragraph\" w:styleId=\"L\"><w:basedOn w:val=\"M\"/>"
                 "</w:style><w:style w:type=\"paragraph\" w:styleId=\"M\"><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                 "</w:style></w:styles>"}};
  return BuildDocx(package);
}

std::string OdtWithListsAndHeaders() {
  const std::string styles =
      "<office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:styles><text:list-style style:name=\"N\">"
      "<text:list-level-style-number text:level=\"1\" style:num-format=\"i\" style:num-suffix=\")\"/>"
      "<text:list-level-style-number text:level=\"2\" style:num-format=\"A\" text:display-levels=\"2\"/>"
      "</text:list-style></office:styles><office:master-styles><style:master-page style:name=\"Standard\"><style:header>"
      "<text:p>head</text:p></style:header><style:footer><text:p>foot</text:p></style:footer></style:master-page>"
      "</office:master-styles></office:document-styles>";
  return BuildOdt("<text:list text:style-name=\"N\" xml:id=\"x\"><text:list-item><text:p>a</text:p><text:list>"
                  "<text:list-item text:start-value=\"3\"><text:p>b</text:p></text:list-item></text:list></text:list-item>"
                  "</text:list><text:list text:style-name=\"N\" text:continue-list=\"x\"><text:list-item><text:p>c</text:p>"
                  "</text:list-item></text:list>",
                  {{"styles.xml", styles}});
}

// A small EPUB 3 with a navigation document, an obfuscated font and two
// chapters, as the producers lay one out.
std::string SmallEpub() {
  const std::string page = "<?xml version=\"1.0\"?><!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>";
  return BuildZip({{"mimetype", "application/epub+zip"},
                   {"META-INF/container.xml",
                    "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                    "full-path=\"OPS/p.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
                   {"META-INF/encryption.xml",
                    "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" xmlns:enc=\"http://www.w3.org/"
                    "2001/04/xmlenc#\"><enc:EncryptedData><enc:EncryptionMethod Algorithm=\"http://www.idpf.org/2008/"
                    "embedding\"/><enc:CipherData><enc:CipherReference URI=\"OPS/f.otf\"/></enc:CipherData>"
                    "</enc:EncryptedData></encryption>"},
                   {"OPS/p.opf",
                    "<package xmlns=\"http://www.idpf.org/2007/opf\"><manifest><item id=\"n\" href=\"n.xhtml\" "
                    "media-type=\"application/xhtml+xml\" properties=\"nav\"/><item id=\"a\" href=\"t/a.xhtml\" "
                    "media-type=\"application/xhtml+xml\"/><item id=\"b\" href=\"t/b.xhtml\" media-type=\"application/"
                    "xhtml+xml\"/><item id=\"f\" href=\"f.otf\" media-type=\"font/otf\"/></manifest><spine><itemref "
                    "idref=\"n\"/><itemref idref=\"b\"/><itemref idref=\"a\"/></spine></package>"},
                   {"OPS/n.xhtml", page + "<nav><ol><li><a href=\"t/a.xhtml\">a</a></li></ol></nav></body></html>"},
                   {"OPS/t/a.xhtml", page + "<h1>A</h1><p>first</p><table><tr><td>c</td></tr></table></body></html>"},
                   {"OPS/t/b.xhtml", page + "<p>second<br/>line</p></body></html>"},
                   {"OPS/f.otf", "OTTO"}});
}

std::string PptxWithLayoutChartAndComments() {
  PptxSpec package = OneSlide(PptxShape({"a"}) +
                           "<p:graphicFrame><a:graphic><a:graphicData><c:chart xmlns:c=\"http://schemas.openxmlformats.org/"
                           "drawingml/2006/chart\" r:id=\"rId7\"/></a:graphicData></a:graphic></p:graphicFrame>",
                           "notes");
  package.slideRels = {PptxRel("rId5", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                    PptxRel("rId6", "comments", "../comments/comment1.xml") + PptxRel("rId7", "chart", "../charts/chart1.xml")};
  package.extra = {
      {"ppt/slideLayouts/slideLayout1.xml", "<p:sldLayout" + std::string(kPptxNamespaces) + "><p:cSld><p:spTree>" +
                                                PptxShape({"layout"}) + "</p:spTree></p:cSld></p:sldLayout>"},
      {"ppt/comments/comment1.xml", "<p:cmLst" + std::string(kPptxNamespaces) + "><p:cm><p:text>c</p:text></p:cm></p:cmLst>"},
      {"ppt/charts/chart1.xml",
       "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:title/><c:plotArea>"
       "<c:barChart><c:ser><c:tx><c:v>s</c:v></c:tx><c:cat><c:strLit><c:pt idx=\"0\"><c:v>q</c:v></c:pt></c:strLit></c:cat>"
       "</c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>"}};
  return BuildPptx(package);
}

// A workbook with shared strings, styles and a formula, and a spreadsheet
// with repeats, a merge and a cell without a paragraph.
std::string XlsxWorkbook() {
  const std::string main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string rels = "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"";
  return BuildZip(
      {{"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
                               "PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                               "spreadsheetml.sheet.main+xml\"/></Types>"},
       {"_rels/.rels", "<Relationships " + rels + "><Relationship Id=\"rId1\" Type=\"" + rel +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
       {"xl/workbook.xml", "<workbook " + main + " xmlns:r=\"" + rel + "\"><workbookPr date1904=\"1\"/><sheets><sheet "
                           "name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels", "<Relationships " + rels + "><Relationship Id=\"rId1\" Type=\"" + rel +
                                          "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                                          rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" "
                                          "Type=\"" + rel + "/styles\" Target=\"styles.xml\"/></Relationships>"},
       {"xl/sharedStrings.xml", "<sst " + main + "><si><t>a_x000D_</t></si><si><r><t>b</t></r><rPh><t>p</t></rPh></si></sst>"},
       {"xl/styles.xml", "<styleSheet " + main + "><numFmts><numFmt numFmtId=\"164\" formatCode=\"# ??/??\"/></numFmts>"
                         "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"22\"/></cellXfs></styleSheet>"},
       {"xl/worksheets/sheet1.xml", "<worksheet " + main + "><dimension ref=\"A1:XFD1048576\"/><sheetData><row r=\"1\">"
                                    "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>1.5</v></c><c r=\"C1\" "
                                    "s=\"2\"><v>35000.5</v></c></row><row r=\"3\"><c r=\"A3\" t=\"str\"><f>A1</f><v>x</v>"
                                    "</c><c t=\"inlineStr\"><is><t>i</t></is></c><c t=\"e\"><v>#N/A</v></c></row></sheetData>"
                                    "</worksheet>"}});
}

std::string OdsSpreadsheet() {
  return BuildZip(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
       {"content.xml",
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"2\"><table:table-cell "
        "table:number-columns-repeated=\"3\"><text:p>a<text:s text:c=\"3\"/>b</text:p></table:table-cell>"
        "<table:covered-table-cell/><table:table-cell office:value-type=\"float\" office:value=\"2\"/>"
        "</table:table-row><table:table-row table:number-rows-repeated=\"1048574\"><table:table-cell/></table:table-row>"
        "</table:table></office:spreadsheet></office:body></office:document-content>"}});
}

// An ODP with a master page, a numbered list, a table, notes and a comment.
std::string OdpWithMastersListsAndNotes() {
  const std::string ns =
      " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
      " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
      " xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\"";
  return BuildZip(
      {{"mimetype", "application/vnd.oasis.opendocument.presentation"},
       {"content.xml",
        "<office:document-content" + ns + "><office:automatic-styles><text:list-style style:name=\"L\">"
        "<text:list-level-style-number text:level=\"1\" style:num-format=\"1\" style:num-suffix=\".\"/>"
        "</text:list-style></office:automatic-styles><office:body><office:presentation>"
        "<presentation:footer-decl presentation:name=\"f\">foot</presentation:footer-decl>"
        "<draw:page draw:master-page-name=\"M\" presentation:use-footer-name=\"f\"><draw:frame><draw:text-box>"
        "<text:list text:style-name=\"L\"><text:list-item><text:p>a<text:s text:c=\"2\"/>b</text:p></text:list-item>"
        "</text:list></draw:text-box></draw:frame><draw:frame><table:table><table:table-row><table:table-cell>"
        "<text:p>c</text:p></table:table-cell></table:table-row></table:table></draw:frame><office:annotation>"
        "<text:p>comment</text:p></office:annotation><presentation:notes><draw:frame><draw:text-box><text:p>n</text:p>"
        "</draw:text-box></draw:frame></presentation:notes></draw:page></office:presentation></office:body>"
        "</office:document-content>"},
       {"styles.xml", "<office:document-styles" + ns + "><office:master-styles><style:master-page style:name=\"M\">"
                      "<draw:frame><draw:text-box><text:p>master</text:p></draw:text-box></draw:frame>"
                      "</style:master-page></office:master-styles></office:document-styles>"}});
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PackageMutationTest,
    ::testing::Values(
        Format{"docx", ExtractDocx,
               {BuildDocx("<w:p><w:r><w:t>a</w:t><w:tab/></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p>"
                          "</w:tc></w:tr></w:tbl><mc:AlternateContent><mc:Choice><w:p/></mc:Choice></mc:AlternateContent>"),
                DocxWithLists()}},
        Format{"odt", ExtractOdt,
               {BuildOdt("<text:p>a<text:s text:c=\"2\"/><text:note><text:note-body><text:p>n</text:p></text:note-body>"
                         "</text:note></text:p><table:table><table:table-row><table:table-cell><text:p>c</text:p>"
                         "</table:table-cell></table:table-row></table:table>"),
                OdtWithListsAndHeaders()}},
        Format{"odp", ExtractOdp, {OdpWithMastersListsAndNotes()}},
        Format{"pptx", ExtractPptx,
               {BuildPptx(OneSlide(PptxShape({"a", "b"}), "notes")), PptxWithLayoutChartAndComments()}},
        Format{"epub", ExtractEpub, {SmallEpub()}},
        Format{"ods", ExtractOds, {OdsSpreadsheet()}},
        Format{"xlsx", ExtractXlsx, {XlsxWorkbook()}}),
    [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

}  // namespace
