#include "odt_filter.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "filters/core/list_numbers.h"

#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/embedded/embedded_documents.h"
#include "filters/zipxml/block_builder.h"
#include "filters/zipxml/odf_white_space.h"
#include "filters/zipxml/package_metadata.h"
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
bool IsStyle(std::string_view ns) { return NsIs(ns, ":style:1.0"); }

// List styles we keep from one document.
constexpr size_t kMaxListStyles = 4096;
// Nested lists we follow; deeper ones count at the deepest level.
constexpr size_t kMaxListNesting = 64;
// Lists kept for continue-list references.
constexpr size_t kMaxLists = 100000;

// How one level of a list style labels its items.
struct ListLevelStyle {
  NumberStyle style = NumberStyle::None;
  std::u16string prefix, suffix;
  std::u16string bullet;
  long start = 1;
  int displayLevels = 1;
};
using ListStyle = std::array<ListLevelStyle, kMaxListLevels>;

// Paragraph styles kept for their page breaks.
constexpr size_t kMaxParagraphStyles = 16384;
// Parent styles followed for an inherited page break.
constexpr int kMaxParentChain = 32;

// List styles (text:list-style) from styles.xml and from content.xml's
// automatic styles, the master pages that paragraph styles ask for, and the
// paragraph styles that begin a page.
struct ListStyles {
  struct ParagraphStyle {
    std::string parent;
    bool newPage = false;  // breaks the page before (or starts a master page)
    bool breakAfter = false;
  };
  std::map<std::string, ListStyle, std::less<>> lists;
  std::unordered_set<std::string> masterPages;
  std::map<std::string, ParagraphStyle, std::less<>> paragraphs;

  // Whether a paragraph of style `name` breaks the page before or after it.
  void PageBreaks(std::string_view name, bool& before, bool& after) const {
    before = after = false;
    for (int depth = 0; depth < kMaxParentChain && !name.empty(); ++depth) {
      const auto found = paragraphs.find(name);
      if (found == paragraphs.end()) return;
      before = before || found->second.newPage;
      after = after || found->second.breakAfter;
      name = found->second.parent;
    }
  }
};

// Master pages a document may name.
constexpr size_t kMaxMasterPages = 256;
// Header and footer text held until the body and notes are out (code units).
constexpr size_t kMaxHeldHeaderChars = size_t(16) * 1024 * 1024;

