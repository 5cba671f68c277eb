/*
 * Turns embedded objects into Embedded sections of the host's output. UnwrapEmbeddedObject starts
 * Unwrap, which peels wrappers (compound files through UnwrapCompound, Ole10Native packages, ZIP
 * packages, PDFs) at most kMaxUnwrapSteps levels deep and names the result with an extension taken
 * from its content. EmitEmbeddedObject checks nesting depth, whether the name is readable and the
 * NestedBudget, then EmitEmbeddedSection writes the heading line and the nested text.
 * EmitEmbeddedDocuments feeds it each part of a ZIP folder; EmitObjectPool rebuilds each pool
 * storage as a compound file of its own first. Both loops stop once the sink is full or no nested
 * budget is left.
 */
#include "filters/embedded/embedded_documents.h"

#include <set>
#include <utility>
#include <vector>

#include "filters/core/registry.h"
#include "filters/zipxml/sniff.h"
#include "filters/zipxml/zip_package.h"
#include "platform/compound/compound_file.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/text.h"

namespace {

// Wrappers inside wrappers (a package in an OLE object in ...) are undone
// this many times at most.
constexpr int kMaxUnwrapSteps = 4;

// Only ASCII A to Z are lowered; any other character keeps its case, so "DOCX" becomes "docx".
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return s;
}

// The text after the last dot, lowered, and only when that dot lies after the last slash or
// backslash: "a/B.Docx" gives "docx", while "v1.2/file" gives an empty extension because its dot
// belongs to a folder.
std::u16string Extension(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  const size_t slash = name.find_last_of(u"/\\");
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
  return Lower(std::u16string(name.substr(dot + 1)));
}

// The leaf without its last extension: "dir\b.tar.gz" gives "b.tar", and a leaf with no dot is
// returned whole.
std::u16string Stem(std::u16string_view name) {
  const size_t slash = name.find_last_of(u"/\\");
  std::u16string_view leaf = slash == std::u16string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = leaf.rfind(u'.');
  return std::u16string(dot == std::u16string_view::npos ? leaf : leaf.substr(0, dot));
}

