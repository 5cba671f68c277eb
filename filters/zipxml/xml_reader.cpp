/*
 * Wraps expat so that package filters receive elements with the namespace URI and local name split
 * apart. Parser drives the handler from expat's callbacks: it hides mc:AlternateContent wrappers,
 * follows only the first branch, skips subtrees the handler declines, limits nesting and stops on
 * any DOCTYPE or entity declaration. ParseXml feeds a whole buffer in one call, while
 * XmlPartReader feeds the inflated pieces of one ZIP part and keeps that part open until the parse
 * ends. OdfContentEncrypted uses this path to scan an ODF manifest.
 */
#include "xml_reader.h"

#include <cstring>
#include <vector>

#include "filters/core/lazy_libraries.h"

namespace {
// Expat in namespace mode joins the URI and the local name with this character, and SplitName cuts
// the name at its first one.
constexpr char kNsSeparator = ' ';
constexpr std::string_view kMarkupCompatibilityNs = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// A name with no separator has no namespace: ns is empty and the whole name is local. Both views
// point into expat's string and are valid only during the callback.
void SplitName(const char* name, std::string_view& ns, std::string_view& local) {
  const std::string_view full(name);
  const size_t space = full.find(kNsSeparator);
  if (space == std::string_view::npos) {
    ns = {};
    local = full;
  } else {
    ns = full.substr(0, space);
    local = full.substr(space + 1);
  }
}

class Parser {
 public:
  // When expat cannot be loaded the status is ParserMissing. When only ParserCreateNS fails,
  // parser_ stays null and the first Feed reports Malformed.
  Parser(XmlHandler& handler, XmlOptions options) : handler_(handler), options_(options), expat_(Expat()) {
    if (!expat_) {
      status_ = XmlStatus::ParserMissing;
      return;
    }
    parser_ = expat_->ParserCreateNS(nullptr, kNsSeparator);
    if (!parser_) return;
    expat_->SetUserData(parser_, this);
    expat_->SetElementHandler(parser_, &Parser::OnStart, &Parser::OnEnd);
    expat_->SetCharacterDataHandler(parser_, &Parser::OnText);
    expat_->SetStartDoctypeDeclHandler(parser_, &Parser::OnDoctype);
    expat_->SetEntityDeclHandler(parser_, &Parser::OnEntityDecl);
    expat_->SetExternalEntityRefHandler(parser_, &Parser::OnExternalEntity);
    // An external entity reference fails in any case, because OnExternalEntity returns an error.
    expat_->SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    // Belt and braces: a DOCTYPE is refused anyway, but keep the guard tight.
    expat_->SetAmplificationLimit(parser_, 20.0f);
    expat_->SetAmplificationThreshold(parser_, 1024 * 1024);
  }
  ~Parser() {
    if (parser_) expat_->ParserFree(parser_);
  }

  // False once the parse has ended (error or stop).
  bool Feed(std::string_view piece, bool final) {
    if (status_ != XmlStatus::Ok) return false;
    if (!parser_) {
      status_ = XmlStatus::Malformed;
      return false;
    }
    // XML_Parse takes an int length; our pieces are small, but be safe.
    while (piece.size() > (1u << 30)) {
      if (!Feed(piece.substr(0, 1u << 30), false)) return false;
      piece.remove_prefix(1u << 30);
    }
    if (expat_->Parse(parser_, piece.data(), int(piece.size()), final) == XML_STATUS_ERROR) {
      // A Stop from a callback also makes Parse return an error, so a status that is already set
      // is kept rather than replaced by Malformed.
      if (status_ == XmlStatus::Ok) status_ = XmlStatus::Malformed;
      return false;
    }
    return status_ == XmlStatus::Ok;
  }
  XmlStatus status() const { return status_; }

 private:
  // open_ holds one entry per element still open. Only kPassed entries, whose Start returned
  // Enter, get a handler End call. The mc wrapper and its chosen branch are kTransparent.
  enum Kind : unsigned char { kPassed, kTransparent };
  // depth is open_.size() just after AlternateContent was pushed. A Choice or Fallback counts as a
  // branch only when it is a direct child, which is when open_.size() still equals depth.
  struct AlternateFrame {
    size_t depth;  // the open-element count inside mc:AlternateContent
    bool branchTaken;
  };

  // The first failure's status is kept. The stop is not resumable, so expat delivers no further
  // callbacks.
  void Stop(XmlStatus status) {
    if (status_ == XmlStatus::Ok) status_ = status;
    expat_->StopParser(parser_, XML_FALSE);
  }

