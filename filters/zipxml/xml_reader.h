// Streamed XML through expat, with what every package format needs: names
// split into namespace URI and local name, subtrees a handler can skip,
// markup-compatibility blocks resolved (the first mc:Choice is read, the other
// branches never reach the handler), and hostile input refused: any DOCTYPE
// (so no entities and no external loading), nesting past a bound.
#pragma once
#include <memory>
#include <string_view>

#include "filters/zipxml/zip_package.h"

// Deepest element nesting we follow.
constexpr int kMaxXmlDepth = 1024;

class XmlAttributes {
 public:
  explicit XmlAttributes(const char** attributes) : attributes_(attributes) {}
  // The value of the attribute with this namespace URI (empty for none) and
  // local name; empty when absent.
  std::string_view Get(std::string_view ns, std::string_view local) const;
  bool Has(std::string_view ns, std::string_view local) const;

 private:
  const char** attributes_;
};

struct XmlElement {
  std::string_view ns;
  std::string_view local;
  XmlAttributes attributes;
};

enum class XmlAction { Enter, Skip, Stop };

class XmlHandler {
 public:
  // Enter reads the element's content; Skip passes over it (no End is called
  // for it); Stop ends the parse.
  virtual XmlAction Start(const XmlElement& element) = 0;
  virtual void End(std::string_view ns, std::string_view local) {}
  // Character data, in pieces.
  virtual void Text(std::string_view utf8) {}

 protected:
  ~XmlHandler() = default;
};

// ParserMissing: the XML library cannot be loaded.
enum class XmlStatus { Ok, Malformed, Doctype, TooDeep, Stopped, PackageError, ParserMissing };

struct XmlResult {
  XmlStatus status = XmlStatus::Ok;
  PackageStatus package = PackageStatus::Ok;  // when status is PackageError
  bool ok() const { return status == XmlStatus::Ok; }
};

// The HRESULT a filter reports for a failed parse.
HRESULT XmlResultCode(const XmlResult& result);

struct XmlOptions {
  // Resolve mc:AlternateContent (OOXML); ODF has none.
  bool markupCompatibility = false;
};

XmlResult ParseXml(std::string_view bytes, XmlHandler& handler, XmlOptions options = {});
// Streams one part of the package through the handler.
XmlResult ParsePart(ZipPackage& package, std::string_view part, XmlHandler& handler, XmlOptions options = {});
// Is an ODF package's content.xml encrypted (encryption data in its manifest
// entry)? False when there is no manifest.
bool OdfContentEncrypted(ZipPackage& package);

// ParsePart in steps: each Step feeds one inflated piece of the part to the
// handler, so a caller can stop between pieces and hold only what they gave.
class XmlPartReader {
 public:
  XmlPartReader(ZipPackage& package, std::string_view part, XmlHandler& handler, XmlOptions options = {});
  ~XmlPartReader();
  XmlPartReader(const XmlPartReader&) = delete;
  XmlPartReader& operator=(const XmlPartReader&) = delete;
  // True while there is more to read; then Result() says how it ended.
  bool Step();
  XmlResult Result() const { return result_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  ZipPackage& package_;
  XmlResult result_;
  bool done_ = false;
};

// Namespace URIs compared by their distinctive tail, so the transitional and
// strict OOXML forms both match.
bool NsIs(std::string_view ns, std::string_view tail);

// A non-negative attribute number of up to nine digits; anything else (a sign,
// a fraction, a longer number that could overflow) gives `fallback`.
long AttributeNumber(std::string_view value, long fallback);
