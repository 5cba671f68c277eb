// Objects embedded in an ODF package. An OpenDocument object (a sheet in a
// text, a text in a slide) is a folder of the package, "Object 1/", holding
// the parts of a document of its own but no mimetype; the manifest names
// its type. An object OLE keeps for another program is one part, "Object 2",
// holding a compound file.
#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "filters/embedded/embedded_documents.h"
#include "filters/zipxml/xml_reader.h"
#include "filters/zipxml/zip_package.h"
#include "platform/core/text.h"

namespace {

// Manifest entries read from one package.
constexpr size_t kMaxManifestEntries = 100000;

struct ManifestEntry {
  std::string path;
  std::string mediaType;
  bool encrypted = false;
};

class ManifestEntries final : public XmlHandler {
 public:
  XmlAction Start(const XmlElement& e) override {
    if (!NsIs(e.ns, ":manifest:1.0")) return XmlAction::Enter;
    if (e.local == "file-entry") {
      if (entries.size() >= kMaxManifestEntries) return XmlAction::Stop;
      entries.push_back({std::string(e.attributes.Get(":manifest:1.0", "full-path")),
                         std::string(e.attributes.Get(":manifest:1.0", "media-type")), false});
    } else if (e.local == "encryption-data" && !entries.empty()) {
      entries.back().encrypted = true;
      return XmlAction::Skip;
    }
    return XmlAction::Enter;
  }
  std::vector<ManifestEntry> entries;
};

// The extension our filters know an OpenDocument type by; empty for the
// types we do not read (charts, formulas, drawings).
std::u16string OdfExtension(std::string_view mediaType) {
  if (mediaType == "application/vnd.oasis.opendocument.text") return u"odt";
  if (mediaType == "application/vnd.oasis.opendocument.spreadsheet") return u"ods";
  if (mediaType == "application/vnd.oasis.opendocument.presentation") return u"odp";
  return {};
}

uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// A ZIP archive of stored (uncompressed) entries, enough to hand an object's
// parts to a filter as a package of its own.
class StoredZip {
 public:
  void Add(std::string_view name, std::string_view data) {
    const uint32_t crc = Crc32(data);
    const uint32_t offset = uint32_t(out_.size());
    Header(out_, 0x04034b50, name, data.size(), crc, std::nullopt);
    out_ += name;
    out_ += data;
    Header(directory_, 0x02014b50, name, data.size(), crc, offset);
    directory_ += name;
    ++count_;
  }
  size_t Size() const { return out_.size() + directory_.size(); }
  std::string Finish() {
    const uint32_t directoryAt = uint32_t(out_.size());
    out_ += directory_;
    U32(out_, 0x06054b50);
    U16(out_, 0);
    U16(out_, 0);
    U16(out_, uint16_t(count_));
    U16(out_, uint16_t(count_));
    U32(out_, uint32_t(directory_.size()));
    U32(out_, directoryAt);
    U16(out_, 0);
    return std::move(out_);
  }

 private:
  static void U16(std::string& s, uint16_t v) { s.append({char(v & 0xFF), char(v >> 8)}); }
  static void U32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
  }
  // A local header, or with `offset` a central directory entry.
  static void Header(std::string& s, uint32_t signature, std::string_view name, size_t size, uint32_t crc,
                     std::optional<uint32_t> offset) {
    U32(s, signature);
    if (offset) U16(s, 20);  // made by
    U16(s, 20);              // needed to extract
    U16(s, 0);               // flags
    U16(s, 0);               // stored
    U16(s, 0);               // time
    U16(s, 0x21);            // date: 1 January 1980
    U32(s, crc);
    U32(s, uint32_t(size));
    U32(s, uint32_t(size));
    U16(s, uint16_t(name.size()));
    U16(s, 0);  // extra field
    if (offset) {
      U16(s, 0);  // comment
      U16(s, 0);  // disk
      U16(s, 0);  // internal attributes
      U32(s, 0);  // external attributes
      U32(s, *offset);
    }
  }
  std::string out_, directory_;
  size_t count_ = 0;
};

std::string Trimmed(std::string_view path) {
  if (path.starts_with("./")) path.remove_prefix(2);
  if (path.starts_with('/')) path.remove_prefix(1);
  return std::string(path);
}