  void Start(const char* name, const char** attributes) {
    if (status_ != XmlStatus::Ok) return;
    // skipDepth_ counts the open elements of the skipped subtree, the skipped element included.
    // Its own End brings the count back to zero without reaching the handler.
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return;
    }
    // Only elements on open_ count toward the bound; those inside skipped subtrees do not.
    if (open_.size() >= size_t(kMaxXmlDepth)) {
      Stop(XmlStatus::TooDeep);
      return;
    }
    XmlElement element{{}, {}, XmlAttributes(attributes)};
    SplitName(name, element.ns, element.local);
    if (options_.markupCompatibility && element.ns == kMarkupCompatibilityNs) {
      if (element.local == "AlternateContent") {
        open_.push_back(kTransparent);
        alternates_.push_back({open_.size(), false});
        return;
      }
      if ((element.local == "Choice" || element.local == "Fallback") && !alternates_.empty() &&
          alternates_.back().depth == open_.size()) {
        // In AlternateContent > Choice, Fallback, the Choice is entered transparently and its
        // children reach the handler. The Fallback is skipped whole.
        if (alternates_.back().branchTaken) {
          skipDepth_ = 1;
        } else {
          alternates_.back().branchTaken = true;
          open_.push_back(kTransparent);
        }
        return;
      }
    }
    switch (handler_.Start(element)) {
      case XmlAction::Enter: open_.push_back(kPassed); break;
      case XmlAction::Skip: skipDepth_ = 1; break;
      case XmlAction::Stop: Stop(XmlStatus::Stopped); break;
    }
  }

  void End(const char* name) {
    if (status_ != XmlStatus::Ok) return;
    if (skipDepth_ > 0) {
      --skipDepth_;
      return;
    }
    if (open_.empty()) return;
    const Kind kind = Kind(open_.back());
    // The frame is popped only when the element closing is the AlternateContent itself. A closing
    // branch leaves open_ one deeper than the frame's depth.
    if (!alternates_.empty() && alternates_.back().depth == open_.size()) alternates_.pop_back();
    open_.pop_back();
    if (kind == kPassed) {
      std::string_view ns, local;
      SplitName(name, ns, local);
      handler_.End(ns, local);
    }
  }

  static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Parser*>(self)->Start(name, attributes);
  }
  static void XMLCALL OnEnd(void* self, const XML_Char* name) { static_cast<Parser*>(self)->End(name); }
  static void XMLCALL OnText(void* self, const XML_Char* text, int length) {
    Parser* p = static_cast<Parser*>(self);
    // Text inside a skipped subtree, or after the parse ended, is dropped.
    if (p->status_ != XmlStatus::Ok || p->skipDepth_ > 0 || length <= 0) return;
    p->handler_.Text(std::string_view(text, size_t(length)));
  }
  static void XMLCALL OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Parser*>(self)->Stop(XmlStatus::Doctype);
  }
  static void XMLCALL OnEntityDecl(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Parser*>(self)->Stop(XmlStatus::Doctype);
  }
  static int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                      const XML_Char*) {
    return XML_STATUS_ERROR;
  }

  XmlHandler& handler_;
  XmlOptions options_;
  const ExpatApi* expat_;
  XML_Parser parser_ = nullptr;
  XmlStatus status_ = XmlStatus::Ok;
  std::vector<unsigned char> open_;
  std::vector<AlternateFrame> alternates_;
  size_t skipDepth_ = 0;
};
}  // namespace

std::string_view XmlAttributes::Get(std::string_view ns, std::string_view local) const {
  if (!attributes_) return {};
  // The attribute array alternates name and value and ends with a null name.
  for (const char** a = attributes_; a[0] && a[1]; a += 2) {
    std::string_view attrNs, attrLocal;
    SplitName(a[0], attrNs, attrLocal);
    // An empty ns matches only unqualified attributes. A non-empty one also matches any URI ending
    // with it, as with ":manifest:1.0" below.
    if (attrLocal == local && (attrNs == ns || (!ns.empty() && NsIs(attrNs, ns)))) return a[1];
  }
  return {};
}

bool XmlAttributes::Has(std::string_view ns, std::string_view local) const {
  if (!attributes_) return false;
  for (const char** a = attributes_; a[0] && a[1]; a += 2) {
    std::string_view attrNs, attrLocal;
    SplitName(a[0], attrNs, attrLocal);
    if (attrLocal == local && (attrNs == ns || (!ns.empty() && NsIs(attrNs, ns)))) return true;
  }
  return false;
}

