#include "docx_filter.h"

#include <string>
#include <vector>

#include "filters/core/registry.h"
#include "filters/zipxml/block_builder.h"
#include "filters/zipxml/list_numbers.h"
#include "filters/zipxml/opc.h"
#include "filters/zipxml/sniff.h"
#include "filters/zipxml/xml_reader.h"
#include "platform/core/text.h"

namespace {
// Nested complex fields we track; deeper ones count without state.
constexpr size_t kMaxFieldNesting = 64;
// Header and footer parts we read.
constexpr size_t kMaxHeaderParts = 256;

bool IsW(std::string_view ns) {
  return NsIs(ns, "/wordprocessingml/2006/main") || NsIs(ns, "/ooxml/wordprocessingml/main");
}

std::string_view WAttr(const XmlElement& e, std::string_view local) {
  std::string_view v = e.attributes.Get("/wordprocessingml/2006/main", local);
  if (v.empty()) v = e.attributes.Get("/ooxml/wordprocessingml/main", local);
  return v;
}

std::string_view RelId(const XmlElement& e) { return e.attributes.Get("/relationships", "id"); }

bool IsOff(std::string_view value) { return value == "0" || value == "false" || value == "off"; }
bool IsOn(std::string_view value) { return value == "1" || value == "true" || value == "on"; }

// Foot- and endnote marks: numbered in the order of their references, the
// footnotes 1, 2, 3 and the endnotes i, ii, iii (the default formats).
class NoteMarks {
 public:
  std::u16string Assign(bool endnote, long id) {
    auto& map = endnote ? endnotes_ : footnotes_;
    for (const auto& [known, number] : map)
      if (known == id) return Format(endnote, number);
    if (map.size() < kMaxNotes) map.emplace_back(id, long(map.size() + 1));
    return Format(endnote, long(map.size()));
  }
  std::u16string Mark(bool endnote, long id) const {
    for (const auto& [known, number] : endnote ? endnotes_ : footnotes_)
      if (known == id) return Format(endnote, number);
    return {};
  }

 private:
  static constexpr size_t kMaxNotes = 100000;
  static std::u16string Format(bool endnote, long number) {
    return Utf8ToUtf16(FormatListNumber(number, endnote ? NumberStyle::LowerRoman : NumberStyle::Decimal));
  }
  std::vector<std::pair<long, long>> footnotes_, endnotes_;
};

long NoteId(const XmlElement& e) {
  const std::string_view v = WAttr(e, "id");
  long id = 0;
  bool negative = false;
  for (size_t i = 0; i < v.size() && i < 12; ++i) {
    if (i == 0 && v[i] == '-') negative = true;
    else if (v[i] >= '0' && v[i] <= '9') id = id * 10 + (v[i] - '0');
    else break;
  }
  return negative ? -id : id;
}

class DocumentReader final : public XmlHandler {
 public:
  DocumentReader(BlockBuilder& out, NoteMarks* notes, std::vector<std::string>* headers,
                 std::vector<std::string>* footers)
      : out_(out), notes_(notes), headers_(headers), footers_(footers) {}