std::u16string Leaf(std::u16string_view name) {
  const size_t slash = name.find_last_of(u"/\\");
  return std::u16string(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
}

// The type of an OOXML or ODF package by its content.
std::u16string PackageType(std::string_view bytes) {
  // Only a ZIP the sniffer cannot place is opened: a workbook part means xlsx, and a mimetype part
  // of at most 256 bytes picks an ODF spreadsheet or presentation.
  switch (SniffDocument(bytes)) {
    case DocumentKind::Docx: return u"docx";
    case DocumentKind::Pptx: return u"pptx";
    case DocumentKind::Odt: return u"odt";
    case DocumentKind::OtherZip: break;
    default: return {};
  }
  ZipPackage package;
  if (package.Open(bytes) != PackageStatus::Ok) return {};
  if (package.Has("xl/workbook.xml")) return u"xlsx";
  std::string mime;
  if (package.Read("mimetype", mime, 256) == PackageStatus::Ok) {
    if (mime == "application/vnd.oasis.opendocument.spreadsheet") return u"ods";
    if (mime == "application/vnd.oasis.opendocument.presentation") return u"odp";
  }
  return {};
}

// A stream that cannot be read comes back empty, the same as an empty stream; Unwrap rejects empty
// bytes either way.
std::string ReadStream(const CompoundFile& file, std::string_view name) {
  StreamData data;
  if (!file.ReadStream(name, data)) return {};
  return std::string(data.bytes.begin(), data.bytes.end());
}

// An OLE package (Ole10Native): the packed file's name and bytes.
std::optional<EmbeddedDocument> ReadOle10Native(std::string_view stream) {
  ByteCursor cursor(stream);
  const uint32_t total = cursor.U32();
  // The leading length must fit in what follows, so a truncated stream is rejected rather than
  // read short.
  if (!cursor.Ok() || total > cursor.Remaining()) return std::nullopt;
  const std::string_view body = stream.substr(4, total);
  ByteCursor c(body);
  c.U16();  // flags
  const auto zeroEnded = [&](std::string& out) {
    const size_t start = c.Offset();
    const size_t end = body.find('\0', start);
    if (end == std::string_view::npos) return false;
    out.assign(body.substr(start, end - start));
    c.Seek(end + 1);
    return c.Ok();
  };
  std::string label, path;
  // The label comes first, then the source path, each ended by a zero byte.
  if (!c.Ok() || !zeroEnded(label) || !zeroEnded(path)) return std::nullopt;
  c.U16();
  c.U16();
  // The command text is skipped by its stated length before the data length is read.
  const uint32_t commandBytes = c.U32();
  if (!c.Has(commandBytes)) return std::nullopt;
  c.Skip(commandBytes);
  const uint32_t dataBytes = c.U32();
  if (!c.Has(dataBytes)) return std::nullopt;
  EmbeddedDocument doc;
  // The path is preferred to the label, and Leaf keeps only its file name.
  const std::string& fileName = !path.empty() ? path : label;
  // Names in the package are in the system's ANSI code page.
  doc.name = Leaf(IsValidUtf8(fileName) ? Utf8ToUtf16(fileName) : DecodeCharset(fileName, "WINDOWS-1252").value_or(u""));
  doc.bytes.assign(body.substr(c.Offset(), dataBytes));
  return doc;
}

std::optional<EmbeddedDocument> UnwrapCompound(std::u16string_view name, std::string bytes, int steps);

// Each wrapper removed adds one step, so a chain deeper than kMaxUnwrapSteps yields nothing.
// Content is tested before the name, in the order compound file, ZIP, then PDF.
std::optional<EmbeddedDocument> Unwrap(std::u16string_view name, std::string bytes, int steps) {
  if (steps > kMaxUnwrapSteps || bytes.empty()) return std::nullopt;
  std::u16string ext = Extension(name);
  // Macro-enabled packages read as their plain kind.
  if (ext == u"docm") ext = u"docx";
  else if (ext == u"xlsm") ext = u"xlsx";
  else if (ext == u"pptm") ext = u"pptx";
  if (HasCompoundSignature(bytes)) {
    if (auto inner = UnwrapCompound(name, bytes, steps)) return inner;
    // A compound file with no recognised inner stream is still kept when its own name marks it as
    // a Word, Excel, PowerPoint or mail file.
    if (ext == u"doc" || ext == u"xls" || ext == u"ppt" || ext == u"msg")
      return EmbeddedDocument{Leaf(name), std::move(bytes)};
    return std::nullopt;
  }
  if (bytes.starts_with("PK")) {
    const std::u16string type = PackageType(bytes);
    if (type.empty()) return std::nullopt;
    // The name follows the content: "oleObject1.bin" holding a workbook becomes "oleObject1.xlsx".
    return EmbeddedDocument{ext == type ? Leaf(name) : Stem(name) + u"." + type, std::move(bytes)};
  }
  if (bytes.starts_with("%PDF-")) return EmbeddedDocument{ext == u"pdf" ? Leaf(name) : Stem(name) + u".pdf", std::move(bytes)};
  // Bytes of no known container are kept only when the name carries a real extension.
  if (ext.empty() || ext == u"bin") return std::nullopt;
  return EmbeddedDocument{Leaf(name), std::move(bytes)};
}

// Streams are tried in a fixed order: Ole10Native, Package, a CONTENTS stream that starts as a
// PDF, then the native document streams. A CONTENTS stream that is not a PDF falls through to
// those checks.
std::optional<EmbeddedDocument> UnwrapCompound(std::u16string_view name, std::string bytes, int steps) {
  const CompoundFile file(bytes);
  if (file.Status() != CompoundFile::OpenStatus::Ok || file.HasStream("EncryptedPackage")) return std::nullopt;
  if (file.HasStream("\x01Ole10Native")) {
    auto packed = ReadOle10Native(ReadStream(file, "\x01Ole10Native"));
    if (!packed) return std::nullopt;
    return Unwrap(packed->name, std::move(packed->bytes), steps + 1);
  }
  // The ".bin" name leaves the inner package to be named by its content.
  if (file.HasStream("Package")) return Unwrap(Stem(name) + u".bin", ReadStream(file, "Package"), steps + 1);
  if (file.HasStream("CONTENTS")) {
    std::string contents = ReadStream(file, "CONTENTS");
    if (contents.starts_with("%PDF-")) return EmbeddedDocument{Stem(name) + u".pdf", std::move(contents)};
  }
  const std::u16string stem = Stem(name);
  if (file.HasStream("WordDocument")) return EmbeddedDocument{stem + u".doc", std::move(bytes)};
  if (file.HasStream("Workbook") || file.HasStream("Book")) return EmbeddedDocument{stem + u".xls", std::move(bytes)};
  if (file.HasStream("PowerPoint Document")) return EmbeddedDocument{stem + u".ppt", std::move(bytes)};
  if (file.HasStream("__properties_version1.0")) return EmbeddedDocument{stem + u".msg", std::move(bytes)};
  return std::nullopt;
}

}  // namespace

