/*
 * Tests the package-reading layer on archives built by package_builder and, where libzip would
 * write a correct header, byte by byte with RawZip. It covers OPC target resolution, content
 * sniffing, ZipPackage's part lookup and size limits, and directory reading when the entry count
 * is wrong. It also checks that damaged archives fail, and exercises the XML reader's markup
 * compatibility, skipping, stepwise part reading and refusal of DOCTYPE, deep or malformed input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "filters/zipxml/opc.h"
#include "filters/zipxml/sniff.h"
#include "filters/zipxml/xml_reader.h"
#include "filters/zipxml/zip_package.h"
#include "tests/filters/zipxml/package_builder.h"

namespace {

// Expected results: a target resolves against its source part's folder, or from the root when it
// starts with "/". Percent escapes are decoded, "." and ".." collapse but never climb above the
// root, a fragment is dropped, and an empty source means the package root.
TEST(OpcTest, TargetsResolveAgainstTheirPart) {
  struct Case {
    const char* source;
    const char* target;
    const char* expected;
  } cases[] = {
      {"word/document.xml", "footnotes.xml", "word/footnotes.xml"},
      {"word/document.xml", "../customXml/item1.xml", "customXml/item1.xml"},
      {"word/document.xml", "/word/media/a%20b.png", "word/media/a b.png"},
      {"ppt/slides/slide1.xml", "../notesSlides/./notesSlide1.xml", "ppt/notesSlides/notesSlide1.xml"},
      {"", "word/document.xml", "word/document.xml"},
      {"word/document.xml", "../../../../etc/passwd", "etc/passwd"},  // never above the root
      {"word/document.xml", "header1.xml#part", "word/header1.xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveTarget(c.source, c.target), c.expected) << c.source << " + " << c.target;
  EXPECT_EQ(RelationshipsPartOf(""), "_rels/.rels");
  EXPECT_EQ(RelationshipsPartOf("word/document.xml"), "word/_rels/document.xml.rels");
  EXPECT_EQ(RelationshipsPartOf("/content.xml"), "_rels/content.xml.rels");
}

// A ZIP with an OpenDocument mimetype other than text is still OtherZip. RTF is found after a
// UTF-8 BOM and whitespace. The signature bytes plus zeros, without the encryption stream names,
// are a plain CompoundFile. A ZIP signature with no readable archive, plain text and empty input
// are all Unknown.
TEST(SniffTest, TellsDocumentsByContent) {
  const std::string odsLike = BuildZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "<a/>"}});
  struct Case {
    std::string bytes;
    DocumentKind kind;
  } cases[] = {
      {BuildDocx("<w:p/>"), DocumentKind::Docx},
      {BuildPptx(OneSlide(PptxShape({"x"}))), DocumentKind::Pptx},
      {BuildOdt("<text:p/>"), DocumentKind::Odt},
      {"{\\rtf1\\ansi hello}", DocumentKind::Rtf},
      {"\xEF\xBB\xBF \r\n{\\rtf1 x}", DocumentKind::Rtf},
      {BuildEncryptedOoxmlStandIn(), DocumentKind::EncryptedOoxml},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(1024, '\0'), DocumentKind::CompoundFile},
      {odsLike, DocumentKind::OtherZip},
      {BuildZip({{"readme.txt", "hi"}}), DocumentKind::OtherZip},
      {"PK\x03\x04 truncated", DocumentKind::Unknown},
      {"plain text", DocumentKind::Unknown},
      {"", DocumentKind::Unknown},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(SniffDocument(cases[i].bytes), cases[i].kind) << "case " << i;
}

// Part names match regardless of case and a leading slash. The third Read argument is a size
// limit, so the 9-byte part read with a limit of 3 gives TooLarge.
TEST(ZipPackageTest, ReadsPartsCaseInsensitivelyAndRefusesBombs) {
  // 8 MiB of one byte deflates about a thousandfold: past the ratio bound.
  const std::string bomb(8 * 1024 * 1024, ' ');
  const std::string zip = BuildZip({{"Word/Document.xml", "<a>hi</a>"}, {"big.xml", bomb}});
  ZipPackage package;
  ASSERT_EQ(package.Open(zip), PackageStatus::Ok);
  std::string out;
  EXPECT_EQ(package.Read("/word/document.xml", out), PackageStatus::Ok);
  EXPECT_EQ(out, "<a>hi</a>");
  EXPECT_EQ(package.Read("big.xml", out), PackageStatus::TooLarge);
  EXPECT_EQ(package.Read("absent.xml", out), PackageStatus::Missing);
  EXPECT_EQ(package.Read("word/document.xml", out, 3), PackageStatus::TooLarge);

  // The same size stored without compression is no bomb.
  const std::string stored = BuildZip({{"big.xml", bomb}}, /*stored=*/true);
  ZipPackage plain;
  ASSERT_EQ(plain.Open(stored), PackageStatus::Ok);
  EXPECT_EQ(plain.Read("big.xml", out), PackageStatus::Ok);
  EXPECT_EQ(out.size(), bomb.size());
}

