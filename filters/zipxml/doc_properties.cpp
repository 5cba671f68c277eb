/*
 * Reads a package's document-properties XML part and reports each property it finds as a metadata
 * event on a ChunkSink. The two exported functions pick the part and a table that maps a namespace
 * tail and local name to a Key. EmitProperties then runs a PropertiesReader over that part through
 * ParsePart and calls its Emit. The reader keeps one value per key, plus a fallback slot that is
 * used only when the main slot stayed empty.
 */
#include "filters/zipxml/doc_properties.h"

#include <array>
#include <span>
#include <string>

#include "filters/core/stream_events.h"
#include "filters/zipxml/opc.h"
#include "filters/zipxml/xml_reader.h"

namespace {

// Key values index values_, fallbacks_ and kKeyNames, and kKeyCount sizes all three, so a new key
// goes before kKeyCount with its name at the same place in kKeyNames.
enum Key : size_t { kTitle, kAuthor, kSubject, kKeywords, kCreated, kModified, kLanguage, kKeyCount };
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {"title",   "author",   "subject", "keywords",
                                                               "created", "modified", "language"};

// An element whose text is a property, by namespace tail and local name.
struct PropertyElement {
  std::string_view ns;
  std::string_view local;
  Key key;
  bool fallback;  // used only when no other element gave the key
};

constexpr PropertyElement kOoxmlElements[] = {
    {"/dc/elements/1.1/", "title", kTitle, false},
    {"/dc/elements/1.1/", "creator", kAuthor, false},
    {"/dc/elements/1.1/", "subject", kSubject, false},
    {"/metadata/core-properties", "keywords", kKeywords, false},
    {"/dc/terms/", "created", kCreated, false},
    {"/dc/terms/", "modified", kModified, false},
    {"/dc/elements/1.1/", "language", kLanguage, false},
};

// ODF's dc:creator names who saved last; the author is the initial creator.
constexpr PropertyElement kOdfElements[] = {
    {"/dc/elements/1.1/", "title", kTitle, false},
    {":meta:1.0", "initial-creator", kAuthor, false},
    {"/dc/elements/1.1/", "creator", kAuthor, true},
    {"/dc/elements/1.1/", "subject", kSubject, false},
    {":meta:1.0", "keyword", kKeywords, false},
    {":meta:1.0", "creation-date", kCreated, false},
    {"/dc/elements/1.1/", "date", kModified, false},
    {"/dc/elements/1.1/", "language", kLanguage, false},
};

class PropertiesReader final : public XmlHandler {
 public:
  explicit PropertiesReader(std::span<const PropertyElement> elements) : elements_(elements) {}

  XmlAction Start(const XmlElement& e) override {
    // depth_ is 1 inside the root, so depth_ 2 below means a child of the root; the root itself is
    // entered whatever its name.
    if (depth_++ == 0) return XmlAction::Enter;  // the root
    for (const PropertyElement& p : elements_) {
      // The first table row whose local name and namespace tail both match wins, and collection of
      // its text starts afresh.
      if (e.local != p.local || !NsIs(e.ns, p.ns)) continue;
      current_ = &p;
      text_.clear();
      return XmlAction::Enter;
    }
    // Properties are children of the root, or of office:meta in ODF.
    return depth_ == 2 && e.local == "meta" ? XmlAction::Enter : (--depth_, XmlAction::Skip);
  }

  void End(std::string_view, std::string_view) override {
    --depth_;
    if (!current_) return;
    const PropertyElement& p = *current_;
    current_ = nullptr;
    const std::string value = Collapsed(text_);
    if (value.empty()) return;
    std::string& slot = values_[p.key];
    // Only the first non-blank fallback is kept, and Emit uses it only when no main element filled
    // the key, so in ODF dc:creator stands in for a missing or blank initial-creator.
    if (p.fallback) {
      if (fallbacks_[p.key].empty()) fallbacks_[p.key] = value;
    } else if (p.key == kKeywords && !slot.empty()) {
      // ODF keeps one keyword an element.
      if (slot.size() < kMaxPropertyChars) slot += ", " + value;
    } else if (slot.empty()) {
      // For every other key the first non-blank value wins and later ones are dropped.
      slot = value;
    }
  }

  void Text(std::string_view utf8) override {
    // Text is cut by bytes at kMaxPropertyChars: with 4090 bytes held, a 10-byte piece adds only
    // its first 6.
    if (current_ && text_.size() < kMaxPropertyChars) text_.append(utf8.substr(0, kMaxPropertyChars - text_.size()));
  }

  void Emit(ChunkSink& sink) const {
    for (size_t k = 0; k < kKeyCount; ++k) {
      const std::string& value = values_[k].empty() ? fallbacks_[k] : values_[k];
      if (!value.empty()) sink.Metadata(kKeyNames[k], value);
    }
  }

 private:
  // One line: runs of white space become one space, none at either end.
  static std::string Collapsed(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        // A space is owed only after some text and written only before the next non-space, so
        // leading and trailing runs vanish: " a \n b " gives "a b".
        space = !out.empty();
        continue;
      }
      if (space) out.push_back(' ');
      space = false;
      out.push_back(c);
    }
    // A cut may have split a UTF-8 sequence: drop its lead bytes.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0xC0) out.pop_back();
    return out;
  }

  std::span<const PropertyElement> elements_;
  const PropertyElement* current_ = nullptr;
  std::string text_;
  std::array<std::string, kKeyCount> values_, fallbacks_;
  int depth_ = 0;
};

void EmitProperties(ZipPackage& package, std::string_view part, std::span<const PropertyElement> elements,
                    ChunkSink& sink) {
  // An empty part name, or a part the package lacks, gives no events.
  if (part.empty() || !package.Has(part)) return;
  PropertiesReader reader(elements);
  // Emit runs whatever ParsePart returns, so a part damaged midway still yields the properties
  // read before the damage.
  ParsePart(package, part, reader, {.markupCompatibility = true});
  reader.Emit(sink);
}

}  // namespace

void EmitOoxmlProperties(ZipPackage& package, ChunkSink& sink) {
  Relationships rels;
  ReadRelationships(package, "", rels);
  const Relationship* core = rels.FirstOfType("core-properties");
  // The result of ReadRelationships is not checked; only an internal core-properties relationship
  // is used, and with none the usual part name is tried.
  EmitProperties(package, core && !core->external ? core->target : "docProps/core.xml", kOoxmlElements, sink);
}

void EmitOdfProperties(ZipPackage& package, ChunkSink& sink) { EmitProperties(package, "meta.xml", kOdfElements, sink); }
