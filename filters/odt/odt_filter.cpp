#include "odt_filter.h"

#include <string>
#include <vector>

#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/zipxml/block_builder.h"
#include "filters/zipxml/sniff.h"
#include "filters/zipxml/xml_reader.h"
#include "platform/core/text.h"

namespace {
// Spaces one text:s may stand for.
constexpr unsigned kMaxSpaceRun = 1024;

bool IsOffice(std::string_view ns) { return NsIs(ns, ":office:1.0"); }
bool IsText(std::string_view ns) { return NsIs(ns, ":text:1.0"); }
bool IsTable(std::string_view ns) { return NsIs(ns, ":table:1.0"); }
bool IsDraw(std::string_view ns) { return NsIs(ns, ":drawing:1.0"); }
bool IsSvg(std::string_view ns) { return NsIs(ns, ":svg-compatible:1.0"); }

class ContentReader final : public XmlHandler {
 public:
  ContentReader(ChunkSink& sink, ChunkSink& notes) : body_(sink), notes_(notes) {}

  XmlAction Start(const XmlElement& e) override {
    const std::string_view n = e.local;
    Tag tag = Tag::Other;
    if (IsText(e.ns)) {
      if (n == "p" || n == "h") {
        Out().BeginParagraph();
        atParagraphStart_ = true;
        ++paragraphDepth_;
        tag = Tag::Paragraph;
      } else if (n == "s") {
        unsigned count = 1;
        const std::string_view c = e.attributes.Get(":text:1.0", "c");
        if (!c.empty()) {
          count = 0;
          for (char ch : c) {
            if (ch < '0' || ch > '9') break;
            count = count * 10 + unsigned(ch - '0');
            if (count > kMaxSpaceRun) break;
          }
          if (count > kMaxSpaceRun) count = kMaxSpaceRun;
        }
        if (paragraphDepth_ > 0) Out().Text(std::u16string(count, u' '));
        return XmlAction::Skip;
      } else if (n == "tab") {
        if (paragraphDepth_ > 0) Out().Text(u'\t');
        return XmlAction::Skip;
      } else if (n == "line-break") {
        if (paragraphDepth_ > 0) Out().Text(u'\n');
        collapseSpace_ = true;
        return XmlAction::Skip;
      } else if (n == "tracked-changes" || n == "sequence-decls" || n == "variable-decls" ||
                 n == "user-field-decls" || n == "dde-connection-decls" ||
                 (n.size() > 7 && n.substr(n.size() - 7) == "-source")) {
        // Deleted text of tracked changes, declarations, index templates.
        return XmlAction::Skip;
      } else if (n == "note-body") {
        ++noteDepth_;
        tag = Tag::NoteBody;
      }
    } else if (IsOffice(e.ns)) {
      if (n == "annotation" || n == "annotation-end" || n == "scripts" || n == "font-face-decls" ||
          n == "automatic-styles" || n == "forms" || n == "event-listeners" || n == "binary-data")
        return XmlAction::Skip;
    } else if (IsTable(e.ns)) {
      if (n == "table-row") {
        Out().BeginRow();
        tag = Tag::Row;
      } else if (n == "table-cell" || n == "covered-table-cell") {
        Out().BeginCell();
        tag = Tag::Cell;
      } else if (n == "table-columns" || n == "table-column" || n == "table-header-columns" ||
                 n == "tracked-changes") {
        return XmlAction::Skip;
      }
    } else if (IsDraw(e.ns)) {
      if (n == "object" || n == "object-ole" || n == "applet" || n == "plugin") return XmlAction::Skip;
    } else if (IsSvg(e.ns)) {
      if (n == "title" || n == "desc") return XmlAction::Skip;
    }
    tags_.push_back(tag);
    return XmlAction::Enter;
  }

  void End(std::string_view, std::string_view) override {
    const Tag tag = tags_.empty() ? Tag::Other : tags_.back();
    if (!tags_.empty()) tags_.pop_back();
    switch (tag) {
      case Tag::Paragraph:
        Out().EndParagraph();
        if (paragraphDepth_ > 0) --paragraphDepth_;
        break;
      case Tag::Row: Out().EndRow(); break;
      case Tag::Cell: Out().EndCell(); break;
      case Tag::NoteBody:
        notes_.Flush();
        if (noteDepth_ > 0) --noteDepth_;
        break;
      default: break;
    }
  }

  // ODF collapses white space in paragraph text: runs of space, tab, CR and
  // LF are one space, and none is kept at the start of a paragraph.
  void Text(std::string_view utf8) override {
    if (paragraphDepth_ == 0) return;
    std::string collapsed;
    collapsed.reserve(utf8.size());
    for (char c : utf8) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (!collapseSpace_ && !atParagraphStart_) collapsed.push_back(' ');
        collapseSpace_ = true;
      } else {
        collapsed.push_back(c);
        collapseSpace_ = false;
        atParagraphStart_ = false;
      }
    }
    Out().TextUtf8(collapsed);
  }

  void Flush() {
    body_.Flush();
    notes_.Flush();
  }

 private:
  enum class Tag : unsigned char { Other, Paragraph, Row, Cell, NoteBody };
  BlockBuilder& Out() { return noteDepth_ > 0 ? notes_ : body_; }

  BlockBuilder body_;
  BlockBuilder notes_;
  std::vector<Tag> tags_;
  size_t paragraphDepth_ = 0;
  size_t noteDepth_ = 0;
  bool collapseSpace_ = false;
  bool atParagraphStart_ = true;
};

// Is content.xml encrypted (manifest:encryption-data in its file entry)?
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

FilterBase* CreateOdtFilter() { return new WholeFileFilter<ExtractOdt, kMaxDocumentBytes>(); }
QM_REGISTER_FILTER(u"odt", CreateOdtFilter);
}  // namespace

HRESULT ExtractOdt(std::string_view bytes, ChunkSink& sink) {
  ZipPackage package;
  if (const HRESULT hr = OpenDocumentPackage(bytes, package); FAILED(hr)) return hr;
  if (package.Has("META-INF/manifest.xml")) {
    ManifestReader manifest;
    ParsePart(package, "META-INF/manifest.xml", manifest);
    if (manifest.encrypted) return FILTER_E_PASSWORD;
  }
  if (!package.Has("content.xml")) return FILTER_E_UNKNOWNFORMAT;
  ChunkSink notes;
  XmlResult result;
  {
    ContentReader reader(sink, notes);
    result = ParsePart(package, "content.xml", reader);
    reader.Flush();
  }
  for (auto& entry : notes.Entries()) sink.Chunk(entry.breakType, entry.text);
  if (notes.Full()) return E_OUTOFMEMORY;
  return XmlResultCode(result);
}
