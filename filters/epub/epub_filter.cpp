/*
 * Extracts the text of an EPUB held in memory. The container document names the package document,
 * and that document's manifest and spine give the pages to read, in order. ContainerReader,
 * PackageReader and EncryptionReader are XML handlers fed by ParsePart, and each leaves in public
 * fields what ExtractEpub reads afterwards. ExtractEpub parses the container, then the package
 * document, and tests for encryption before it looks at the package parse result. Each spine page
 * is then decoded and laid out by the HTML text code into a sink of its own, and copied into the
 * caller's sink with its break types rewritten so that pages stay apart.
 */
#include "filters/epub/epub_filter.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/html/html_charset.h"
#include "filters/html/html_text.h"
#include "filters/zipxml/opc.h"
#include "filters/zipxml/package_metadata.h"
#include "filters/zipxml/xml_reader.h"
#include "filters/zipxml/zip_package.h"

namespace {

constexpr std::string_view kContainerNs = "urn:oasis:names:tc:opendocument:xmlns:container";
constexpr std::string_view kOpfNs = "http://www.idpf.org/2007/opf";
constexpr std::string_view kEncryptionNs = "http://www.w3.org/2001/04/xmlenc#";
// Font obfuscation (IDPF, Adobe): fonts mangled so that they are not copied,
// the text itself stays readable.
constexpr std::string_view kFontObfuscation[] = {"http://www.idpf.org/2008/embedding", "http://ns.adobe.com/pdf/enc#RC"};

// The package document's path: the first rootfile of the OPF media type.
class ContainerReader final : public XmlHandler {
 public:
  // Empty until an acceptable rootfile is seen; after that the empty() test in Start ignores every
  // later rootfile.
  std::string rootfile;
  XmlAction Start(const XmlElement& e) override {
    if (e.ns == kContainerNs && e.local == "rootfile" && rootfile.empty()) {
      const std::string_view type = e.attributes.Get("", "media-type");
      // A rootfile with no media-type is accepted as well as one of the package type, while one of
      // any other type leaves rootfile empty so that a later rootfile can still match.
      if (type.empty() || type == "application/oebps-package+xml") rootfile = e.attributes.Get("", "full-path");
    }
    return XmlAction::Enter;
  }
};

// One manifest entry, keyed by its id in PackageReader::items; href is resolved against the
// package document's path so it compares with spine pages, the cover page and encrypted parts.
struct Item {
  std::string href;  // the resolved part name
  std::string mediaType;
  // Set when the item's properties list has the token nav; ExtractEpub skips such an item.
  bool nav = false;
};

// Gathers the manifest, the spine order and the guide's cover reference; opfPart_ is the package
// document's own part name, the base every href is resolved against.
class PackageReader final : public XmlHandler {
 public:
  explicit PackageReader(std::string_view opfPart) : opfPart_(opfPart) {}
  std::unordered_map<std::string, Item> items;
  std::vector<std::string> spine;  // item ids in reading order
  std::string coverPage;           // the guide's cover page, a picture
  // Set when the parse stopped at the item limit; ExtractEpub then returns E_OUTOFMEMORY.
  bool tooMany = false;

  XmlAction Start(const XmlElement& e) override {
    if (e.ns != kOpfNs) return XmlAction::Enter;
    // Metadata is not read here; EmitOpfMetadata handles it separately.
    if (e.local == "metadata") return XmlAction::Skip;
    // Only the part of the cover href before '#' is kept, as for items, so the two compare; a
    // later cover reference replaces an earlier one.
    if (e.local == "reference" && e.attributes.Get("", "type") == "cover") {
      std::string_view href = e.attributes.Get("", "href");
      if (const size_t hash = href.find('#'); hash != std::string_view::npos) href = href.substr(0, hash);
      coverPage = ResolveTarget(opfPart_, href);
    }
    // Once items plus spine entries reach kMaxEpubItems, the next OPF element of any kind stops
    // the parse, so neither grows past the limit.
    if (items.size() + spine.size() >= kMaxEpubItems) {
      tooMany = true;
      return XmlAction::Stop;
    }
    if (e.local == "item") {
      Item item;
      std::string_view href = e.attributes.Get("", "href");
      if (const size_t hash = href.find('#'); hash != std::string_view::npos) href = href.substr(0, hash);
      item.href = ResolveTarget(opfPart_, href);
      item.mediaType = e.attributes.Get("", "media-type");
      item.nav = HasToken(e.attributes.Get("", "properties"), "nav");
      // emplace keeps the first item of a repeated id and drops later ones; an item without an id
      // is stored under the empty key.
      items.emplace(std::string(e.attributes.Get("", "id")), std::move(item));
    } else if (e.local == "itemref") {
      // Spine ids keep document order, repeats included; ExtractEpub drops repeated pages by href.
      spine.emplace_back(e.attributes.Get("", "idref"));
    }
    return XmlAction::Enter;
  }