// List styles and the master pages paragraph styles ask for. Read from
// content.xml first, whose automatic styles win over styles.xml's of the
// same name.
class ListStylesReader final : public XmlHandler {
 public:
  explicit ListStylesReader(ListStyles& out, bool keepKnown = false) : out_(out), keepKnown_(keepKnown) {}
  XmlAction Start(const XmlElement& e) override {
    const std::string_view n = e.local;
    if (IsOffice(e.ns) && (n == "body" || n == "master-styles")) return XmlAction::Stop;
    if (IsText(e.ns) && n == "list-style") {
      current_ = nullptr;
      if (out_.lists.size() >= kMaxListStyles) return XmlAction::Skip;
      const std::string_view name = e.attributes.Get(":style:1.0", "name");
      if (keepKnown_ && out_.lists.contains(name)) return XmlAction::Skip;
      current_ = &out_.lists[std::string(name)];
    } else if (IsText(e.ns) && current_ &&
               (n == "list-level-style-number" || n == "list-level-style-bullet" || n == "list-level-style-image")) {
      const long level = AttributeNumber(e.attributes.Get(":text:1.0", "level"), 0);
      if (level < 1 || level > kMaxListLevels) return XmlAction::Skip;
      ListLevelStyle& def = (*current_)[size_t(level - 1)];
      def = ListLevelStyle();
      if (n == "list-level-style-number") {
        def.style = NumberStyleFromOdf(e.attributes.Get(":style:1.0", "num-format"));
        def.prefix = Utf8ToUtf16(e.attributes.Get(":style:1.0", "num-prefix"));
        def.suffix = Utf8ToUtf16(e.attributes.Get(":style:1.0", "num-suffix"));
        def.start = std::max(1L, AttributeNumber(e.attributes.Get(":text:1.0", "start-value"), 1));
        def.displayLevels = int(std::clamp(AttributeNumber(e.attributes.Get(":text:1.0", "display-levels"), 1), 1L, level));
      } else if (n == "list-level-style-bullet") {
        def.style = NumberStyle::Bullet;
        def.bullet = Utf8ToUtf16(e.attributes.Get(":text:1.0", "bullet-char"));
        if (def.bullet.empty() || def.bullet.size() > 2) def.bullet = u"\u2022";
        // A bullet from a symbol font's private-use range shows as a bullet.
        if (def.bullet[0] >= 0xE000 && def.bullet[0] <= 0xF8FF) def.bullet = u"\u2022";
      } else {
        def.style = NumberStyle::Bullet;
        def.bullet = u"\u2022";
      }
      return XmlAction::Skip;
    } else if (IsStyle(e.ns) && n == "style") {
      const std::string_view master = e.attributes.Get(":style:1.0", "master-page-name");
      if (!master.empty() && out_.masterPages.size() < kMaxMasterPages) out_.masterPages.emplace(master);
      paragraph_ = nullptr;
      if (e.attributes.Get(":style:1.0", "family") != "paragraph") return XmlAction::Skip;
      const std::string_view name = e.attributes.Get(":style:1.0", "name");
      if (out_.paragraphs.size() >= kMaxParagraphStyles || (keepKnown_ && out_.paragraphs.contains(name)))
        return XmlAction::Skip;
      paragraph_ = &out_.paragraphs[std::string(name)];
      paragraph_->parent = e.attributes.Get(":style:1.0", "parent-style-name");
      paragraph_->newPage = !master.empty();
      return XmlAction::Enter;
    } else if (IsStyle(e.ns) && n == "paragraph-properties" && paragraph_) {
      if (e.attributes.Get(":xsl-fo-compatible:1.0", "break-before") == "page") paragraph_->newPage = true;
      if (e.attributes.Get(":xsl-fo-compatible:1.0", "break-after") == "page") paragraph_->breakAfter = true;
      return XmlAction::Skip;
    } else if (paragraph_) {
      return XmlAction::Skip;
    }
    return XmlAction::Enter;
  }
  void End(std::string_view, std::string_view local) override {
    if (local == "list-style") current_ = nullptr;
    if (local == "style") paragraph_ = nullptr;
  }

 private:
  ListStyles& out_;
  bool keepKnown_;
  ListStyle* current_ = nullptr;
  ListStyles::ParagraphStyle* paragraph_ = nullptr;
};

// Which text of content.xml one pass gives: the body, or the note bodies
// (which come after it, from a second pass, rather than being held).
enum class Story { Body, Notes };

// Whether a reader counts the pages of what it reads: the document body
// does, a header does not.
enum class Pages { Count, None };

// Bytes of an image's title or description kept.
constexpr size_t kMaxImageTextBytes = 4096;

class ContentReader final : public XmlHandler {
 public:
  ContentReader(ChunkSink& sink, const ListStyles& listStyles, Story emit, Pages pages = Pages::None)
      : body_(sink, emit == Story::Body ? BlockBuilder::Mode::Emit : BlockBuilder::Mode::Discard),
        notes_(sink, emit == Story::Notes ? BlockBuilder::Mode::Emit : BlockBuilder::Mode::Discard),
        listStyles_(listStyles) {
    if (pages == Pages::Count) body_.BeginPages();
  }

  bool sawNotes = false;  // a note body was met

