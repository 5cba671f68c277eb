/*
 * Builds host documents that carry other documents as embedded parts or objects, runs the matching
 * extractor, and checks that each readable embedded document's text follows the host text after an
 * "Embedded: name" line. The helpers wrap payloads in compound files in two forms: a packed file
 * in a \1Ole10Native stream, or an OOXML package in a "Package" stream. They also write ODF
 * manifests that declare object folders. Further tests check that nesting stops after
 * kMaxNestingDepth and that a damaged object loses only its own text while the call still returns
 * S_OK. Fixture files from the source tree cover real hosts; one is gzipped and is read through
 * zlib.
 */
#include <gtest/gtest.h>

#include <string>

#include <fstream>
#include <sstream>

#include "filters/core/module_loader.h"
#include "filters/core/nested_document.h"
#include "filters/doc/word_document.h"
#include "filters/docx/docx_filter.h"
#include "filters/odp/odp_filter.h"
#include "filters/odt/odt_filter.h"
#include "filters/ppt/ppt_filter.h"
#include "filters/pptx/pptx_filter.h"
#include "filters/zipxml/zip_package.h"
#include "platform/compound/compound_file.h"
#include "tests/filters/ppt/ppt_builder.h"
#include "tests/filters/zipxml/package_builder.h"

#include <zlib.h>

namespace {

// The text is spliced in without escaping, so callers pass plain words with no markup characters.
std::string Paragraph(std::string_view text) { return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"; }

// An OLE package as Office writes one when a file is inserted as an object:
// a compound file whose \1Ole10Native stream holds the label, the file's
// path, the command and the file's bytes.
std::string OlePackage(std::string_view label, std::string_view path, std::string_view data) {
  std::string body;
  // Appends the value little-endian, low byte first; for example 2 becomes 0x02 0x00.
  const auto u16 = [&](uint16_t v) { body.append({char(v & 0xFF), char(v >> 8)}); };
  const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) body.push_back(char(v >> (8 * i))); };
  // The native body is laid out as: fixed field, NUL-terminated label, NUL-terminated path, two
  // fixed fields, length-prefixed command, then length-prefixed data.
  u16(2);
  body.append(label).push_back('\0');
  body.append(path).push_back('\0');
  u16(0);
  u16(3);
  // For the label "notes.docx" this gives "C:\Temp\notes.docx", which is 18 characters.
  const std::string command = "C:\\Temp\\" + std::string(label);
  // The length counts the terminating NUL, so the 18-character command above is stored as 19.
  u32(uint32_t(command.size() + 1));
  body.append(command).push_back('\0');
  // The data length has no terminator, and the file's bytes follow it directly.
  u32(uint32_t(data.size()));
  body.append(data);
  std::string stream;
  // The stream opens with the body's total size as four little-endian bytes, followed by the body
  // itself.
  for (int i = 0; i < 4; ++i) stream.push_back(char(body.size() >> (8 * i)));
  stream += body;
  std::string file;
  const std::string compObj(64, '\0');
  const NamedStream streams[] = {{"\x01Ole10Native", stream}, {"\x01" "CompObj", compObj}};
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in void functions; a failed
  // write still returns and marks the test as failed.
  EXPECT_EQ(WriteCompoundFile(streams, file), WriteStatus::Ok);
  return file;
}

// An OOXML document embedded as an object: its package in a "Package" stream.
std::string PackageObject(std::string_view package) {
  std::string file;
  const NamedStream streams[] = {{"Package", package}};
  EXPECT_EQ(WriteCompoundFile(streams, file), WriteStatus::Ok);
  return file;
}

// Each part goes under word/embeddings/ with its given name, in the given order, next to the host
// body.
std::string DocxEmbedding(std::string_view body, Parts embeddings) {
  DocxSpec spec;
  spec.body = std::string(body);
  for (auto& [name, bytes] : embeddings) spec.extra.emplace_back("word/embeddings/" + name, bytes);
  return BuildDocx(spec);
}

// The expected text follows part order. The image part and the packed .avi produce no line at all.
// A packed file takes its label as its name, a bare package keeps its part name, and a "Package"
// object takes the part's stem plus ".docx".
TEST(EmbeddedDocumentsTest, DocxEmbeddingsFollowTheHostText) {
  const std::string inner = BuildDocx(Paragraph("inner document"));
  const std::string host = DocxEmbedding(Paragraph("host text"), {
      {"oleObject1.bin", OlePackage("notes.docx", "C:\\Users\\x\\notes.docx", BuildDocx(Paragraph("packed notes")))},
      {"Microsoft_Word_Document.docx", inner},
      {"oleObject2.bin", PackageObject(inner)},
      {"image1.emf", "not a document"},
      {"oleObject3.bin", OlePackage("movie.avi", "movie.avi", "RIFF")},
  });
  const Extracted got = Extract(ExtractDocx, host);
  EXPECT_EQ(got.code, S_OK);
  EXPECT_EQ(got.text,
            "host text\nEmbedded: notes.docx\npacked notes\nEmbedded: Microsoft_Word_Document.docx\ninner document\n"
            "Embedded: oleObject2.docx\ninner document");
}

