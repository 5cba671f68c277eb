/*
 * Builds test inputs in memory and runs filters over them. BuildZip turns a list of (name,
 * content) parts into ZIP bytes with libzip. BuildDocx, BuildOdt and BuildPptx first assemble the
 * package parts these formats need around caller-supplied XML, then hand the list to BuildZip. Rel
 * and RelsPartOf produce the relationship elements and the relationships part names that the DOCX
 * and PPTX builders share. Extract and ServeThroughFilter run a chunk extractor or a filter over
 * such bytes and collect what it emits, and BuildEncryptedOoxmlStandIn writes a small
 * compound-file image whose directory names the encryption streams.
 */
#include "package_builder.h"

#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/core/byte_source.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

// Writes into a growable libzip buffer source. libzip does not copy the part strings, so they must
// stay alive until zip_close; that holds because `parts` is held for the whole call. A name
// repeated in `parts` makes zip_file_add fail, which throws. If stat or open of the finished
// buffer fails, the result is an empty string, not an exception.
std::string BuildZip(const Parts& parts, bool stored) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) throw std::runtime_error("zip_source_buffer_create");
  // zip_close frees the source the archive was opened on. This extra reference keeps `buffer`
  // alive afterwards so the finished archive can still be read from it.
  zip_source_keep(buffer);
  // ZIP_TRUNCATE starts an empty archive in the empty buffer.
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source");
  for (const auto& [name, data] : parts) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add " + name);
    // ODF and EPUB producers store their `mimetype` entry uncompressed, so
    // that a reader finds the type at a fixed place.
    const bool store = stored || name == "mimetype";
    // `stored` forces every part to be stored; otherwise only "mimetype" is stored and every other
    // part is deflated.
    zip_set_file_compression(archive, zip_uint64_t(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  // Only zip_close writes the archive into `buffer`, so reading the buffer must come after it.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  std::string out;
  zip_stat_t st;
  if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
    // Sizes `out` from the stat, then shrinks it to what the read returned; a failed (negative)
    // read leaves it empty.
    out.resize(size_t(st.size));
    const zip_int64_t n = zip_source_read(buffer, out.data(), out.size());
    out.resize(n < 0 ? 0 : size_t(n));
    zip_source_close(buffer);
  }
  // Drops the reference taken by zip_source_keep, which frees the buffer.
  zip_source_free(buffer);
  zip_error_fini(&error);
  return out;
}

namespace {
const char kRelsHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
const char kOfficeRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The Type attribute is always kOfficeRel plus the tail; for example, "slide" ends the type in
// ".../relationships/slide".
std::string Rel(const std::string& id, const std::string& typeTail, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kOfficeRel + typeTail + "\" Target=\"" + target + "\"/>";
}

// Example: "word/document.xml" gives "word/_rels/document.xml.rels", and "content.xml", which has
// no slash, gives "_rels/content.xml.rels".
std::string RelsPartOf(const std::string& part) {
  const size_t slash = part.rfind('/');
  if (slash == std::string::npos) return "_rels/" + part + ".rels";
  return part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
}
}  // namespace