  XmlAction Start(const XmlElement& e) override {
    const std::string_view n = e.local;
    Tag tag = Tag::Other;
    if (IsText(e.ns)) {
      if (n == "p" || n == "h") {
        if (paragraphDepth_ == 0 && noteDepth_ == 0) {
          bool breakBefore = false;
          listStyles_.PageBreaks(e.attributes.Get(":text:1.0", "style-name"), breakBefore, breakAfter_);
          // The first paragraph names the first page's master: no break.
          if (breakBefore && bodyParagraphs_ > 0) body_.PageBreak();
          ++bodyParagraphs_;
        }
        Out().BeginParagraph();
        space_.StartParagraph();
        ++paragraphDepth_;
        tag = Tag::Paragraph;
        if (n == "h") {
          const long level = AttributeNumber(e.attributes.Get(":text:1.0", "outline-level"), 1);
          Out().ParagraphBlock(stream::BlockKind::Heading, int32_t(std::clamp(level, 1L, long(kMaxHeadingLevel))));
        } else if (pendingItem_ && !lists_.empty()) {
          std::u16string_view shown = pendingLabel_;
          while (!shown.empty() && shown.back() == u' ') shown.remove_suffix(1);
          Out().ParagraphBlock(stream::BlockKind::ListItem, int32_t(lists_.size()), Utf16ToUtf8(shown));
        }
        pendingItem_ = false;
        if (!pendingLabel_.empty()) {
          Out().Layout(pendingLabel_);
          pendingLabel_.clear();
        }
      } else if (n == "a") {
        const std::string_view href = e.attributes.Get("http://www.w3.org/1999/xlink", "href");
        if (!href.empty() && paragraphDepth_ > 0) {
          Out().BeginLink(href);
          tag = Tag::Link;
        }
      } else if (n == "note-citation") {
        citation_.clear();
        tag = Tag::Citation;
      } else if (n == "note") {
        endnote_ = e.attributes.Get(":text:1.0", "note-class") == "endnote";
      } else if (n == "list") {
        BeginList(e);
        tag = Tag::List;
      } else if (n == "list-item" || n == "list-header") {
        pendingLabel_.clear();
        pendingItem_ = n == "list-item";
        if (n == "list-item") pendingLabel_ = CountItem(e);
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
        space_.AfterLineBreak();
        return XmlAction::Skip;
      } else if (n == "tracked-changes" || n == "sequence-decls" || n == "variable-decls" ||
                 n == "user-field-decls" || n == "dde-connection-decls" ||
                 (n.size() > 7 && n.substr(n.size() - 7) == "-source")) {
        // Deleted text of tracked changes, declarations, index templates.
        return XmlAction::Skip;
      } else if (n == "note-body") {
        ++noteDepth_;
        sawNotes = true;
        tag = Tag::NoteBody;
        if (noteDepth_ == 1) notes_.BeginSection(NoteKind(), Utf16ToUtf8(citation_));
      } else if (n == "soft-page-break") {
        return XmlAction::Skip;
      }
    } else if (IsOffice(e.ns)) {
      if (n == "annotation" || n == "annotation-end" || n == "scripts" || n == "font-face-decls" ||
          n == "automatic-styles" || n == "forms" || n == "event-listeners" || n == "binary-data")
        return XmlAction::Skip;
    } else if (IsTable(e.ns)) {
      if (n == "table") {
        Out().BeginTable();
        tag = Tag::Table;
      } else if (n == "table-row") {
        Out().BeginRow();
        tag = Tag::Row;
      } else if (n == "table-cell" || n == "covered-table-cell") {
        Out().BeginCell(n == "table-cell" ? BlockBuilder::CellKind::Own : BlockBuilder::CellKind::Covered);
        if (n == "table-cell") {
          const long columns = AttributeNumber(e.attributes.Get(":table:1.0", "number-columns-spanned"), 1);
          const long rows = AttributeNumber(e.attributes.Get(":table:1.0", "number-rows-spanned"), 1);
          if (columns > 1 || rows > 1)
            Out().CellSpan(int32_t(std::clamp(columns, 1L, kMaxSpan)), int32_t(std::clamp(rows, 1L, kMaxSpan)));
        }
        tag = Tag::Cell;
      } else if (n == "table-columns" || n == "table-column" || n == "table-header-columns" ||
                 n == "tracked-changes") {
        return XmlAction::Skip;
      }
    } else if (IsDraw(e.ns)) {
      if (n == "object" || n == "object-ole" || n == "applet" || n == "plugin") return XmlAction::Skip;
      if (n == "frame") {
        frames_.push_back({.name = std::string(e.attributes.Get(":drawing:1.0", "name"))});
        tag = Tag::Frame;
      } else if (n == "image" && !frames_.empty()) {
        frames_.back().image = true;
      }
    } else if (IsSvg(e.ns)) {
      if (n != "title" && n != "desc") return XmlAction::Enter;
      // A frame's title and description are its picture's alternative text.
      if (frames_.empty() || tags_.empty() || tags_.back() != Tag::Frame) return XmlAction::Skip;
      tag = n == "title" ? Tag::ImageTitle : Tag::ImageDescription;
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
        if (breakAfter_ && paragraphDepth_ == 0 && noteDepth_ == 0) body_.PageBreak();
        breakAfter_ = false;
        break;
      case Tag::Row: Out().EndRow(); break;
      case Tag::Cell: Out().EndCell(); break;
      case Tag::Table: Out().EndTable(); break;
      case Tag::Link: Out().EndLink(); break;
      case Tag::Frame: {
        const ImageFrame& frame = frames_.back();
        if (frame.image) Out().Image(frame.description.empty() ? frame.title : frame.description, frame.name);
        frames_.pop_back();
        break;
      }
      case Tag::NoteBody:
        if (noteDepth_ == 1) notes_.EndSection(NoteKind());
        notes_.Flush();
        if (noteDepth_ > 0) --noteDepth_;
        break;
      case Tag::List:
        if (!lists_.empty()) lists_.pop_back();
        pendingLabel_.clear();
        break;
      default: break;
    }
  }