 private:
  // Splits on single spaces, and an empty piece between two spaces never equals a non-empty token.
  // For example, "nav scripted" matches "nav" at start 0.
  static bool HasToken(std::string_view list, std::string_view token) {
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(' ', start);
      if (end == std::string_view::npos) end = list.size();
      if (list.substr(start, end - start) == token) return true;
      start = end + 1;
    }
    return false;
  }
  std::string opfPart_;
};

// The parts encryption.xml names, with the algorithm of each.
class EncryptionReader final : public XmlHandler {
 public:
  std::vector<std::pair<std::string, std::string>> encrypted;  // part, algorithm
  XmlAction Start(const XmlElement& e) override {
    if (e.ns != kEncryptionNs) return XmlAction::Enter;
    // Each EncryptedData starts with no algorithm, so a CipherReference without its own
    // EncryptionMethod records an empty algorithm instead of the previous block's.
    if (e.local == "EncryptedData") algorithm_.clear();
    else if (e.local == "EncryptionMethod") algorithm_ = e.attributes.Get("", "Algorithm");
    else if (e.local == "CipherReference" && encrypted.size() < kMaxEpubItems)
      encrypted.emplace_back(ResolveTarget("", e.attributes.Get("", "URI")), algorithm_);
    return XmlAction::Enter;
  }

 private:
  std::string algorithm_;
};

// Judged by media type first and by extension second, so a font listed with a generic or missing
// type still counts; the part must be longer than the extension, so ".ttf" alone is not a font.
bool IsFont(std::string_view mediaType, std::string_view part) {
  if (mediaType.starts_with("font/") || mediaType.starts_with("application/font") ||
      mediaType.starts_with("application/x-font") || mediaType == "application/vnd.ms-opentype")
    return true;
  for (std::string_view ext : {".ttf", ".otf", ".woff", ".woff2"})
    if (part.size() > ext.size() && part.substr(part.size() - ext.size()) == ext) return true;
  return false;
}

// An item with no media type is read as a page.
bool IsPage(std::string_view mediaType) {
  return mediaType == "application/xhtml+xml" || mediaType == "text/html" || mediaType.empty();
}

// DRM: rights.xml (Adobe's, and others'), or encryption.xml naming anything
// but obfuscated fonts.
bool IsEncryptedBook(ZipPackage& package, const PackageReader& opf) {
  if (package.Has("META-INF/rights.xml")) return true;
  if (!package.Has("META-INF/encryption.xml")) return false;
  EncryptionReader reader;
  // The parse result is not checked, so whatever entries were read before a failure are still
  // judged.
  ParsePart(package, "META-INF/encryption.xml", reader);
  // Maps resolved part names to manifest media types; an encrypted part missing from the manifest
  // gets an empty type and is judged by its extension alone.
  std::unordered_map<std::string, std::string_view> typeOf;
  for (const auto& [id, item] : opf.items) typeOf.emplace(item.href, item.mediaType);
  for (const auto& [part, algorithm] : reader.encrypted) {
    bool obfuscation = false;
    for (std::string_view a : kFontObfuscation) obfuscation |= algorithm == a;
    const auto it = typeOf.find(part);
    const std::string_view type = it == typeOf.end() ? std::string_view() : it->second;
    if (!obfuscation && !IsFont(type, part)) return true;
  }
  return false;
}

}  // namespace