// Writes the parts in this order: content types, package relationships, the main part, the main
// part's relationships when there are any, then `extra`. The Override names `mainPart`, and
// _rels/.rels targets it with a leading slash, so a main part moved elsewhere is still found and
// typed.
std::string BuildDocx(const DocxSpec& spec) {
  Parts parts;
  parts.emplace_back("[Content_Types].xml",
                     "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/" + spec.mainPart +
                         "\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                         "</Types>");
  parts.emplace_back("_rels/.rels", std::string(kRelsHead) + Rel("rId1", "officeDocument", "/" + spec.mainPart) +
                                        "</Relationships>");
  parts.emplace_back(spec.mainPart,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"" + std::string(kWordNs) +
                         "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
                         " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                         "<w:body>" + spec.body + "</w:body></w:document>");
  if (!spec.rels.empty()) {
    std::string rels = kRelsHead;
    int n = 1;
    // Ids follow the order of `spec.rels`: the first pair is rId1, the second rId2. Any r:id
    // written in `body` must count the same way.
    for (const auto& [type, target] : spec.rels) rels += Rel("rId" + std::to_string(n++), type, target);
    parts.emplace_back(RelsPartOf(spec.mainPart), rels + "</Relationships>");
  }
  // Extra parts go last; one that reuses a generated part's name makes BuildZip throw.
  for (const auto& p : spec.extra) parts.push_back(p);
  return BuildZip(parts);
}

// Uses the default main part and adds no relationships or extra parts.
std::string BuildDocx(std::string_view body) {
  DocxSpec spec;
  spec.body = body;
  return BuildDocx(spec);
}

// With `notes` left empty, the slide gets no notes slide.
PptxSpec OneSlide(std::string spTree, std::string notes) {
  PptxSpec spec;
  spec.slides.push_back(std::move(spTree));
  spec.notes.push_back(std::move(notes));
  return spec;
}

// "mimetype" is added first, so it becomes the archive's first entry, and BuildZip stores it.
// `text` and `automaticStyles` are pasted in unescaped, after a fixed text:p inside the automatic
// styles.
std::string BuildOdt(std::string_view text, const Parts& extra, std::string_view automaticStyles) {
  Parts parts;
  parts.emplace_back("mimetype", "application/vnd.oasis.opendocument.text");
  parts.emplace_back("content.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content"
                     " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                     " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                     " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                     " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
                     " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
                     " xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                     "<office:automatic-styles><text:p>style text</text:p>" + std::string(automaticStyles) +
                     "</office:automatic-styles>"
                     "<office:body><office:text>" + std::string(text) + "</office:text></office:body></office:document-content>");
  for (const auto& p : extra) parts.push_back(p);
  return BuildZip(parts);
}

// Each entry becomes one a:p with a single run. The text is inserted as raw XML, so markup in an
// entry passes through.
std::string PptxShape(const std::vector<std::string>& paragraphs) {
  std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Text\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:txBody>";
  for (const auto& p : paragraphs) out += "<a:p><a:r><a:t>" + p + "</a:t></a:r></a:p>";
  return out + "</p:txBody></p:sp>";
}

namespace {
const char kPmlNamespaces[] =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
}

std::string BuildPptx(const PptxSpec& spec) {
  Parts parts;
  parts.emplace_back("[Content_Types].xml",
                     "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/></Types>");
  parts.emplace_back("_rels/.rels",
                     std::string(kRelsHead) + Rel("rId1", "officeDocument", "ppt/presentation.xml") + "</Relationships>");
  std::string list, rels = kRelsHead;
  // When empty, every slide is listed in index order. Given indexes are not checked against the
  // number of slides.
  std::vector<size_t> order = spec.order;
  if (order.empty())
    for (size_t i = 0; i < spec.slides.size(); ++i) order.push_back(i);
  for (size_t i = 0; i < spec.slides.size(); ++i)
    rels += Rel("rId" + std::to_string(i + 10), "slide", "slides/slide" + std::to_string(i + 1) + ".xml");
  // Example: order {1, 0} lists id 257 with rId11 (slide2.xml) first, then id 256 with rId10
  // (slide1.xml).
  for (size_t i : order) list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(i + 10) + "\"/>";
  parts.emplace_back("ppt/presentation.xml", "<?xml version=\"1.0\"?><p:presentation" + std::string(kPmlNamespaces) +
                                                 "><p:sldIdLst>" + list + "</p:sldIdLst></p:presentation>");
  parts.emplace_back("ppt/_rels/presentation.xml.rels", rels + "</Relationships>");
  for (size_t i = 0; i < spec.slides.size(); ++i) {
    const std::string name = "slide" + std::to_string(i + 1) + ".xml";
    parts.emplace_back("ppt/slides/" + name, "<?xml version=\"1.0\"?><p:sld" + std::string(kPmlNamespaces) +
                                                 "><p:cSld><p:spTree>" + spec.slides[i] + "</p:spTree></p:cSld></p:sld>");
    // Each slide gets at most one rels part. Without notes it holds `slideRels` alone; with notes
    // it holds the notes relationship as rId1 followed by `slideRels`, so those should then use
    // other ids.
    const std::string more = i < spec.slideRels.size() ? spec.slideRels[i] : std::string();
    if (!more.empty() && (i >= spec.notes.size() || spec.notes[i].empty()))
      parts.emplace_back("ppt/slides/_rels/" + name + ".rels", std::string(kRelsHead) + more + "</Relationships>");
    if (i < spec.notes.size() && !spec.notes[i].empty()) {
      const std::string notesName = "notesSlide" + std::to_string(i + 1) + ".xml";
      parts.emplace_back("ppt/slides/_rels/" + name + ".rels",
                         std::string(kRelsHead) + Rel("rId1", "notesSlide", "../notesSlides/" + notesName) + more +
                             "</Relationships>");
      // The notes slide has three placeholders: the slide image, a body holding the note text, and
      // a slide-number field showing i+1.
      parts.emplace_back(
          "ppt/notesSlides/" + notesName,
          "<?xml version=\"1.0\"?><p:notes" + std::string(kPmlNamespaces) +
              "><p:cSld><p:spTree>"
              "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Image\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"sldImg\"/></p:nvPr></p:nvSpPr></p:sp>"
              "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Notes\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr>"
              "<p:txBody><a:p><a:r><a:t>" + spec.notes[i] + "</a:t></a:r></a:p></p:txBody></p:sp>"
              "<p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Number\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"sldNum\"/></p:nvPr></p:nvSpPr>"
              "<p:txBody><a:p><a:fld type=\"slidenum\"><a:t>" + std::to_string(i + 1) + "</a:t></a:fld></a:p></p:txBody></p:sp>"
              "</p:spTree></p:cSld></p:notes>");
    }
  }
  // Extra parts follow all generated ones, so a name clash makes BuildZip throw.
  for (const auto& part : spec.extra) parts.push_back(part);
  return BuildZip(parts);
}

// Gives tests the same relationship element for building `slideRels`.
std::string PptxRel(const std::string& id, const std::string& type, const std::string& target) {
  return Rel(id, type, target);
}
// The same declarations as kPmlNamespaces, defined here with external linkage to match the
// header's extern.
const char kPptxNamespaces[] =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// The extractor's return code is kept even when it failed, and the text it emitted is still
// joined. Nothing goes before the first entry. A CHUNK_NO_BREAK entry is appended directly, a
// CHUNK_EOW entry after a space, and any other break after a newline. Example: entries "a", then
// "b" (CHUNK_EOW), then "c" (CHUNK_NO_BREAK) give "a bc".
Extracted Extract(ExtractFunction extract, std::string_view bytes) {
  ChunkSink sink;
  Extracted out;
  out.code = extract(bytes, sink);
  bool first = true;
  for (const auto& entry : sink.Entries()) {
    if (!first && entry.breakType != CHUNK_NO_BREAK) out.text += entry.breakType == CHUNK_EOW ? " " : "\n";
    first = false;
    out.text += Utf16ToUtf8(entry.text);
  }
  return out;
}

// Makes 1536 bytes, three 512-byte sectors, all zero except the eight bytes of `magic` at the
// start and three directory names. The names go in the second sector in 128-byte entries at
// offsets 512, 640 and 768. No other field of the format is filled in.
std::string BuildEncryptedOoxmlStandIn() {
  std::string file(512 * 3, '\0');
  const unsigned char magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(file.data(), magic, sizeof magic);
  // Directory entries in the second sector: Root Entry, then the package.
  const std::u16string names[] = {u"Root Entry", u"EncryptionInfo", u"EncryptedPackage"};
  for (size_t i = 0; i < 3; ++i) {
    const size_t at = 512 + 128 * i;
    // Each UTF-16 code unit is written low byte first, then high byte.
    for (size_t k = 0; k < names[i].size(); ++k) {
      file[at + 2 * k] = char(names[i][k] & 0xFF);
      file[at + 2 * k + 1] = char(names[i][k] >> 8);
    }
  }
  return file;
}

// Serves the bytes from memory through a MemorySource. It calls Load, then Init with canonical
// paragraphs, then GetChunk until it fails, recording each chunk's break type and text. `end`
// becomes E_FAIL when Load does not return S_OK, Init's code when Init fails, or otherwise the
// failing GetChunk code. The filter is released on every path, so the caller must not use it
// afterwards.
Served ServeThroughFilter(FilterBase* filter, std::string_view bytes) {
  Served served;
  uint32_t flags = 0;
  if (filter->Load(std::make_shared<MemorySource>(bytes)) != S_OK) {
    served.end = E_FAIL;
  } else if (const HRESULT hr = filter->Init(IFILTER_INIT_CANON_PARAGRAPHS, 0, nullptr, &flags); FAILED(hr)) {
    served.end = hr;
  } else {
    for (;;) {
      STAT_CHUNK stat;
      served.end = filter->GetChunk(&stat);
      if (FAILED(served.end)) break;
      served.chunks.push_back({stat.breakType, {}});
      char16_t buffer[1000];
      // Reads text in pieces of up to 1000 units; `count` goes in as the room and comes back as
      // the units written. The loop stops when GetText fails, or after appending the piece that
      // came with FILTER_S_LAST_TEXT.
      for (;;) {
        uint32_t count = 1000;
        const HRESULT hr = filter->GetText(&count, buffer);
        if (FAILED(hr)) break;
        served.chunks.back().text.append(buffer, count);
        if (hr == FILTER_S_LAST_TEXT) break;
      }
    }
  }
  filter->Release();
  return served;
}