  XmlAction Start(const XmlElement& e) override {
    if (!sawRoot_) {
      sawRoot_ = true;
      // The main part must be a word-processing document, not a presentation.
      if (headers_ && (!IsW(e.ns) || (e.local != "document" && e.local != "glossaryDocument"))) {
        wrongRoot = true;
        return XmlAction::Stop;
      }
    }
    if (!IsW(e.ns)) {
      tags_.push_back(Tag::Other);
      return XmlAction::Enter;
    }
    const std::string_view n = e.local;
    const Tag parent = tags_.empty() ? Tag::Other : tags_.back();
    Tag tag = Tag::Other;
    if (n == "p") {
      out_.BeginParagraph();
      tag = Tag::P;
    } else if (n == "r") {
      runHidden_ = false;
      tag = Tag::R;
    } else if (n == "t") {
      tag = Tag::T;
    } else if (n == "rPr") {
      tag = parent == Tag::R ? Tag::RunProps : Tag::Other;
    } else if (n == "vanish" || n == "specVanish") {
      if (parent == Tag::RunProps && !IsOff(WAttr(e, "val"))) runHidden_ = true;
      return XmlAction::Skip;
    } else if (n == "tr") {
      out_.BeginRow();
      tag = Tag::Row;
    } else if (n == "tc") {
      out_.BeginCell();
      tag = Tag::Cell;
    } else if (n == "del" || n == "moveFrom" || n == "delText" || n == "instrText" || n == "delInstrText" ||
               n == "rt" || n == "commentReference") {
      // Deleted text as accepted, field instructions, phonetic guides.
      return XmlAction::Skip;
    } else if (n == "footnote" || n == "endnote") {
      const std::string_view type = WAttr(e, "type");
      if (type == "separator" || type == "continuationSeparator" || type == "continuationNotice")
        return XmlAction::Skip;
      currentNote_ = NoteId(e);
    } else if (n == "headerReference" || n == "footerReference") {
      auto* list = n == "headerReference" ? headers_ : footers_;
      const std::string id(RelId(e));
      if (list && !id.empty() && list->size() < kMaxHeaderParts) {
        bool seen = false;
        for (const auto& known : *list) seen = seen || known == id;
        if (!seen) list->push_back(id);
      }
      return XmlAction::Skip;
    } else if (n == "fldChar") {
      const std::string_view type = WAttr(e, "fldCharType");
      if (type == "begin") {
        if (fields_.size() < kMaxFieldNesting) fields_.push_back(false);
        else ++fieldOverflow_;
      } else if (type == "separate") {
        if (fieldOverflow_ == 0 && !fields_.empty()) fields_.back() = true;
      } else if (type == "end") {
        if (fieldOverflow_ > 0) --fieldOverflow_;
        else if (!fields_.empty()) fields_.pop_back();
      }
      return XmlAction::Skip;
    } else if (parent == Tag::R && (n == "tab" || n == "ptab" || n == "br" || n == "cr" || n == "noBreakHyphen" ||
                                    n == "sym" || n == "footnoteRef" || n == "endnoteRef")) {
      if (!Visible()) return XmlAction::Skip;
      if (n == "tab" || n == "ptab") out_.Text(u'\t');
      else if (n == "br" || n == "cr") out_.Text(u'\n');
      else if (n == "noBreakHyphen") out_.Text(u'-');
      else if (n == "sym") Symbol(WAttr(e, "char"));
      else if (notes_ && currentNote_ >= 0) out_.Text(notes_->Mark(n == "endnoteRef", currentNote_));
      return XmlAction::Skip;
    } else if (n == "footnoteReference" || n == "endnoteReference") {
      // The note's mark where it is anchored, as the reader sees it.
      if (notes_ && Visible() && !IsOn(WAttr(e, "customMarkFollows")))
        out_.Text(notes_->Assign(n == "endnoteReference", NoteId(e)));
      return XmlAction::Skip;
    }
    tags_.push_back(tag);
    return XmlAction::Enter;
  }

  void End(std::string_view ns, std::string_view local) override {
    const Tag tag = tags_.empty() ? Tag::Other : tags_.back();
    if (!tags_.empty()) tags_.pop_back();
    switch (tag) {
      case Tag::P: out_.EndParagraph(); break;
      case Tag::Row: out_.EndRow(); break;
      case Tag::Cell: out_.EndCell(); break;
      case Tag::R: runHidden_ = false; break;
      default: break;
    }
  }

  void Text(std::string_view utf8) override {
    if (!tags_.empty() && tags_.back() == Tag::T && Visible()) out_.TextUtf8(utf8);
  }

  bool wrongRoot = false;  // the main part is no word-processing document

 private:
  enum class Tag : unsigned char { Other, P, R, T, RunProps, Row, Cell };

  // Not hidden, and not in the instruction part of a field.
  bool Visible() const {
    if (runHidden_ || fieldOverflow_ > 0) return false;
    for (bool inResult : fields_)
      if (!inResult) return false;
    return true;
  }