bool NsIs(std::string_view ns, std::string_view tail) {
  // Plain suffix comparison, so an empty tail matches every URI.
  return ns.size() >= tail.size() && ns.substr(ns.size() - tail.size()) == tail;
}

long AttributeNumber(std::string_view value, long fallback) {
  long n = 0;
  // Nine digits give at most 999,999,999, which fits a 32-bit long. "042" gives 42, while "-1", ""
  // and "1234567890" give fallback.
  if (value.empty() || value.size() > 9) return fallback;
  for (char c : value) {
    if (c < '0' || c > '9') return fallback;
    n = n * 10 + (c - '0');
  }
  return n;
}

HRESULT XmlResultCode(const XmlResult& result) {
  switch (result.status) {
    case XmlStatus::Ok: return S_OK;
    case XmlStatus::PackageError: return PackageStatusCode(result.package);
    case XmlStatus::ParserMissing: return E_MODULE_NOT_FOUND;
    default: return E_FAIL;
  }
}

XmlResult ParseXml(std::string_view bytes, XmlHandler& handler, XmlOptions options) {
  Parser parser(handler, options);
  parser.Feed(bytes, true);
  // No package is involved here, so the package status is always Ok.
  return {parser.status(), PackageStatus::Ok};
}

struct XmlPartReader::State {
  State(XmlHandler& handler, XmlOptions options) : parser(handler, options) {}
  Parser parser;
};

XmlPartReader::XmlPartReader(ZipPackage& package, std::string_view part, XmlHandler& handler, XmlOptions options)
    : state_(std::make_unique<State>(handler, options)), package_(package) {
  // On failure the reader starts done, so Step returns false at once and the destructor leaves the
  // package alone.
  if (const PackageStatus status = package_.BeginPart(part); status != PackageStatus::Ok) {
    result_ = {XmlStatus::PackageError, status};
    done_ = true;
  }
}

XmlPartReader::~XmlPartReader() {
  // Closes a part that was still open when the caller stopped calling Step.
  if (!done_) package_.EndPart();
}

bool XmlPartReader::Step() {
  if (done_) return false;
  std::string_view piece;
  const PackageStatus status = package_.NextPiece(piece);
  if (status != PackageStatus::Ok) {
    result_ = {XmlStatus::PackageError, status};
    done_ = true;
    return false;
  }
  // An empty piece means the part ended and NextPiece has already closed it. The final empty Feed
  // then lets expat report elements left unclosed.
  if (piece.empty()) {
    state_->parser.Feed({}, true);
  } else if (state_->parser.Feed(piece, false)) {
    return true;
  } else {
    // The part is still open here because the parser stopped or failed first, so it must be
    // closed.
    package_.EndPart();  // the parse ended before the part did
  }
  result_ = {state_->parser.status(), PackageStatus::Ok};
  done_ = true;
  return false;
}

XmlResult ParsePart(ZipPackage& package, std::string_view part, XmlHandler& handler, XmlOptions options) {
  XmlPartReader reader(package, part, handler, options);
  // Runs Step until the part or the parse ends.
  while (reader.Step()) {
  }
  return reader.Result();
}

namespace {
// Tracks whether the current file-entry names content.xml, with or without a leading '/'. An
// encryption-data element inside that entry sets encrypted and stops the parse. Element names are
// matched by local name only.
class ManifestReader final : public XmlHandler {
 public:
  XmlAction Start(const XmlElement& e) override {
    if (e.local == "file-entry") {
      const std::string_view path = e.attributes.Get(":manifest:1.0", "full-path");
      inContentEntry_ = path == "content.xml" || path == "/content.xml";
    } else if (e.local == "encryption-data" && inContentEntry_) {
      encrypted = true;
      return XmlAction::Stop;
    }
    return XmlAction::Enter;
  }
  void End(std::string_view, std::string_view local) override {
    if (local == "file-entry") inContentEntry_ = false;
  }
  bool encrypted = false;

 private:
  bool inContentEntry_ = false;
};
}  // namespace

bool OdfContentEncrypted(ZipPackage& package) {
  if (!package.Has("META-INF/manifest.xml")) return false;
  ManifestReader manifest;
  // The parse result is ignored, because a Stop after finding encryption is expected. Only the
  // flag matters.
  ParsePart(package, "META-INF/manifest.xml", manifest);
  return manifest.encrypted;
}
