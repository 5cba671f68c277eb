#include <gtest/gtest.h>

#include <string>

#include "filters/core/nested_document.h"
#include "filters/docx/docx_filter.h"
#include "filters/pptx/pptx_filter.h"
#include "platform/compound/compound_file.h"
#include "tests/filters/zipxml/package_builder.h"

namespace {

std::string Paragraph(std::string_view text) { return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"; }

// An OLE package as Office writes one when a file is inserted as an object:
// a compound file whose \1Ole10Native stream holds the label, the file's
// path, the command and the file's bytes.
std::string OlePackage(std::string_view label, std::string_view path, std::string_view data) {
  std::string body;
  const auto u16 = [&](uint16_t v) { body.append({char(v & 0xFF), char(v >> 8)}); };
  const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) body.push_back(char(v >> (8 * i))); };
  u16(2);
  body.append(label).push_back('\0');
  body.append(path).push_back('\0');
  u16(0);
  u16(3);
  const std::string command = "C:\\Temp\\" + std::string(label);
  u32(uint32_t(command.size() + 1));
  body.append(command).push_back('\0');
  u32(uint32_t(data.size()));
  body.append(data);
  std::string stream;
  for (int i = 0; i < 4; ++i) stream.push_back(char(body.size() >> (8 * i)));
  stream += body;
  std::string file;
  const std::string compObj(64, '\0');
  const NamedStream streams[] = {{"\x01Ole10Native", stream}, {"\x01" "CompObj", compObj}};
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

std::string DocxEmbedding(std::string_view body, Parts embeddings) {
  DocxSpec spec;
  spec.body = std::string(body);
  for (auto& [name, bytes] : embeddings) spec.extra.emplace_back("word/embeddings/" + name, bytes);
  return BuildDocx(spec);
}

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

TEST(EmbeddedDocumentsTest, PptxEmbeddingsFollowTheSlides) {
  PptxSpec spec = OneSlide(PptxShape({"slide text"}));
  spec.extra.emplace_back("ppt/embeddings/oleObject1.bin", PackageObject(BuildDocx(Paragraph("document in a slide"))));
  const Extracted got = Extract(ExtractPptx, BuildPptx(spec));
  EXPECT_EQ(got.code, S_OK);
  EXPECT_EQ(got.text, "slide text\nEmbedded: oleObject1.docx\ndocument in a slide");
}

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
  broken.resize(broken.size() / 2);
  const Extracted damaged = Extract(ExtractDocx, DocxEmbedding(Paragraph("host survives"), {{"broken.docx", broken}}));
  EXPECT_EQ(damaged.code, S_OK);
  EXPECT_EQ(damaged.text.find("host survives"), 0u);
}

}  // namespace