// A PDF inserted into a Word document as an object: Acrobat's OLE server
// keeps the file in a CONTENTS stream; a PDF inserted as a package is packed
// like any file. Both are read through the PDF module.
TEST(EmbeddedDocumentsTest, PdfObjectsInADocx) {
  // Points module loading at the build directory so the PDF module can be found.
  SetFilterModuleDirectory(QM_BIN_DIR);
  std::ifstream in(QM_SOURCE_DIR "/tests/fixtures/pdf/hello.pdf", std::ios::binary);
  const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(pdf.empty());
  std::string acrobat;
  const std::string compObj(64, '\0');
  // Here the PDF bytes sit directly in a CONTENTS stream, with no native header around them.
  const NamedStream streams[] = {{"CONTENTS", pdf}, {"\x01" "CompObj", compObj}};
  ASSERT_EQ(WriteCompoundFile(streams, acrobat), WriteStatus::Ok);
  // The third object packs only the first 40 bytes of the PDF. The expected text gives it a
  // heading with no text after it, and the status stays S_OK.
  const std::string host = DocxEmbedding(Paragraph("host text"), {
      {"oleObject1.bin", acrobat},
      {"oleObject2.bin", OlePackage("report.pdf", "C:\\report.pdf", pdf)},
      {"oleObject3.bin", OlePackage("secret.pdf", "C:\\secret.pdf", pdf.substr(0, 40))},
  });
  const Extracted got = Extract(ExtractDocx, host);
  EXPECT_EQ(got.code, S_OK);
  EXPECT_EQ(got.text,
            "host text\nEmbedded: oleObject1.pdf\nHello, world.\nA second line of text.\n"
            "Embedded: report.pdf\nHello, world.\nA second line of text.\nEmbedded: secret.pdf");
}

TEST(EmbeddedDocumentsTest, PptxEmbeddingsFollowTheSlides) {
  // In PPTX, parts under ppt/embeddings are read after all the slide text.
  PptxSpec spec = OneSlide(PptxShape({"slide text"}));
  spec.extra.emplace_back("ppt/embeddings/oleObject1.bin", PackageObject(BuildDocx(Paragraph("document in a slide"))));
  const Extracted got = Extract(ExtractPptx, BuildPptx(spec));
  EXPECT_EQ(got.code, S_OK);
  EXPECT_EQ(got.text, "slide text\nEmbedded: oleObject1.docx\ndocument in a slide");
}

// The chain is built innermost first: level 9 is wrapped by level 8 and so on down to level 0.
// Every level up to kMaxNestingDepth must appear and the next level must not, so this test only
// bites while kMaxNestingDepth is below 9.
TEST(EmbeddedDocumentsTest, NestingStopsAtTheBoundAndDamageStaysInside) {
  // Each document embeds the one below it.
  std::string doc = BuildDocx(Paragraph("level 9"));
  for (int level = 8; level >= 0; --level)
    doc = DocxEmbedding(Paragraph("level " + std::to_string(level)), {{"d.docx", doc}});
  const Extracted got = Extract(ExtractDocx, doc);
  EXPECT_EQ(got.code, S_OK);
  for (int level = 0; level <= kMaxNestingDepth; ++level)
    EXPECT_NE(got.text.find("level " + std::to_string(level)), std::string::npos) << level;
  EXPECT_EQ(got.text.find("level " + std::to_string(kMaxNestingDepth + 1)), std::string::npos);

  std::string broken = BuildDocx(Paragraph("cut short"));
  // Halving the ZIP drops its end, where the central directory sits, so the inner package cannot
  // be opened.
  broken.resize(broken.size() / 2);
  const Extracted damaged = Extract(ExtractDocx, DocxEmbedding(Paragraph("host survives"), {{"broken.docx", broken}}));
  EXPECT_EQ(damaged.code, S_OK);
  // Position 0 shows that the host text still comes first and whole.
  EXPECT_EQ(damaged.text.find("host survives"), 0u);
}