// A plain (not ZIP64) archive of `entries` stored one-byte parts named
// "e/0", "e/1", ..., whose end record states `countField` as the number of
// entries: the 16-bit field wraps, and 0xFFFF is read by some as a marker.
std::string RawZip(uint32_t entries, uint16_t countField, uint32_t damagedEntry = UINT32_MAX) {
  // Little-endian writers: le16 writes the low byte first, and le32 writes two le16 halves, low
  // half first.
  auto le16 = [](std::string& out, uint32_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
  };
  auto le32 = [&](std::string& out, uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
  };
  const uint32_t crc = 0x8CDC1683;  // of "x"
  std::string zip, directory;
  // Each local entry takes a 30-byte header, the name and the data byte "x". Entry "e/0" therefore
  // spans 34 bytes, and entry 1 starts at offset 34, the offset its central record stores.
  for (uint32_t i = 0; i < entries; ++i) {
    const std::string name = "e/" + std::to_string(i);
    const uint32_t offset = uint32_t(zip.size());
    // The ZIP local file header: version needed 10, then zero flags, method 0 (stored), time and
    // date, then the CRC and both sizes of 1.
    le32(zip, 0x04034b50);
    le16(zip, 10), le16(zip, 0), le16(zip, 0), le16(zip, 0), le16(zip, 0);
    le32(zip, crc), le32(zip, 1), le32(zip, 1);
    le16(zip, uint32_t(name.size())), le16(zip, 0);
    zip += name + "x";
    // The central directory record: version made by 20, version needed 10, zero flags, method,
    // time and date, then CRC, sizes, name length, zero extra and comment lengths, disk,
    // attributes and the local offset, 46 bytes before the name.
    le32(directory, 0x02014b50);
    le16(directory, 20), le16(directory, 10), le16(directory, 0), le16(directory, 0), le16(directory, 0),
        le16(directory, 0);
    le32(directory, crc), le32(directory, 1), le32(directory, 1);
    // A damaged record: its name runs far past the end of the archive.
    le16(directory, i == damagedEntry ? 0xFFF0 : uint32_t(name.size()));
    le16(directory, 0), le16(directory, 0), le16(directory, 0), le16(directory, 0);
    le32(directory, 0), le32(directory, offset);
    directory += name;
  }
  // The central directory follows all local entries, so its offset is the total size of the local
  // part.
  const uint32_t directoryOffset = uint32_t(zip.size());
  zip += directory;
  // The end record: both disk numbers 0, `countField` as both the entries on this disk and the
  // total, then the directory size and offset, and a zero comment length. For 70,000 entries the
  // field holds 70000 - 65536 = 4464.
  le32(zip, 0x06054b50);
  le16(zip, 0), le16(zip, 0), le16(zip, countField), le16(zip, countField);
  le32(zip, uint32_t(directory.size())), le32(zip, directoryOffset);
  le16(zip, 0);
  return zip;
}