  void Text(std::string_view utf8) override {
    if (!tags_.empty()) {
      const Tag tag = tags_.back();
      if (tag == Tag::ImageTitle || tag == Tag::ImageDescription) {
        std::string& text = tag == Tag::ImageTitle ? frames_.back().title : frames_.back().description;
        if (text.size() + utf8.size() <= kMaxImageTextBytes) text.append(utf8);
        return;
      }
      if (tag == Tag::Citation && citation_.size() + utf8.size() <= kMaxImageTextBytes)
        citation_ += Utf8ToUtf16(utf8);
    }
    if (paragraphDepth_ == 0) return;
    Out().TextUtf8(space_.Collapse(utf8));
  }

  void Flush() {
    body_.EndPages();
    body_.Flush();
    notes_.Flush();
  }

 private:
  enum class Tag : unsigned char {
    Other, Paragraph, Row, Cell, NoteBody, List, Table, Link, Frame, ImageTitle, ImageDescription, Citation
  };
  // Deepest heading level said.
  static constexpr long kMaxHeadingLevel = 10;
  // Widest span believed.
  static constexpr long kMaxSpan = 1024;

  struct ImageFrame {
    std::string name;
    std::string title{}, description{};
    bool image = false;
  };

  stream::SectionKind NoteKind() const { return endnote_ ? stream::SectionKind::Endnote : stream::SectionKind::Footnote; }
  BlockBuilder& Out() { return noteDepth_ > 0 ? notes_ : body_; }

  // An open text:list: its style and the counters it numbers with (shared by
  // the lists nested in it, and by a later list that continues it).
  struct OpenList {
    const ListStyle* style = nullptr;
    size_t counters = 0;  // index into counters_
  };

  void BeginList(const XmlElement& e) {
    OpenList list;
    const std::string_view styleName = e.attributes.Get(":text:1.0", "style-name");
    if (auto found = listStyles_.lists.find(styleName); found != listStyles_.lists.end()) list.style = &found->second;
    else if (!lists_.empty()) list.style = lists_.back().style;
    if (!lists_.empty()) {
      list.counters = lists_.back().counters;
    } else {
      const std::string_view continueList = e.attributes.Get(":text:1.0", "continue-list");
      const auto named = listIds_.find(continueList);
      if (!continueList.empty() && named != listIds_.end()) {
        list.counters = named->second;
      } else if (const auto last = lastListOfStyle_.find(styleName);
                 e.attributes.Get(":text:1.0", "continue-numbering") == "true" && last != lastListOfStyle_.end()) {
        // Continues the last list of the same style, as office suites read it.
        list.counters = last->second;
      } else if (counters_.size() < kMaxLists) {
        counters_.emplace_back();
        list.counters = counters_.size() - 1;
      } else {
        list.counters = counters_.size() - 1;  // past the bound lists share the last counters
      }
      if (lastListOfStyle_.size() < kMaxLists) lastListOfStyle_[std::string(styleName)] = list.counters;
      const std::string_view id = e.attributes.Get("/XML/1998/namespace", "id");
      if (!id.empty() && listIds_.size() < kMaxLists) listIds_[std::string(id)] = list.counters;
    }
    if (lists_.size() < kMaxListNesting) lists_.push_back(list);
    else lists_.push_back(lists_.back());
  }