std::optional<EmbeddedDocument> UnwrapEmbeddedObject(std::u16string_view name, std::string bytes) {
  return Unwrap(name, std::move(bytes), 0);
}

bool MayHoldEmbeddedDocument(std::string_view bytes) {
  return HasCompoundSignature(bytes) || bytes.starts_with("PK") || bytes.starts_with("%PDF-");
}

// The budget is taken only after the type checks pass, so objects that are never read cost
// nothing.
void EmitEmbeddedObject(std::u16string_view name, std::string bytes, ChunkSink& sink, NestedBudget& budget) {
  if (NestingDepth() >= kMaxNestingDepth) return;
  const auto doc = UnwrapEmbeddedObject(name, std::move(bytes));
  if (!doc || !CanReadNested(doc->name) || !budget.Take()) return;
  EmitEmbeddedSection(doc->name, doc->bytes, sink);
}

void EmitEmbeddedSection(std::u16string_view name, std::string_view bytes, ChunkSink& sink) {
  sink.BeginSection(stream::SectionKind::Embedded, 0, Utf16ToUtf8(name), Utf16ToUtf8(FilterTypeOfPath(name)));
  sink.BeginLayout();
  // A page break goes before the heading only when the sink already holds text.
  sink.Chunk(sink.TotalChars() > 0 ? CHUNK_EOP : CHUNK_NO_BREAK, u"Embedded: " + std::u16string(name));
  sink.EndLayout();
  // Damage inside one embedded document costs only its own text.
  EmitNestedDocument(name, bytes, sink);
  sink.EndSection(stream::SectionKind::Embedded);
}

// Each part's bytes are charged against the shared nested byte allowance before unwrapping. Parts
// that fail to read or exceed that allowance are skipped, and the loop moves on.
void EmitEmbeddedDocuments(ZipPackage& package, std::string_view folder, ChunkSink& sink) {
  if (NestingDepth() >= kMaxNestingDepth) return;
  NestedBudget budget;
  for (const std::string& part : package.PartsIn(folder)) {
    if (sink.Full() || !NestedBudgetLeft()) return;
    std::string bytes;
    if (package.Read(part, bytes, kMaxNestedDocumentBytes) != PackageStatus::Ok || !TakeNestedBytes(bytes.size()))
      continue;
    EmitEmbeddedObject(Utf8ToUtf16(part), std::move(bytes), sink, budget);
  }
}

void EmitObjectPool(const CompoundFile& file, std::string_view storage, ChunkSink& sink) {
  if (NestingDepth() >= kMaxNestingDepth) return;
  NestedBudget budget;
  size_t number = 0;
  // Objects whose storages or streams another object has already given are
  // not copied again: a pool of many entries may share one stream.
  std::set<uint64_t> read;
  for (const std::string& object : file.List(storage)) {
    if (sink.Full() || !NestedBudgetLeft()) return;
    const std::string path = std::string(storage) + "/" + object;
    const auto objectInfo = file.Stat(path);
    // Only storages are objects. Identities are recorded for both storages and streams, so a
    // second entry naming the same one is passed over.
    if (!objectInfo || !objectInfo->storage || !read.insert(objectInfo->identity).second) continue;
    // The object's streams, copied out within a nested document's bound;
    // storages inside it (an object's own objects) are left behind.
    std::vector<std::pair<std::string, std::string>> streams;
    uint64_t total = 0;
    bool skip = false;
    for (const std::string& name : file.List(path)) {
      // An empty stream has no identity and costs nothing.
      const auto info = file.Stat(path + "/" + name);
      if (info && info->storage) continue;
      if (info) {
        total += info->size;
        // One repeated stream, an oversized total or a refused byte charge drops the whole object,
        // not just that stream.
        skip = !read.insert(info->identity).second || total > kMaxNestedDocumentBytes || !TakeNestedBytes(info->size);
        if (skip) break;
      }
      StreamData data;
      if (!file.ReadStream(path + "/" + name, data)) continue;
      streams.emplace_back(name, std::string(data.bytes.begin(), data.bytes.end()));
    }
    if (skip) continue;
    if (streams.empty() || total > kMaxNestedDocumentBytes) continue;
    std::vector<NamedStream> named;
    for (const auto& [name, bytes] : streams) named.push_back({name, bytes});
    std::string bytes;
    if (WriteCompoundFile(named, bytes) != WriteStatus::Ok) continue;
    // N counts only rebuilt objects. The name has no extension, so UnwrapCompound names it from
    // its streams, for example "Object 1.doc".
    EmitEmbeddedObject(u"Object " + Utf8ToUtf16(std::to_string(++number)), std::move(bytes), sink, budget);
  }
}
