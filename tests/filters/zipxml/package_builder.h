// Test documents built in memory: a ZIP from a list of part names and
// contents, minimal DOCX, ODT and PPTX packages around given XML, and the
// chunks a filter emits joined into text as the converters join them.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filters/core/chunk_filter.h"

using Parts = std::vector<std::pair<std::string, std::string>>;

// Deflates every part unless `stored`.
std::string BuildZip(const Parts& parts, bool stored = false);

constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A DOCX whose main part (`mainPart`, found through _rels/.rels) holds
// <w:body>`body`</w:body>; `extra` parts and document relationships are added.
struct DocxSpec {
  std::string body;
  std::string mainPart = "word/document.xml";
  Parts extra;                                      // more parts, e.g. word/footnotes.xml
  std::vector<std::pair<std::string, std::string>> rels;  // (type tail, target) of the main part
};
std::string BuildDocx(const DocxSpec& spec);
std::string BuildDocx(std::string_view body);

// An ODT whose office:text holds `text`.
// `automaticStyles` goes into content.xml's office:automatic-styles.
std::string BuildOdt(std::string_view text, const Parts& extra = {}, std::string_view automaticStyles = {});

// A PPTX with one slide per entry (the content of its p:spTree), listed in
// p:sldIdLst in `order` (indexes into slides; all in turn when empty); a
// non-empty notes entry gives the slide a notes slide with that body text.
struct PptxSpec {
  std::vector<std::string> slides;
  std::vector<std::string> notes;
  std::vector<size_t> order;
  // More relationships of each slide (PptxRel elements) and more parts.
  std::vector<std::string> slideRels;
  Parts extra;
};
// A package relationship element of an officeDocument relationship type.
std::string PptxRel(const std::string& id, const std::string& type, const std::string& target);
// The namespace declarations of PresentationML parts (p, a, r).
extern const char kPptxNamespaces[];
std::string BuildPptx(const PptxSpec& spec);
PptxSpec OneSlide(std::string spTree, std::string notes = {});
// A text shape with one paragraph per entry.
std::string PptxShape(const std::vector<std::string>& paragraphs);

struct Extracted {
  HRESULT code = S_OK;
  std::string text;  // UTF-8, paragraphs joined by '\n'
};
using ExtractFunction = HRESULT (*)(std::string_view, ChunkSink&);
Extracted Extract(ExtractFunction extract, std::string_view bytes);

// What a filter serves for a document written to a temporary file, through
// Load, Init, GetChunk and GetText, in the chunks it gave them in; `end` is
// the code that ended GetChunk. `filter` is released.
struct Served {
  std::vector<ChunkSink::Entry> chunks;
  HRESULT end = S_OK;
};
Served ServeThroughFilter(FilterBase* filter, std::string_view bytes);

// A compound file whose directory names an EncryptedPackage stream, as an
// encrypted OOXML document is stored.
std::string BuildEncryptedOoxmlStandIn();