  // Counts a list item and returns the label its first paragraph shows.
  std::u16string CountItem(const XmlElement& e) {
    if (lists_.empty() || counters_.empty()) return {};
    const OpenList& list = lists_.back();
    const int level = int(std::min(lists_.size(), size_t(kMaxListLevels))) - 1;
    ListCounters& counters = counters_[list.counters];
    auto start = [&](int l) { return list.style ? (*list.style)[size_t(l)].start : 1L; };
    const long startValue = AttributeNumber(e.attributes.Get(":text:1.0", "start-value"), 0);
    if (startValue > 0) counters.SetNext(level, startValue);
    counters.Count(level, start, [](int l) { return l - 1; });
    if (!list.style) return {};
    const ListLevelStyle& def = (*list.style)[size_t(level)];
    if (def.style == NumberStyle::Bullet) return def.bullet + u" ";
    if (def.style == NumberStyle::None && def.prefix.empty() && def.suffix.empty()) return {};
    std::u16string label = def.prefix;
    for (int l = level - def.displayLevels + 1; l <= level; ++l) {
      const ListLevelStyle& shown = (*list.style)[size_t(l)];
      if (l < level) {
        if (shown.style == NumberStyle::None || shown.style == NumberStyle::Bullet) continue;
      }
      const long n = counters.At(l) == 0 ? shown.start : counters.At(l);
      label += Utf8ToUtf16(FormatListNumber(n, shown.style));
      if (l < level) label += u'.';
    }
    label += def.suffix;
    return label.empty() ? label : label + u" ";
  }

  BlockBuilder body_;
  BlockBuilder notes_;
  const ListStyles& listStyles_;
  std::vector<OpenList> lists_;
  std::vector<ListCounters> counters_;
  std::map<std::string, size_t, std::less<>> listIds_;
  std::map<std::string, size_t, std::less<>> lastListOfStyle_;
  std::u16string pendingLabel_;  // the label of the list item whose paragraph comes next
  bool pendingItem_ = false;     // a list item's first paragraph comes next
  bool breakAfter_ = false;      // the open paragraph ends its page
  size_t bodyParagraphs_ = 0;
  std::u16string citation_;      // the mark of the note being read
  bool endnote_ = false;
  std::vector<ImageFrame> frames_;
  std::vector<Tag> tags_;
  size_t paragraphDepth_ = 0;
  size_t noteDepth_ = 0;
  OdfWhiteSpace space_;
};

// Headers and footers of the master pages a document uses (the default one,
// "Standard", and those its paragraph styles name), from styles.xml. Each
// header or footer is read as body text into its own sink; a left, first or
// right variant that repeats one already read is kept once.
class MasterPagesReader final : public XmlHandler {
 public:
  MasterPagesReader(const ListStyles& styles, ChunkSink& headers, ChunkSink& footers)
      : styles_(styles), headers_(headers), footers_(footers) {}

  XmlAction Start(const XmlElement& e) override {
    if (reader_) {
      ++depth_;
      return Forward(reader_->Start(e));
    }
    const std::string_view n = e.local;
    if (IsOffice(e.ns))
      return n == "font-face-decls" || n == "styles" || n == "automatic-styles" || n == "scripts"
                 ? XmlAction::Skip
                 : XmlAction::Enter;
    if (IsStyle(e.ns) && n == "master-page") {
      const std::string_view name = e.attributes.Get(":style:1.0", "name");
      const bool used = name == "Standard" || styles_.masterPages.contains(std::string(name));
      return used ? XmlAction::Enter : XmlAction::Skip;
    }
    if (IsStyle(e.ns) && (n.starts_with("header") || n.starts_with("footer"))) {
      if (e.attributes.Get(":style:1.0", "display") == "false") return XmlAction::Skip;
      isHeader_ = n.starts_with("header");
      part_ = ChunkSink();
      reader_ = std::make_unique<ContentReader>(part_, styles_, Story::Body);
      depth_ = 0;
      return XmlAction::Enter;
    }
    if (IsStyle(e.ns)) return XmlAction::Enter;
    return XmlAction::Skip;
  }