  void Symbol(std::string_view hex) {
    char32_t cp = 0;
    if (hex.empty() || hex.size() > 6) return;
    for (char c : hex) {
      int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (v < 0) return;
      cp = cp * 16 + char32_t(v);
    }
    if (cp == 0) return;
    std::u16string text;
    AppendUtf16(text, cp);
    out_.Text(text);
  }

  BlockBuilder& out_;
  bool sawRoot_ = false;
  NoteMarks* notes_;
  long currentNote_ = -1;
  std::vector<std::string>* headers_;
  std::vector<std::string>* footers_;
  std::vector<Tag> tags_;
  std::vector<bool> fields_;  // per open field: past its separator
  size_t fieldOverflow_ = 0;
  bool runHidden_ = false;
};

// Reads one part into the sink; on damage keeps what was read.
HRESULT ReadPart(ZipPackage& package, std::string_view part, ChunkSink& sink, NoteMarks& notes,
                 std::vector<std::string>* headers, std::vector<std::string>* footers) {
  BlockBuilder out(sink);
  DocumentReader reader(out, &notes, headers, footers);
  const XmlResult result = ParsePart(package, part, reader, {.markupCompatibility = true});
  out.Flush();
  if (reader.wrongRoot) return FILTER_E_UNKNOWNFORMAT;
  return XmlResultCode(result);
}

std::string MainPartName(ZipPackage& package) {
  Relationships rels;
  if (ReadRelationships(package, "", rels).ok())
    if (const Relationship* main = rels.FirstOfType("officeDocument"); main && package.Has(main->target))
      return main->target;
  // No usable package relationship: the content types name the main part.
  ContentTypes types;
  if (ReadContentTypes(package, types).ok())
    for (const auto& [name, type] : types.overrides)
      if ((type.find("wordprocessingml.document.main") != std::string::npos ||
           type.find("wordprocessingml.template.main") != std::string::npos ||
           type.find("ms-word.document.macroEnabled.main") != std::string::npos ||
           type.find("ms-word.template.macroEnabledTemplate.main") != std::string::npos) &&
          package.Has(name))
        return name;
  return {};
}

class DocxFilter final : public ChunkFilter {
 protected:
  HRESULT Parse(const std::u16string& path, ChunkSink& sink) override {
    std::string bytes;
    if (const HRESULT hr = ReadDocumentFile(path, bytes); FAILED(hr)) return hr;
    return ExtractDocx(bytes, sink);
  }
};

FilterBase* CreateDocxFilter() { return new DocxFilter(); }
QM_REGISTER_FILTER(u"docx", CreateDocxFilter);
}  // namespace

HRESULT ExtractDocx(std::string_view bytes, ChunkSink& sink) {
  ZipPackage package;
  if (const HRESULT hr = OpenDocumentPackage(bytes, package); FAILED(hr)) return hr;
  const std::string main = MainPartName(package);
  if (main.empty()) return FILTER_E_UNKNOWNFORMAT;

  std::vector<std::string> headerIds, footerIds;
  NoteMarks notes;
  if (const HRESULT hr = ReadPart(package, main, sink, notes, &headerIds, &footerIds); FAILED(hr)) return hr;

  // A part that the relationships name but the package lacks is passed over,
  // as word processors do; a damaged one ends the text there.
  Relationships rels;
  if (const XmlResult r = ReadRelationships(package, main, rels); !r.ok()) return XmlResultCode(r);
  std::vector<std::string> parts;
  for (const char* type : {"footnotes", "endnotes"})
    if (const Relationship* rel = rels.FirstOfType(type)) parts.push_back(rel->target);
  for (const auto* ids : {&headerIds, &footerIds})
    for (const auto& id : *ids)
      if (const Relationship* rel = rels.ById(id); rel && !rel->external) parts.push_back(rel->target);
  for (const auto& part : parts) {
    if (part == main || !package.Has(part)) continue;
    if (const HRESULT hr = ReadPart(package, part, sink, notes, nullptr, nullptr); FAILED(hr)) return hr;
    if (sink.Full()) return E_OUTOFMEMORY;
  }
  return S_OK;
}
