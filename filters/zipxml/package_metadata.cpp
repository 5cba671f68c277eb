/*
 * Reads property elements from OOXML's core-properties part or ODF's meta.xml and reports them as
 * metadata events. PropertyReader records the text of every element that matches its key table, in
 * document order. Emit later picks, for each key in stream::kMetadataKeys order, the first value
 * that is not blank. OdfMetaReader hooks non-matching elements through OnElement to add a
 * statistic count, and both entry points emit nothing unless the whole part parses.
 */
#include "filters/zipxml/package_metadata.h"

#include <string>
#include <utility>
#include <vector>

#include "filters/zipxml/opc.h"
#include "filters/zipxml/xml_reader.h"

namespace {

// One property element's text, gathered in pieces up to the bound.
class PropertyReader : public XmlHandler {
 public:
  // `keys` maps (namespace tail, local name) to a metadata key.
  struct Key {
    std::string_view nsTail;
    std::string_view local;
    std::string_view key;
  };
  explicit PropertyReader(std::span<const Key> keys) : keys_(keys) {}

  XmlAction Start(const XmlElement& e) override {
    ++depth_;
    // Any element start ends collection for the enclosing property, so text in or after a nested
    // child is not kept.
    current_ = nullptr;
    for (const Key& k : keys_) {
      if (e.local == k.local && NsIs(e.ns, k.nsTail)) {
        values_.push_back({k.key, {}});
        current_ = &values_.back().second;
        currentDepth_ = depth_;
        break;
      }
    }
    // OnElement sees only elements that matched no key.
    if (!current_) OnElement(e);
    return XmlAction::Enter;
  }
  void End(std::string_view, std::string_view) override {
    // Only the matched element's own end, found by its depth, closes it.
    if (current_ && depth_ == currentDepth_) current_ = nullptr;
    --depth_;
  }
  void Text(std::string_view utf8) override {
    if (!current_) return;
    const size_t room = kMaxMetadataValueBytes - std::min(current_->size(), kMaxMetadataValueBytes);
    if (utf8.size() > room) {
      // Cut at a character's first byte.
      size_t n = room;
      while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
      utf8 = utf8.substr(0, n);
    }
    current_->append(utf8);
  }

  // Each key's first value that is not blank, in the order of kMetadataKeys.
  void Emit(ChunkSink& sink) const {
    for (std::string_view key : stream::kMetadataKeys) {
      for (const auto& [k, value] : values_) {
        if (k != key) continue;
        const size_t first = value.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) continue;
        const size_t last = value.find_last_not_of(" \t\r\n");
        // Values are trimmed of space, tab, CR and LF at both ends. The winner depends on document
        // order, not on the key table's order, so in ODF whichever of creator or initial-creator
        // comes first in the file is used, and only the first keyword is given.
        sink.Metadata(key, std::string_view(value).substr(first, last - first + 1));
        break;
      }
    }
  }

 protected:
  virtual void OnElement(const XmlElement&) {}
  std::vector<std::pair<std::string_view, std::string>> values_;

 private:
  std::span<const Key> keys_;
  std::string* current_ = nullptr;
  int depth_ = 0;
  int currentDepth_ = 0;
};

constexpr PropertyReader::Key kCoreKeys[] = {
    {"purl.org/dc/elements/1.1/", "title", "title"},     {"purl.org/dc/elements/1.1/", "creator", "author"},
    {"purl.org/dc/elements/1.1/", "subject", "subject"}, {"/metadata/core-properties", "keywords", "keywords"},
    {"purl.org/dc/terms/", "created", "created"},        {"purl.org/dc/terms/", "modified", "modified"},
    {"purl.org/dc/elements/1.1/", "language", "language"}};

constexpr PropertyReader::Key kOdfKeys[] = {
    {"purl.org/dc/elements/1.1/", "title", "title"},
    {"purl.org/dc/elements/1.1/", "creator", "author"},
    {":meta:1.0", "initial-creator", "author"},
    {"purl.org/dc/elements/1.1/", "subject", "subject"},
    {":meta:1.0", "keyword", "keywords"},
    {":meta:1.0", "creation-date", "created"},
    {"purl.org/dc/elements/1.1/", "date", "modified"},
    {"purl.org/dc/elements/1.1/", "language", "language"}};

// ODF also counts pages (or slides...) in its statistics element.
class OdfMetaReader final : public PropertyReader {
 public:
  OdfMetaReader(std::string_view count, std::string_view countKey)
      : PropertyReader(kOdfKeys), count_(count), countKey_(countKey) {}

 private:
  void OnElement(const XmlElement& e) override {
    if (count_.empty() || e.local != "document-statistic" || !NsIs(e.ns, ":meta:1.0")) return;
    const std::string_view value = e.attributes.Get("urn:oasis:names:tc:opendocument:xmlns:meta:1.0", count_);
    // The attribute's raw text is stored only when AttributeNumber makes it greater than zero.
    if (AttributeNumber(value, -1) > 0) values_.push_back({countKey_, std::string(value)});
  }
  std::string_view count_, countKey_;
};

}  // namespace

void EmitCoreProperties(ZipPackage& package, ChunkSink& sink) {
  Relationships rels;
  std::string part = "docProps/core.xml";
  // The relationship is used only when the .rels part read without error and its target is
  // internal.
  if (ReadRelationships(package, "", rels).ok())
    if (const Relationship* rel = rels.FirstOfType("core-properties"); rel && !rel->external) part = rel->target;
  if (!package.Has(part)) return;
  PropertyReader reader(kCoreKeys);
  // A part that fails to parse gives no events, even for properties read before the failure.
  if (ParsePart(package, part, reader).ok()) reader.Emit(sink);
}

void EmitOdfMetadata(ZipPackage& package, ChunkSink& sink, std::string_view count, std::string_view countKey) {
  if (!package.Has("meta.xml")) return;
  OdfMetaReader reader(count, countKey);
  if (ParsePart(package, "meta.xml", reader).ok()) reader.Emit(sink);
}
