/*
 * Reads OPC relationship parts and the content-types part of a zip package, and turns relationship
 * targets into package part names. ReadRelationships and ReadContentTypes each run a reader
 * through ParsePart, which fills a Relationships or ContentTypes from matching elements and stops
 * at kMaxRelationships entries. Targets pass through PercentDecode and ResolveTarget so that they
 * compare with the names the package holds. FindMainPart combines both lookups to locate the main
 * part.
 */
#include "opc.h"

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two hex digits after it; otherwise, as with "%4" at the end or "%zz", it is
    // copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

class RelationshipsReader final : public XmlHandler {
 public:
  RelationshipsReader(std::string_view part, Relationships& out) : part_(part), out_(out) {}
  XmlAction Start(const XmlElement& e) override {
    // Other elements, the root among them, are entered so that Relationship elements are found at
    // any depth; a Relationship's own children are skipped.
    if (e.local != "Relationship") return XmlAction::Enter;
    // Reaching the cap stops the parse, and ReadRelationships then reports success with the
    // entries already kept.
    if (out_.items.size() >= kMaxRelationships) return XmlAction::Stop;
    Relationship r;
    r.id = e.attributes.Get("", "Id");
    r.type = e.attributes.Get("", "Type");
    const std::string_view target = e.attributes.Get("", "Target");
    r.external = e.attributes.Get("", "TargetMode") == "External";
    r.target = r.external ? std::string(target) : ResolveTarget(part_, target);
    out_.items.push_back(std::move(r));
    return XmlAction::Skip;
  }

 private:
  std::string_view part_;
  Relationships& out_;
};

class ContentTypesReader final : public XmlHandler {
 public:
  explicit ContentTypesReader(ContentTypes& out) : out_(out) {}
  XmlAction Start(const XmlElement& e) override {
    if (e.local != "Override") return XmlAction::Enter;
    if (out_.overrides.size() >= kMaxRelationships) return XmlAction::Stop;
    std::string_view name = e.attributes.Get("", "PartName");
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    out_.overrides.emplace_back(PercentDecode(name), std::string(e.attributes.Get("", "ContentType")));
    return XmlAction::Skip;
  }

 private:
  ContentTypes& out_;
};
}  // namespace

bool Relationship::IsType(std::string_view name) const {
  const std::string_view t(type);
  // The tail must follow a '/': ".../relationships/officeDocument" matches "officeDocument", while
  // a type equal to the name or ending in "xofficeDocument" does not.
  return t.size() > name.size() && t.substr(t.size() - name.size()) == name && t[t.size() - name.size() - 1] == '/';
}

const Relationship* Relationships::ById(std::string_view id) const {
  if (indexed_ > items.size()) {  // items were replaced
    byId_.clear();
    indexed_ = 0;
  }
  // The index grows lazily over items added since the last lookup, and try_emplace keeps the first
  // item for a repeated id.
  for (; indexed_ < items.size(); ++indexed_) byId_.try_emplace(items[indexed_].id, indexed_);
  const auto found = byId_.find(std::string(id));
  // A hit counts only when its stored position still names an item with that id.
  return found == byId_.end() || found->second >= items.size() || items[found->second].id != id ? nullptr
                                                                                                 : &items[found->second];
}

const Relationship* Relationships::FirstOfType(std::string_view name) const {
  for (const auto& r : items)
    if (!r.external && r.IsType(name)) return &r;
  return nullptr;
}

std::string RelationshipsPartOf(std::string_view part) {
  while (!part.empty() && part.front() == '/') part.remove_prefix(1);
  const size_t slash = part.rfind('/');
  // "word/document.xml" gives "word/_rels/document.xml.rels", and the package itself ("") gives
  // "_rels/.rels".
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

std::string ResolveTarget(std::string_view sourcePart, std::string_view target) {
  std::string decoded = PercentDecode(target);
  // A fragment or query names a place in the part, not another part.
  if (const size_t cut = decoded.find_first_of("#?"); cut != std::string::npos) decoded.resize(cut);
  std::vector<std::string> segments;
  // Relative targets start from the source part's folder, split into segments.
  if (decoded.empty() || decoded.front() != '/') {
    while (!sourcePart.empty() && sourcePart.front() == '/') sourcePart.remove_prefix(1);
    const size_t slash = sourcePart.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : sourcePart.substr(0, slash);
    size_t start = 0;
    while (start < folder.size()) {
      size_t end = folder.find('/', start);
      if (end == std::string_view::npos) end = folder.size();
      if (end > start) segments.emplace_back(folder.substr(start, end - start));
      start = end + 1;
    }
  }
  size_t start = 0;
  const std::string_view path(decoded);
  // The <= lets the segment after the last separator be read, and backslashes also split. From
  // "word/document.xml", "../media/a%20b.png#x" decodes and cuts to "../media/a b.png", and ".."
  // pops "word", giving "media/a b.png".
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      // A ".." at the root is dropped rather than climbing above it.
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.emplace_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segments) {
    if (!out.empty()) out.push_back('/');
    out += s;
  }
  return out;
}

XmlResult ReadRelationships(ZipPackage& package, std::string_view part, Relationships& out) {
  // out is reset first, so a missing .rels part leaves it empty.
  out = Relationships();
  const std::string relsPart = RelationshipsPartOf(part);
  if (!package.Has(relsPart)) return {};
  RelationshipsReader reader(part, out);
  XmlResult result = ParsePart(package, relsPart, reader);
  if (result.status == XmlStatus::Stopped) result.status = XmlStatus::Ok;
  return result;
}

bool ContentTypes::Any(std::string_view typeFragment) const {
  for (const auto& [_, type] : overrides)
    if (type.find(typeFragment) != std::string::npos) return true;
  return false;
}

XmlResult ReadContentTypes(ZipPackage& package, ContentTypes& out) {
  out.overrides.clear();
  ContentTypesReader reader(out);
  XmlResult result = ParsePart(package, "[Content_Types].xml", reader);
  if (result.status == XmlStatus::Stopped) result.status = XmlStatus::Ok;
  return result;
}

std::string FindMainPart(ZipPackage& package, std::span<const std::string_view> mainTypes) {
  Relationships rels;
  // The officeDocument target counts only when the package holds that part.
  if (ReadRelationships(package, "", rels).ok())
    if (const Relationship* main = rels.FirstOfType("officeDocument"); main && package.Has(main->target))
      return main->target;
  // No usable package relationship: the content types name the main part.
  ContentTypes types;
  // Overrides are scanned in file order; the first whose type contains any wanted fragment and
  // whose part exists wins.
  if (ReadContentTypes(package, types).ok())
    for (const auto& [name, type] : types.overrides)
      for (const std::string_view wanted : mainTypes)
        if (type.find(wanted) != std::string::npos && package.Has(name)) return name;
  return {};
}