  void End(std::string_view ns, std::string_view local) override {
    if (!reader_) return;
    if (depth_ > 0) {
      --depth_;
      reader_->End(ns, local);
      return;
    }
    reader_->Flush();
    reader_.reset();
    Keep(isHeader_ ? headers_ : footers_, isHeader_ ? seenHeaders_ : seenFooters_);
  }

  void Text(std::string_view utf8) override {
    if (reader_) reader_->Text(utf8);
  }

 private:
  // An element the inner reader skips is not entered, so its End never comes.
  XmlAction Forward(XmlAction action) {
    if (action != XmlAction::Enter) --depth_;
    return action;
  }

  void Keep(ChunkSink& out, std::unordered_set<std::u16string>& seen) {
    // Empty paragraphs are the padding of headers, not their text. A long
    // paragraph came in pieces: they join again.
    std::u16string text;
    for (const auto& entry : part_.Entries()) {
      if (entry.text.empty()) continue;
      if (entry.breakType != CHUNK_NO_BREAK && !text.empty()) text += u'\n';
      text += entry.text;
    }
    if (text.empty() || held_ + text.size() > kMaxHeldHeaderChars) {
      overflow = overflow || !text.empty();
      return;
    }
    if (seen.size() >= kMaxMasterPages * 3 || !seen.insert(text).second) return;
    held_ += text.size();
    const stream::SectionKind kind = isHeader_ ? stream::SectionKind::Header : stream::SectionKind::Footer;
    out.BeginSection(kind);
    for (auto& entry : part_.Entries()) {
      if (!entry.text.empty()) {
        const CHUNK_BREAKTYPE breakType = entry.breakType == CHUNK_NO_BREAK ? CHUNK_NO_BREAK : CHUNK_EOP;
        AppendEntry(out, std::move(entry), breakType);
      } else {
        for (ChunkSink::Marker& marker : entry.markers) out.Event(std::move(marker.event));
      }
    }
    out.EndSection(kind);
  }

  const ListStyles& styles_;
  ChunkSink& headers_;
  ChunkSink& footers_;
  ChunkSink part_;
  std::unique_ptr<ContentReader> reader_;
  size_t depth_ = 0;
  bool isHeader_ = false;
  std::unordered_set<std::u16string> seenHeaders_, seenFooters_;
  size_t held_ = 0;

 public:
  bool overflow = false;  // header text past kMaxHeldHeaderChars was dropped
};

// styles.xml in one pass: its list styles and the master pages its styles
// ask for, then, in office:master-styles, the headers and footers of the
// master pages in use.
class StylesPartReader final : public XmlHandler {
 public:
  StylesPartReader(ListStyles& styles, ChunkSink& headers, ChunkSink& footers)
      : lists_(styles, /*keepKnown=*/true), masters_(styles, headers, footers) {}

  XmlAction Start(const XmlElement& e) override {
    if (depth_ > 0) {
      const XmlAction action = masters_.Start(e);
      if (action == XmlAction::Enter) ++depth_;
      return action;
    }
    if (IsOffice(e.ns) && e.local == "master-styles") {
      depth_ = 1;
      return XmlAction::Enter;
    }
    return lists_.Start(e) == XmlAction::Skip ? XmlAction::Skip : XmlAction::Enter;
  }
  void End(std::string_view ns, std::string_view local) override {
    if (depth_ > 1) masters_.End(ns, local);
    if (depth_ > 0) --depth_;
    else lists_.End(ns, local);
  }
  void Text(std::string_view utf8) override {
    if (depth_ > 0) masters_.Text(utf8);
  }
  bool Overflow() const { return masters_.overflow; }

 private:
  ListStylesReader lists_;
  MasterPagesReader masters_;
  size_t depth_ = 0;  // inside office:master-styles
};