std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The parts of the folder `folder` ("Object 1/") as a package of its own:
// its mimetype first as ODF wants it, and a manifest of the host's entries
// for the folder, so the objects inside the object are found too. nullopt
// when it is larger than a nested document may be or a part cannot be read.
std::optional<std::string> RepackFolder(ZipPackage& package, const std::string& folder, std::string_view mediaType,
                                        const std::vector<ManifestEntry>& entries) {
  StoredZip zip;
  zip.Add("mimetype", mediaType);
  std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"" + XmlEscaped(mediaType) + "\"/>";
  for (const ManifestEntry& entry : entries) {
    const std::string path = Trimmed(entry.path);
    if (path.size() > folder.size() && path.starts_with(folder))
      manifest += "<manifest:file-entry manifest:full-path=\"" + XmlEscaped(path.substr(folder.size())) +
                  "\" manifest:media-type=\"" + XmlEscaped(entry.mediaType) + "\"/>";
  }
  manifest += "</manifest:manifest>";
  zip.Add("META-INF/manifest.xml", manifest);
  size_t parts = 0;
  for (const std::string& part : package.PartsIn(folder)) {
    const std::string_view inner = std::string_view(part).substr(folder.size());
    if (inner.empty() || inner.ends_with('/') || inner == "META-INF/manifest.xml" || inner == "mimetype") continue;
    // 65,535 entries is what a plain ZIP directory holds.
    if (++parts >= 0xFFF0) return std::nullopt;
    std::string bytes;
    const uint64_t room = kMaxNestedDocumentBytes > zip.Size() ? kMaxNestedDocumentBytes - zip.Size() : 0;
    if (package.Read(part, bytes, room) != PackageStatus::Ok) return std::nullopt;
    zip.Add(inner, bytes);
    if (zip.Size() > kMaxNestedDocumentBytes) return std::nullopt;
  }
  return zip.Finish();
}

}  // namespace

void EmitOdfEmbeddedDocuments(ZipPackage& package, ChunkSink& sink) {
  if (NestingDepth() >= kMaxNestingDepth || !package.Has("META-INF/manifest.xml")) return;
  ManifestEntries manifest;
  ParsePart(package, "META-INF/manifest.xml", manifest);
  // Encrypted parts belong to a document read with its password.
  std::vector<std::string> encrypted;
  for (const ManifestEntry& entry : manifest.entries)
    if (entry.encrypted) encrypted.push_back(Trimmed(entry.path));
  const auto isEncrypted = [&](const std::string& path) {
    return std::any_of(encrypted.begin(), encrypted.end(), [&](const std::string& e) { return e.starts_with(path); });
  };
  NestedBudget budget;
  // A manifest that names one object many times gives it once.
  std::set<std::string> read;
  for (const ManifestEntry& entry : manifest.entries) {
    if (sink.Full() || !NestedBudgetLeft()) return;
    const std::string path = Trimmed(entry.path);
    if (path.empty() || isEncrypted(path)) continue;
    // Objects inside an object are read with it.
    const size_t slash = path.find('/');
    if (slash != std::string::npos && slash + 1 != path.size()) continue;
    if (path.ends_with('/')) {
      const std::u16string extension = OdfExtension(entry.mediaType);
      if (extension.empty()) continue;
      const std::u16string name = Utf8ToUtf16(path.substr(0, path.size() - 1)) + u"." + extension;
      if (!CanReadNested(name) || !read.insert(path).second) continue;
      std::optional<std::string> bytes = RepackFolder(package, path, entry.mediaType, manifest.entries);
      if (!bytes || !TakeNestedBytes(bytes->size()) || !budget.Take()) continue;
      EmitEmbeddedSection(name, *bytes, sink);
    } else if (entry.mediaType == "application/vnd.sun.star.oleobject") {
      if (!read.insert(path).second) continue;
      std::string bytes;
      if (package.Read(path, bytes, kMaxNestedDocumentBytes) != PackageStatus::Ok || !TakeNestedBytes(bytes.size()))
        continue;
      EmitEmbeddedObject(Utf8ToUtf16(path), std::move(bytes), sink, budget);
    }
  }
}