// The entry count of the end record is not trusted: the directory is read
// to its last record, whatever the count says, and a damaged record or a
// directory shorter than its count is still refused.
TEST(ZipPackageTest, ReadsTheDirectoryToItsLastRecord) {
  // For each archive that opens, reads the first, middle and last entries and checks that no entry
  // past the last exists.
  const struct {
    const char* what;
    uint32_t entries;
    uint16_t countField;
    uint32_t damagedEntry;
    PackageStatus status;
  } cases[] = {
      {"65,534 entries", 65534, 65534, UINT32_MAX, PackageStatus::Ok},
      {"65,535 entries, a count that looks like a marker", 65535, 0xFFFF, UINT32_MAX, PackageStatus::Ok},
      {"65,536 entries, the count wrapped to 0", 65536, 0, UINT32_MAX, PackageStatus::Ok},
      {"70,000 entries, the count wrapped", 70000, uint16_t(70000), UINT32_MAX, PackageStatus::Ok},
      {"a count larger than the directory", 100, 101, UINT32_MAX, PackageStatus::NotZip},
      {"a damaged record before the last", 100, 100, 50, PackageStatus::NotZip},
      {"past the entry bound", uint32_t(kMaxEntries) + 1, uint16_t(kMaxEntries + 1), UINT32_MAX,
       PackageStatus::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = RawZip(c.entries, c.countField, c.damagedEntry);
    ZipPackage package;
    ASSERT_EQ(package.Open(bytes), c.status);
    if (c.status != PackageStatus::Ok) continue;
    // Example: 65,534 entries reads e/0, e/32767 and e/65533.
    for (const uint32_t i : {0u, c.entries / 2, c.entries - 1}) {
      std::string part;
      EXPECT_EQ(package.Read("e/" + std::to_string(i), part), PackageStatus::Ok) << i;
      EXPECT_EQ(part, "x");
    }
    EXPECT_FALSE(package.Has("e/" + std::to_string(c.entries)));
  }
}

// Cutting the archive in half loses the end record, and "PK" is far too short; both are NotZip.
// The same package then opens the intact archive, so a failed Open leaves it reusable. The XOR
// pass damages only entry data, so the directory still opens, and the damage shows up only when
// the part is read.
TEST(ZipPackageTest, DamagedArchivesFailCleanly) {
  std::string zip = BuildZip({{"a.xml", std::string(5000, 'x') + "<a>text</a>"}});
  ZipPackage package;
  EXPECT_EQ(package.Open(zip.substr(0, zip.size() / 2)), PackageStatus::NotZip);
  EXPECT_EQ(package.Open("PK"), PackageStatus::NotZip);
  // Damage the deflate stream of the only entry (its data starts after the
  // 30-byte local header and the 5-byte name).
  for (size_t i = 35; i < 60 && i < zip.size(); ++i) zip[i] = char(zip[i] ^ 0x5A);
  ASSERT_EQ(package.Open(zip), PackageStatus::Ok);
  std::string out;
  EXPECT_EQ(package.Read("a.xml", out), PackageStatus::Corrupt);
}

// Logs start tags, end tags and text into one string, with text appended unescaped. Returning Skip
// for "skip" elements means, per the expected logs, that neither their content nor their end tag
// reaches the handler.
class Recorder final : public XmlHandler {
 public:
  XmlAction Start(const XmlElement& e) override {
    if (e.local == "skip") return XmlAction::Skip;
    log += "<" + std::string(e.local) + ">";
    return XmlAction::Enter;
  }
  void End(std::string_view, std::string_view local) override { log += "</" + std::string(local) + ">"; }
  void Text(std::string_view t) override { log += t; }
  std::string log;
};

// In the expected logs, AlternateContent, Choice and Fallback never appear themselves. The first
// Choice wins over later Choices and over the Fallback, and the Fallback is used only when there
// is no Choice.
TEST(XmlReaderTest, ResolvesMarkupCompatibilityAndSkips) {
  const std::string mc = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  struct Case {
    std::string xml;
    std::string log;
  } cases[] = {
      {"<r " + mc + "><mc:AlternateContent><mc:Choice Requires=\"x\"><a>new</a></mc:Choice>"
                    "<mc:Fallback><a>old</a></mc:Fallback></mc:AlternateContent></r>",
       "<r><a>new</a></r>"},
      {"<r " + mc + "><mc:AlternateContent><mc:Choice><a>1</a></mc:Choice><mc:Choice><a>2</a></mc:Choice>"
                    "</mc:AlternateContent></r>",
       "<r><a>1</a></r>"},
      {"<r " + mc + "><mc:AlternateContent><mc:Fallback><a>only</a></mc:Fallback></mc:AlternateContent></r>",
       "<r><a>only</a></r>"},
      {"<r><skip>hidden<a>x</a></skip><b>seen</b></r>", "<r><b>seen</b></r>"},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    EXPECT_TRUE(ParseXml(c.xml, recorder, {.markupCompatibility = true}).ok());
    EXPECT_EQ(recorder.log, c.log);
  }
}

// About 3 MiB of repeated paragraphs. A single Step must inflate at most 64 KiB and log under 128
// KiB. Destroying the reader midway, then parsing small.xml, checks that an abandoned part leaves
// the package usable. Stepping to the end must match a one-shot ParseXml of the same text, and
// more than 10 steps shows it arrived in pieces.
TEST(XmlReaderTest, PartReaderInflatesOnlyAsFarAsItIsStepped) {
  std::string big = "<r>";
  while (big.size() < size_t(3) * 1024 * 1024) big += "<a>some paragraph text</a>";  // under kRatioFreeBytes
  big += "</r>";
  const std::string zip = BuildZip({{"big.xml", big}, {"small.xml", "<r><a>small</a></r>"}});
  ZipPackage package;
  ASSERT_EQ(package.Open(zip), PackageStatus::Ok);
  {
    Recorder recorder;
    XmlPartReader reader(package, "big.xml", recorder);
    ASSERT_TRUE(reader.Step());
    // One piece of the part, not the part.
    EXPECT_LE(package.BytesRead(), uint64_t(64) * 1024);
    EXPECT_LT(recorder.log.size(), size_t(128) * 1024);
    // Left unfinished: the part is closed with the reader.
  }
  Recorder small;
  EXPECT_TRUE(ParsePart(package, "small.xml", small).ok());
  EXPECT_EQ(small.log, "<r><a>small</a></r>");

  Recorder whole;
  XmlPartReader reader(package, "big.xml", whole);
  size_t steps = 0;
  while (reader.Step()) ++steps;
  EXPECT_TRUE(reader.Result().ok());
  EXPECT_GT(steps, 10u);
  Recorder once;
  ASSERT_TRUE(ParseXml(big, once).ok());
  EXPECT_EQ(whole.log, once.log);
}

// Any DOCTYPE is refused with Doctype, whether it expands nested entities or names an external
// one. kMaxXmlDepth + 10 unclosed elements give TooDeep, not Malformed. A mismatched end tag, an
// undefined entity and empty input are Malformed.
TEST(XmlReaderTest, RefusesHostileAndBrokenXml) {
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><r>&d;&d;&d;</r>";
  const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>";
  std::string deep;
  for (int i = 0; i < kMaxXmlDepth + 10; ++i) deep += "<a>";
  struct Case {
    std::string xml;
    XmlStatus status;
  } cases[] = {
      {laughs, XmlStatus::Doctype},
      {external, XmlStatus::Doctype},
      {deep, XmlStatus::TooDeep},
      {"<r><a>unclosed</r>", XmlStatus::Malformed},
      {"<r>&undefined;</r>", XmlStatus::Malformed},
      {"", XmlStatus::Malformed},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    EXPECT_EQ(ParseXml(c.xml, recorder).status, c.status) << c.xml.substr(0, 60);
    EXPECT_EQ(recorder.log.find("root:"), std::string::npos);
  }
}

}  // namespace
