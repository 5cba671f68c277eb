// Open Packaging Conventions: relationships between parts, and the part
// names their targets resolve to.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filters/zipxml/xml_reader.h"
#include "filters/zipxml/zip_package.h"

// Relationships in one .rels part.
constexpr size_t kMaxRelationships = 100000;

struct Relationship {
  std::string id;
  std::string type;    // the full type URI
  std::string target;  // the resolved part name (no leading '/'), or the raw URI when external
  bool external = false;
  // True when the type URI ends with "/" + `name` (e.g. "officeDocument").
  bool IsType(std::string_view name) const;
};

struct Relationships {
  std::vector<Relationship> items;
  // The first relationship with this id; hashed, so a part that refers to
  // many costs time in proportion to their number.
  const Relationship* ById(std::string_view id) const;
  const Relationship* FirstOfType(std::string_view name) const;

 private:
  // Ids of items[0 .. indexed_), built as lookups need it.
  mutable std::unordered_map<std::string, size_t> byId_;
  mutable size_t indexed_ = 0;
};

// The .rels part that holds the relationships of `part` ("" for the package).
std::string RelationshipsPartOf(std::string_view part);

// Resolves a relationship target against the part that holds it: relative
// targets against the part's folder, "../" steps (never above the root),
// absolute targets from the package root; %XX escapes decoded.
std::string ResolveTarget(std::string_view sourcePart, std::string_view target);

// Reads the relationships of `part`; a missing .rels part gives none. The
// result says whether the .rels part itself was readable.
XmlResult ReadRelationships(ZipPackage& package, std::string_view part, Relationships& out);

// Overrides in [Content_Types].xml: part name (no leading '/') and content type.
struct ContentTypes {
  std::vector<std::pair<std::string, std::string>> overrides;
  bool Any(std::string_view typeFragment) const;
};
XmlResult ReadContentTypes(ZipPackage& package, ContentTypes& out);

// The package's main part: the target of its officeDocument relationship or,
// when that is unusable, the part whose content type contains one of
// `mainTypes`. Empty when there is none.
std::string FindMainPart(ZipPackage& package, std::span<const std::string_view> mainTypes);