std::string ReadFixture(const std::string& name) {
  // A missing file leaves the stream empty, so the caller gets an empty string; callers assert
  // that it is non-empty.
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/tests/fixtures/embedded/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The LibreOffice fixtures (see their README): a text and a slide, each
// with the same Calc object.
const std::string kFixtureText = "Quarterly figures follow in the embedded sheet.\n\nEnd of the host text.\n";
const std::string kFixtureSlide = "Slide with an embedded sheet\n";
// Rows are joined by newlines and cells by tabs, with no trailing newline, so the combined strings
// below end exactly at "980".
const std::string kFixtureSheetRows = "Sales\nRegion\tRevenue\nNorthwind\t1250\nSouthgate\t980";

// In ODF hosts the object is a folder of the package.
TEST(EmbeddedDocumentsTest, OdfObjectsFromLibreOffice) {
  // An ODF object is named after its folder plus an extension taken from its declared type.
  const std::string sheet = "Embedded: Object 1.ods\n" + kFixtureSheetRows;
  const std::string odt = ReadFixture("embedded_sheet.odt");
  ASSERT_FALSE(odt.empty());
  const Extracted text = Extract(ExtractOdt, odt);
  EXPECT_EQ(text.code, S_OK);
  EXPECT_EQ(text.text, kFixtureText + sheet);
  const Extracted slides = Extract(ExtractOdp, ReadFixture("embedded_sheet.odp"));
  EXPECT_EQ(slides.code, S_OK);
  EXPECT_EQ(slides.text, kFixtureSlide + sheet);
}

// content.xml of a one-paragraph ODT.
std::string OdtContent(std::string_view text) {
  // Builds a whole ODT and pulls out its content.xml, so each object folder gets a well-formed
  // content part. Open must succeed before Read can be called.
  const std::string package = BuildOdt("<text:p>" + std::string(text) + "</text:p>");
  ZipPackage zip;
  std::string content;
  EXPECT_EQ(zip.Open(package), PackageStatus::Ok);
  EXPECT_EQ(zip.Read("content.xml", content), PackageStatus::Ok);
  return content;
}

struct ManifestEntry {
  std::string path, mediaType;
  bool encrypted = false;
};

// META-INF/manifest.xml as LibreOffice writes it: every part with its full
// path, an object's folder after its parts.
std::string Manifest(const std::vector<ManifestEntry>& entries) {
  // The root "/" entry declares the host package as a text document.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest"
      " xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>";
  for (const ManifestEntry& e : entries) {
    out += "<manifest:file-entry manifest:full-path=\"" + e.path + "\" manifest:media-type=\"" + e.mediaType + "\"";
    // An encrypted entry gets an encryption-data child in place of a self-closing tag.
    out += e.encrypted ? "><manifest:encryption-data manifest:checksum-type=\"SHA1/1K\"/></manifest:file-entry>" : "/>";
  }
  return out + "</manifest:manifest>";
}

constexpr const char* kOdtType = "application/vnd.oasis.opendocument.text";

// Expected results: Object 1 and the Object 1 nested in it both give text, the nested one right
// after its parent. The chart object, the encrypted Object 4 and the replacement picture give no
// line at all. The OLE object in Object 3 yields its packed file.
TEST(EmbeddedDocumentsTest, OdfObjectsOfEachKind) {
  const Parts parts = {
      {"Object 1/content.xml", OdtContent("object text")},
      {"Object 1/Object 1/content.xml", OdtContent("object inside the object")},
      {"Object 2/content.xml", OdtContent("chart words")},
      {"Object 3", OlePackage("notes.docx", "C:\\notes.docx", BuildDocx(Paragraph("packed notes")))},
      {"Object 4/content.xml", "encrypted bytes"},
      {"ObjectReplacements/Object 1", "a picture"},
      {"META-INF/manifest.xml",
       Manifest({{"Object 1/content.xml", "text/xml"},
                 {"Object 1/Object 1/content.xml", "text/xml"},
                 {"Object 1/Object 1/", kOdtType},
                 {"Object 1/", kOdtType},
                 {"Object 2/content.xml", "text/xml"},
                 {"Object 2/", "application/vnd.oasis.opendocument.chart"},
                 {"Object 3", "application/vnd.sun.star.oleobject"},
                 {"Object 4/content.xml", "text/xml", true},
                 {"Object 4/", kOdtType},
                 {"ObjectReplacements/Object 1", "application/x-openoffice-gdimetafile"}})},
  };
  const Extracted got = Extract(ExtractOdt, BuildOdt("<text:p>host text</text:p>", parts));
  EXPECT_EQ(got.code, S_OK);
  EXPECT_EQ(got.text,
            "host text\nEmbedded: Object 1.odt\nobject text\nEmbedded: Object 1.odt\nobject inside the object\n"
            "Embedded: notes.docx\npacked notes");
}

TEST(EmbeddedDocumentsTest, OdfObjectsNestOnlyToTheBound) {
  // Object 1 holds Object 1 holds ..., each with its level's text.
  Parts parts;
  std::vector<ManifestEntry> entries;
  std::string folder;
  // The folder grows by one "Object 1/" per level, so level n's content sits n folders deep. The
  // manifest lists only the folders.
  for (int level = 1; level <= 9; ++level) {
    folder += "Object 1/";
    parts.emplace_back(folder + "content.xml", OdtContent("level " + std::to_string(level)));
    entries.push_back({folder, kOdtType});
  }
  parts.emplace_back("META-INF/manifest.xml", Manifest(entries));
  const Extracted got = Extract(ExtractOdt, BuildOdt("<text:p>level 0</text:p>", parts));
  EXPECT_EQ(got.code, S_OK);
  for (int level = 0; level <= kMaxNestingDepth; ++level)
    EXPECT_NE(got.text.find("level " + std::to_string(level)), std::string::npos) << level;
  EXPECT_EQ(got.text.find("level " + std::to_string(kMaxNestingDepth + 1)), std::string::npos);

  // A damaged object costs only its own text.
  const Parts broken = {{"Object 1/content.xml", "<office:document-content"},
                        {"META-INF/manifest.xml", Manifest({{"Object 1/", kOdtType}})}};
  const Extracted damaged = Extract(ExtractOdt, BuildOdt("<text:p>host survives</text:p>", broken));
  EXPECT_EQ(damaged.code, S_OK);
  EXPECT_EQ(damaged.text, "host survives\nEmbedded: Object 1.odt");
}

std::string ReadGzipFixture(const std::string& name) {
  const std::string path = std::string(QM_SOURCE_DIR) + "/tests/fixtures/embedded/" + name;
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) return {};
  std::string out;
  char buffer[65536];
  // gzread returns 0 at the end of the file and a negative number on error; either one ends the
  // loop.
  for (int got; (got = gzread(in, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(got));
  gzclose(in);
  return out;
}

// LibreOffice keeps a Calc object as an Excel workbook in both binary hosts.
TEST(EmbeddedDocumentsTest, BinaryHostsFromLibreOffice) {
  // In both binary hosts the same object is named "Object 1.xls".
  const std::string sheet = "Embedded: Object 1.xls\n" + kFixtureSheetRows;
  const std::string ppt = ReadGzipFixture("embedded_sheet.ppt.gz");
  ASSERT_FALSE(ppt.empty());
  const Extracted slides = Extract(ExtractPpt, ppt);
  EXPECT_EQ(slides.code, S_OK);
  EXPECT_EQ(slides.text, kFixtureSlide + sheet);
  const Extracted text = Extract(ExtractWordDocument, ReadFixture("embedded_sheet.doc"));
  EXPECT_EQ(text.code, S_OK);
  EXPECT_EQ(text.text, kFixtureText + sheet);
}

TEST(EmbeddedDocumentsTest, PptObjectsPlainDeflatedAndBroken) {
  PptSpec spec;
  PptSlide slide;
  slide.shapes = {PptTextBox(u"slide text")};
  spec.slides = {slide};
  // The first and third objects carry the flag set; the third is then spoiled and must disappear
  // along with its heading, while the other two are still read.
  PptObject broken{PackageObject(BuildDocx(Paragraph("never read"))), true};
  spec.objects = {{PackageObject(BuildDocx(Paragraph("document in a slide"))), true},
                  {OlePackage("notes.docx", "C:\\notes.docx", BuildDocx(Paragraph("packed notes"))), false},
                  broken};
  PptStreams streams = BuildPptStreams(spec);
  // The last record of the stream before the directory is the third
  // object's: spoil its deflated data (after its header and size).
  const size_t third = streams.document.rfind(PptRecord(0x1011, 1, "", false).substr(0, 4), streams.directory);
  ASSERT_NE(third, std::string::npos);
  // Skips the 8-byte header and the 4-byte size, then overwrites 28 bytes of the payload with
  // 0x55.
  for (size_t i = third + 12; i < third + 40; ++i) streams.document[i] = '\x55';
  const Extracted got = Extract(ExtractPpt, BuildPptFile(streams));
  EXPECT_EQ(got.code, S_OK);
  EXPECT_EQ(got.text,
            "slide text\nEmbedded: Object 1.docx\ndocument in a slide\nEmbedded: notes.docx\npacked notes");
}

}  // namespace