HRESULT ExtractEpub(std::string_view bytes, ChunkSink& sink) {
  ZipPackage package;
  // A package that cannot be opened returns its status as an HRESULT before any XML is read.
  if (const PackageStatus status = package.Open(bytes); status != PackageStatus::Ok) return PackageStatusCode(status);
  ContainerReader container;
  if (const XmlResult r = ParsePart(package, "META-INF/container.xml", container); !r.ok()) {
    // An encrypted book may keep even its container readable only to its reader.
    if (package.Has("META-INF/rights.xml")) return FILTER_E_PASSWORD;
    return XmlResultCode(r);
  }
  // No acceptable rootfile leaves no package document to read.
  if (container.rootfile.empty()) return FILTER_E_UNKNOWNFORMAT;
  // A package document that is the container itself refers to itself.
  if (ResolveTarget("", container.rootfile) == "META-INF/container.xml") return E_FILE_CORRUPT;
  // The rootfile path goes in as written; PackageReader resolves item hrefs against it.
  PackageReader opf(container.rootfile);
  const XmlResult opfResult = ParsePart(package, container.rootfile, opf);
  // Checked before the package parse result, so a book whose package document failed to parse is
  // still reported as password-protected; opf then holds the items read before the failure.
  if (IsEncryptedBook(package, opf)) return FILTER_E_PASSWORD;
  if (!opfResult.ok()) return XmlResultCode(opfResult);
  // Too many manifest items or spine entries is reported as out of memory, not as a format error.
  if (opf.tooMany) return E_OUTOFMEMORY;

  EmitOpfMetadata(package, container.rootfile, sink);
  HRESULT result = S_OK;
  // True until the first entry of the whole book is written, which gets CHUNK_NO_BREAK.
  bool first = true;
  // One buffer reused for every page and cleared before each read.
  std::string part;
  // A spine names each chapter once; one named again is not read again.
  std::unordered_set<std::string> read;
  for (const std::string& id : opf.spine) {
    const auto it = opf.items.find(id);
    // Skips spine ids missing from the manifest, the navigation document, non-page items and the
    // guide's cover page.
    if (it == opf.items.end() || it->second.nav || !IsPage(it->second.mediaType) || it->second.href == opf.coverPage)
      continue;
    // insert returns false for an href already read, so two ids naming one part read it once.
    if (!read.insert(it->second.href).second) continue;
    part.clear();
    if (const PackageStatus status = package.Read(it->second.href, part); status != PackageStatus::Ok) {
      // A missing or damaged chapter costs that chapter, not the book.
      if (status != PackageStatus::Missing) result = PackageStatusCode(status);
      if (status == PackageStatus::TooLarge) break;
      continue;
    }
    // Each page is laid out into its own sink so that its first entry can be told apart and given
    // a page break.
    ChunkSink page;
    // Skip keeps the page's title out of both the text and the metadata; this call's HRESULT is
    // checked only after the page's entries have been copied.
    const HRESULT hr = EmitHtmlText(DecodeHtmlToUtf8(part), page, HtmlTitle::Skip);
    ChunkSink::Entry entry;
    // Each page starts on a line of its own.
    for (bool pageStart = true; page.Take(entry); pageStart = false) {
      // The book's very first entry has no break, the first entry of each later page gets
      // CHUNK_EOP, and the rest keep the break the layout gave them; e.g. page 2's first line gets
      // EOP even if the layout said NO_BREAK.
      const CHUNK_BREAKTYPE breakType = first ? CHUNK_NO_BREAK : pageStart ? CHUNK_EOP : entry.breakType;
      AppendEntry(sink, std::move(entry), breakType);
      first = false;
    }
    // A full sink ends extraction with E_OUTOFMEMORY, tested before the page's own error, even
    // when pages remain.
    if (sink.Full()) return E_OUTOFMEMORY;
    if (FAILED(hr)) return hr;
  }
  // S_OK, or the last chapter failure other than Missing.
  return result;
}

FilterBase* CreateEpubFilter() { return new WholeFileFilter<ExtractEpub, kMaxDocumentBytes>(); }

// Registers the factory for the epub extension.
QM_REGISTER_FILTER(u"epub", CreateEpubFilter);