// Reads an ODT in steps: the styles first, then the body a piece of
// content.xml at a time, then (from a second pass over content.xml) the
// note bodies, then the headers and footers that styles.xml gave.
class OdtReader {
 public:
  // `bytes` must outlive the reader.
  HRESULT Start(std::string_view bytes, ChunkSink& sink) {
    if (const HRESULT hr = OpenDocumentPackage(bytes, package_); FAILED(hr)) return hr;
    if (OdfContentEncrypted(package_)) return FILTER_E_PASSWORD;
    if (!package_.Has("content.xml")) return FILTER_E_UNKNOWNFORMAT;
    EmitOdfMetadata(package_, sink);
    // Styles: damage in them costs the labels and the headers, not the text.
    ListStylesReader contentStyles(listStyles_);
    ParsePart(package_, "content.xml", contentStyles);
    if (package_.Has("styles.xml")) {
      StylesPartReader styles(listStyles_, headers_, footers_);
      ParsePart(package_, "styles.xml", styles);
      headersOverflow_ = styles.Overflow();
    }
    return S_OK;
  }

  // Reads on until the sink holds `heldChars` code units: S_OK while there
  // is more, then S_FALSE or the failure (the text before it kept).
  HRESULT Continue(ChunkSink& sink, size_t heldChars) {
    while (stage_ != Stage::Done) {
      if (stage_ == Stage::Headers) {
        for (ChunkSink* part : {&headers_, &footers_}) {
          ChunkSink::Entry entry;
          while (part->Take(entry)) {
            const CHUNK_BREAKTYPE breakType = entry.breakType;
            AppendEntry(sink, std::move(entry), breakType);
          }
        }
        stage_ = Stage::Done;
        if (sink.Full()) return E_OUTOFMEMORY;
        if (FAILED(bodyCode_)) return bodyCode_;
        // Embedded documents last, after the host's own text.
        EmitOdfEmbeddedDocuments(package_, sink);
        if (sink.Full()) return E_OUTOFMEMORY;
        return headersOverflow_ ? E_OUTOFMEMORY : S_FALSE;
      }
      if (!xml_) {
        reader_ = std::make_unique<ContentReader>(sink, listStyles_, stage_ == Stage::Body ? Story::Body : Story::Notes,
                                                  stage_ == Stage::Body ? Pages::Count : Pages::None);
        xml_ = std::make_unique<XmlPartReader>(package_, "content.xml", *reader_);
      }
      while (xml_->Step()) {
        if (sink.Full()) return Done(E_OUTOFMEMORY);
        if (sink.HeldChars() >= heldChars) return S_OK;
      }
      reader_->Flush();
      const XmlResult result = xml_->Result();
      const bool notes = reader_->sawNotes;
      xml_.reset();
      reader_.reset();
      if (sink.Full()) return Done(E_OUTOFMEMORY);
      if (stage_ == Stage::Body) {
        // Damage in the body: its notes up to the damage, then the headers,
        // as one pass that held them gave them.
        bodyCode_ = XmlResultCode(result);
        stage_ = notes ? Stage::Notes : Stage::Headers;
      } else {
        stage_ = Stage::Headers;
      }
    }
    return S_FALSE;
  }

 private:
  enum class Stage { Body, Notes, Headers, Done };
  HRESULT Done(HRESULT hr) {
    stage_ = Stage::Done;
    return hr;
  }

  // Declared first: the part reader holds the package's open part.
  ZipPackage package_;
  ListStyles listStyles_;
  ChunkSink headers_, footers_;
  bool headersOverflow_ = false;
  Stage stage_ = Stage::Body;
  HRESULT bodyCode_ = S_OK;
  std::unique_ptr<ContentReader> reader_;
  std::unique_ptr<XmlPartReader> xml_;
};

}  // namespace

FilterBase* CreateOdtFilter() { return new SteppedFilter<OdtReader, kMaxDocumentBytes>(); }
QM_REGISTER_FILTER(u"odt", CreateOdtFilter);

HRESULT ExtractOdt(std::string_view bytes, ChunkSink& sink) { return ExtractWithReader<OdtReader>(bytes, sink); }
