/*
 * Pulls the text of an OpenDocument presentation out of its zip package into a ChunkSink.
 * ExtractOdp runs three readers in a fixed order: ListStylesReader gathers list numbering from
 * styles.xml and then content.xml, MasterReader gathers each master page's own text from
 * styles.xml, and SlidesReader streams content.xml. Both page readers hand paragraph, list and
 * table elements to a ShapeText and count the elements they entered, so that each End matches a
 * Start. SlidesReader writes each slide as a section, followed by its footer, number, notes,
 * comments and, the first time a master is used, that master's text.
 */
#include "filters/odp/odp_filter.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "filters/core/filter_input.h"
#include "filters/core/list_numbers.h"
#include "filters/core/registry.h"
#include "filters/embedded/embedded_documents.h"
#include "filters/zipxml/block_builder.h"
#include "filters/zipxml/odf_limits.h"
#include "filters/zipxml/package_metadata.h"
#include "filters/zipxml/odf_white_space.h"
#include "filters/zipxml/sniff.h"
#include "filters/zipxml/xml_reader.h"
#include "platform/core/text.h"

namespace {

// Footer, header and date declarations kept from one document.
constexpr size_t kMaxDeclarations = 10000;
// Drawing-page styles told apart (which slides show their number).
constexpr size_t kMaxPageStyles = 10000;
// Slides read from one presentation.
constexpr size_t kMaxSlides = 100000;
// Columns or rows one table cell may say it spans.
constexpr long kMaxCellSpan = 1024;

bool IsOffice(std::string_view ns) { return NsIs(ns, ":office:1.0"); }
bool IsText(std::string_view ns) { return NsIs(ns, ":text:1.0"); }
bool IsTable(std::string_view ns) { return NsIs(ns, ":table:1.0"); }
bool IsDraw(std::string_view ns) { return NsIs(ns, ":drawing:1.0"); }
bool IsStyle(std::string_view ns) { return NsIs(ns, ":style:1.0"); }
bool IsPresentation(std::string_view ns) { return NsIs(ns, ":presentation:1.0"); }
bool IsSvg(std::string_view ns) { return NsIs(ns, ":svg-compatible:1.0"); }

// Passed as the namespace to attributes.Get, in the same way as the ":style:1.0" literals.
constexpr std::string_view kPresentationNs = ":presentation:1.0";

// How one level of a list style numbers its items (bullets show no text).
struct ListLevel {
  NumberStyle style = NumberStyle::None;
  std::u16string prefix, suffix;
  // Never below 1 once read from a level definition; a missing or smaller start-value becomes 1.
  long start = 1;
};
using ListStyle = std::array<ListLevel, kMaxListLevels>;
using ListStyles = std::map<std::string, ListStyle, std::less<>>;

// text:list-style definitions from styles.xml and content.xml's automatic
// styles.
class ListStylesReader final : public XmlHandler {
 public:
  explicit ListStylesReader(ListStyles& out) : out_(out) {}
  XmlAction Start(const XmlElement& e) override {
    const std::string_view n = e.local;
    // List styles sit in the style sections ahead of these elements, so parsing stops there rather
    // than walking the whole body or the masters.
    if (IsOffice(e.ns) && (n == "body" || n == "master-styles")) return XmlAction::Stop;
    if (IsText(e.ns) && n == "list-style") {
      // Cleared first so that, when this style is refused at the cap, its levels cannot land in
      // the previous style.
      current_ = nullptr;
      if (out_.size() >= kMaxListStyles) return XmlAction::Skip;
      // A repeated name reuses the same map entry, so a level defined again overwrites the earlier
      // one; content.xml is read after styles.xml, so its automatic styles win on a shared name.
      current_ = &out_[std::string(e.attributes.Get(":style:1.0", "name"))];
    } else if (IsText(e.ns) && current_ && n == "list-level-style-number") {
      // Levels are 1-based and a missing level reads as 0, which fails the range test;
      // text:level="3" fills index 2.
      const long level = AttributeNumber(e.attributes.Get(":text:1.0", "level"), 0);
      if (level < 1 || level > kMaxListLevels) return XmlAction::Skip;
      ListLevel& def = (*current_)[size_t(level - 1)];
      def.style = NumberStyleFromOdf(e.attributes.Get(":style:1.0", "num-format"));
      def.prefix = Utf8ToUtf16(e.attributes.Get(":style:1.0", "num-prefix"));
      def.suffix = Utf8ToUtf16(e.attributes.Get(":style:1.0", "num-suffix"));
      def.start = std::max(1L, AttributeNumber(e.attributes.Get(":text:1.0", "start-value"), 1));
      return XmlAction::Skip;
    } else if (IsStyle(e.ns) && n == "style") {
      // Paragraph and other style definitions hold no list-level definitions, so they are not
      // descended into.
      return XmlAction::Skip;
    }
    return XmlAction::Enter;
  }
  void End(std::string_view, std::string_view local) override {
    // Matched by local name only; ending the style stops later levels from attaching to it.
    if (local == "list-style") current_ = nullptr;
  }

 private:
  ListStyles& out_;
  // Points into out_; std::map keeps element addresses fixed when other entries are inserted, so
  // the pointer stays valid.
  ListStyle* current_ = nullptr;
};

// The text of paragraphs inside shapes: text:p and text:h with spans, spaces,
// tabs and line breaks, lists and tables; ODF collapses runs of white space.
// Fields that a slide fills in (footer, date, page number on a master) are
// resolved by the caller through `Field`.
class ShapeText {
 public:
  ShapeText(ChunkSink& sink, const ListStyles& listStyles) : out_(sink), listStyles_(listStyles) {}
  BlockBuilder& Out() { return out_; }

  // Sets whether to enter the element; an element entered is closed by End.
  // Returns true when the element was one of the text structure's.
  bool Start(const XmlElement& e, XmlAction& action) {
    const std::string_view n = e.local;
    // Each element left at Enter pushes exactly one tag, and each element set to Skip pushes none,
    // so a caller that calls End once per entered element keeps tags_ in step.
    action = XmlAction::Enter;
    if (IsText(e.ns)) {
      if (n == "p" || n == "h") {
        out_.BeginParagraph();
        // A depth rather than a flag, because a paragraph can hold a frame whose text box holds
        // paragraphs of its own.
        ++paragraphDepth_;
        space_.StartParagraph();
        Push(Tag::Paragraph);
        // The current item's label goes before its first paragraph only; it is cleared so the
        // item's later paragraphs show none.
        if (!label_.empty()) {
          out_.Text(label_);
          label_.clear();
        }
        return true;
      }
      if (n == "list") {
        BeginList(e);
        Push(Tag::List);
        return true;
      }
      if (n == "list-item" || n == "list-header") {
        // A list-header is never counted and gets no label, and clearing here keeps an unused
        // label from a previous item out of this one.
        label_.clear();
        if (n == "list-item") label_ = CountItem(e);
        Push(Tag::Other);
        return true;
      }
      if (n == "s") {
        // c defaults to one space and is capped at kMaxSpaceRun, so c="3" writes three spaces.
        const long count = std::min<long>(AttributeNumber(e.attributes.Get(":text:1.0", "c"), 1), kMaxSpaceRun);
        // Spaces, tabs and breaks outside any paragraph are dropped, as character data is in Text.
        if (paragraphDepth_ > 0) out_.Text(std::u16string(size_t(count), u' '));
        action = XmlAction::Skip;
        return true;
      }
      if (n == "tab") {
        if (paragraphDepth_ > 0) out_.Text(u'\t');
        action = XmlAction::Skip;
        return true;
      }
      if (n == "line-break") {
        if (paragraphDepth_ > 0) out_.Text(u'\n');
        // Tells the white-space collapser that a line break was the last thing written.
        space_.AfterLineBreak();
        action = XmlAction::Skip;
        return true;
      }
      // Tracked changes and field declarations hold text that is not part of the visible paragraph
      // flow.
      if (n == "tracked-changes" || n == "sequence-decls" || n == "variable-decls" || n == "user-field-decls") {
        action = XmlAction::Skip;
        return true;
      }
    } else if (IsTable(e.ns)) {
      if (n == "table") {
        out_.BeginTable();
        Push(Tag::Table);
        return true;
      }
      if (n == "table-row") {
        out_.BeginRow();
        Push(Tag::Row);
        return true;
      }
      if (n == "table-cell" || n == "covered-table-cell") {
        // Covered cells still open a cell, of kind Covered, so the row keeps its column positions.
        out_.BeginCell(n == "table-cell" ? BlockBuilder::CellKind::Own : BlockBuilder::CellKind::Covered);
        const long columns = AttributeNumber(e.attributes.Get(":table:1.0", "number-columns-spanned"), 1);
        const long rows = AttributeNumber(e.attributes.Get(":table:1.0", "number-rows-spanned"), 1);
        // A span is recorded only on an own cell spanning more than one; each count is clamped to
        // 1..kMaxCellSpan, so 5000 becomes 1024 and 0 becomes 1.
        if (n == "table-cell" && (columns > 1 || rows > 1))
          out_.CellSpan(int32_t(std::clamp(columns, 1L, kMaxCellSpan)), int32_t(std::clamp(rows, 1L, kMaxCellSpan)));
        Push(Tag::Cell);
        return true;
      }
      if (n == "table-columns" || n == "table-column") {
        action = XmlAction::Skip;
        return true;
      }
    } else if (IsSvg(e.ns) && (n == "title" || n == "desc")) {
      // Alternative text of a shape, not shown on the slide.
      action = XmlAction::Skip;
      return true;
    }
    // Unrecognised elements are still entered and still push a tag, so their End pops one entry.
    Push(Tag::Other);
    return false;
  }

  void End() {
    // An End with no open tag acts as Other and changes nothing.
    const Tag tag = tags_.empty() ? Tag::Other : tags_.back();
    if (!tags_.empty()) tags_.pop_back();
    switch (tag) {
      case Tag::Paragraph:
        out_.EndParagraph();
        if (paragraphDepth_ > 0) --paragraphDepth_;
        break;
      case Tag::Table: out_.EndTable(); break;
      case Tag::Row: out_.EndRow(); break;
      case Tag::Cell: out_.EndCell(); break;
      case Tag::List:
        if (!lists_.empty()) lists_.pop_back();
        // Clearing here keeps the label of a last item that had no paragraph from appearing in the
        // first paragraph after the list.
        label_.clear();
        break;
      default: break;
    }
  }

  void Text(std::string_view utf8) {
    // Character data between structural elements, such as between cells, is not paragraph text and
    // is dropped.
    if (paragraphDepth_ == 0) return;
    out_.TextUtf8(space_.Collapse(utf8));
  }

  // Text a field stands for, placed as paragraph text.
  void Insert(std::u16string_view text) {
    if (paragraphDepth_ == 0 || text.empty()) return;
    out_.Text(text);
    // Tells the collapser that text was written, so its state reflects the inserted field.
    space_.AfterText();
  }

  void Flush() { out_.Flush(); }

 private:
  enum class Tag : unsigned char { Other, Paragraph, Table, Row, Cell, List };
  void Push(Tag tag) { tags_.push_back(tag); }

  // A list nested in another shares its counters; an outermost list counts
  // afresh, as each text box of a slide numbers its own outline.
  struct OpenList {
    // style is null when neither this list nor any enclosing list names a known style; counters
    // indexes counters_.
    const ListStyle* style = nullptr;
    size_t counters = 0;
  };
  void BeginList(const XmlElement& e) {
    // A list with an unknown or absent style-name inherits its parent's style.
    OpenList list;
    const auto found = listStyles_.find(e.attributes.Get(":text:1.0", "style-name"));
    if (found != listStyles_.end()) list.style = &found->second;
    else if (!lists_.empty()) list.style = lists_.back().style;
    if (!lists_.empty()) {
      list.counters = lists_.back().counters;
    } else {
      // Only an outermost list resets the counters, so each text box numbers afresh while nested
      // lists continue their parent's counting.
      counters_.assign(1, ListCounters());
      list.counters = 0;
    }
    // Past kMaxListNesting the last entry is repeated, so the push on Start still matches the pop
    // on End.
    if (lists_.size() < kMaxListNesting) lists_.push_back(list);
    else lists_.push_back(lists_.back());
  }

  // Counts a list item and returns the label its first paragraph shows.
  std::u16string CountItem(const XmlElement& e) {
    // Items outside any list get no label and are not counted.
    if (lists_.empty() || counters_.empty()) return {};
    const OpenList& list = lists_.back();
    // The level is the nesting depth less one, capped at the last level; an item three lists deep
    // counts at level 2.
    const int level = int(std::min(lists_.size(), size_t(kMaxListLevels))) - 1;
    ListCounters& counters = counters_[list.counters];
    const long startValue = AttributeNumber(e.attributes.Get(":text:1.0", "start-value"), 0);
    // A start-value on the item sets the number it receives.
    if (startValue > 0) counters.SetNext(level, startValue);
    auto start = [&](int l) { return list.style ? (*list.style)[size_t(l)].start : 1L; };
    // Counting happens even without a style, so numbering stays continuous if a later level has a
    // style.
    const long number = counters.Count(level, start, [](int l) { return l - 1; });
    if (!list.style) return {};
    const ListLevel& def = (*list.style)[size_t(level)];
    if (def.style == NumberStyle::None || def.style == NumberStyle::Bullet) return {};
    // The label is prefix, number, suffix and a space: suffix "." with number 3 shown as "3" gives
    // "3. ".
    return def.prefix + Utf8ToUtf16(FormatListNumber(number, def.style)) + def.suffix + u" ";
  }

  BlockBuilder out_;
  const ListStyles& listStyles_;
  std::vector<OpenList> lists_;
  std::vector<ListCounters> counters_;
  std::u16string label_;
  std::vector<Tag> tags_;
  size_t paragraphDepth_ = 0;
  OdfWhiteSpace space_;
};

// Master pages (styles.xml): the text of each one outside its placeholders.
// Placeholders with presentation:placeholder="true" hold prompts; header,
// footer, date and number frames hold fields that each slide fills in, and
// are kept only for text typed into them. The notes master is left out.
class MasterReader final : public XmlHandler {
 public:
  explicit MasterReader(const ListStyles& listStyles) : listStyles_(listStyles) {}
  XmlAction Start(const XmlElement& e) override {
    if (!current_) {
      if (IsStyle(e.ns) && e.local == "master-page") {
        // Past kMaxMasterPages the master is skipped with its contents.
        if (masters.size() >= kMaxMasterPages) return XmlAction::Skip;
        currentName_ = std::string(e.attributes.Get(":style:1.0", "name"));
        // Each master gets its own sink, filled through a ShapeText made for it; depth_ 0 marks
        // the master-page element itself.
        current_ = &masters[currentName_];
        text_ = std::make_unique<ShapeText>(*current_, listStyles_);
        depth_ = 0;
        return XmlAction::Enter;
      }
      if (IsOffice(e.ns) && (e.local == "styles" || e.local == "automatic-styles" || e.local == "font-face-decls"))
        return XmlAction::Skip;
      return XmlAction::Enter;
    }
    // The notes master is left out.
    if (IsPresentation(e.ns) && e.local == "notes") return XmlAction::Skip;
    // The placeholder attribute is tested on every element inside a master, whatever its
    // namespace.
    if (e.attributes.Get(kPresentationNs, "placeholder") == "true") return XmlAction::Skip;
    // Fields stand for what each slide fills in.
    if (IsPresentation(e.ns) && (e.local == "footer" || e.local == "header" || e.local == "date-time"))
      return XmlAction::Skip;
    if (IsText(e.ns) && (e.local == "page-number" || e.local == "date" || e.local == "time" ||
                         e.local == "page-count")) {
      // Records which masters show the slide number; EndPage reads this set through SlidesReader.
      if (e.local == "page-number" && numbered.size() < kMaxMasterPages) numbered.insert(currentName_);
      return XmlAction::Skip;
    }
    if (IsDraw(e.ns) && (e.local == "object" || e.local == "object-ole")) return XmlAction::Skip;
    XmlAction action;
    text_->Start(e, action);
    // Only entered elements are counted, matching the End calls depth_ expects.
    if (action == XmlAction::Enter) ++depth_;
    return action;
  }

  void End(std::string_view, std::string_view) override {
    if (!current_) return;
    // The End at depth 0 is the master-page's own: pending text is flushed and the ShapeText
    // released before the next master.
    if (depth_ == 0) {
      text_->Flush();
      text_.reset();
      current_ = nullptr;
      return;
    }
    --depth_;
    text_->End();
  }

  void Text(std::string_view utf8) override {
    // Text outside a master finds no ShapeText and is dropped.
    if (text_) text_->Text(utf8);
  }

  std::map<std::string, ChunkSink, std::less<>> masters;
  // Masters with a page-number field: slides that show numbers show it there.
  std::set<std::string, std::less<>> numbered;

 private:
  const ListStyles& listStyles_;
  std::string currentName_;
  ChunkSink* current_ = nullptr;
  std::unique_ptr<ShapeText> text_;
  size_t depth_ = 0;
};

// content.xml: the slides, each with its notes and comments. Each slide is
// a section, its title frame's text a heading; notes and each comment are
// sections of their own.
class SlidesReader final : public XmlHandler {
 public:
  // Keeps references to the MasterReader's maps, so the MasterReader must outlive this reader, as
  // it does in ExtractOdp.
  SlidesReader(ChunkSink& sink, MasterReader& masters, const ListStyles& listStyles)
      : sink_(sink), masters_(masters.masters), numberedMasters_(masters.numbered), listStyles_(listStyles) {}

  XmlAction Start(const XmlElement& e) override {
    const std::string_view n = e.local;
    if (!sawRoot_) {
      sawRoot_ = true;
      // The first element must be office:document-content or office:document; anything else stops
      // parsing at once.
      if (!IsOffice(e.ns) || (n != "document-content" && n != "document")) return XmlAction::Stop;
    }
    if (!inPage_) {
      // draw:page is only read as a slide once office:presentation has been seen.
      if (IsOffice(e.ns) && n == "presentation") isPresentation = true;
      // Inside automatic-styles every element goes to PageStyle, which enters only drawing-page
      // style definitions.
      if (inAutomaticStyles_) return PageStyle(e);
      if (IsOffice(e.ns) && n == "automatic-styles") {
        inAutomaticStyles_ = true;
        return XmlAction::Enter;
      }
      if (IsOffice(e.ns) && (n == "scripts" || n == "font-face-decls" || n == "styles" ||
                             n == "master-styles" || n == "meta" || n == "settings"))
        return XmlAction::Skip;
      if (IsPresentation(e.ns) && (n == "footer-decl" || n == "header-decl" || n == "date-time-decl")) {
        // Keyed by kind and name, so a footer-decl named "ftr1" is stored as "footer-decl:ftr1";
        // its text is gathered raw, without collapsing.
        declaration_ = std::string(n) + ':' + std::string(e.attributes.Get(kPresentationNs, "name"));
        declarationText_.clear();
        inDeclaration_ = true;
        return XmlAction::Enter;
      }
      if (IsDraw(e.ns) && n == "page" && isPresentation) {
        // The slide is counted before the test, so reaching kMaxSlides or filling the sink stops
        // the parse.
        if (++slides_ > kMaxSlides || sink_.Full()) return XmlAction::Stop;
        BeginPage(e);
        return XmlAction::Enter;
      }
      return XmlAction::Enter;
    }
    // Inside a slide.
    ++depth_;
    if (IsPresentation(e.ns) && n == "notes" && part_ == Part::Slide) {
      part_ = Part::Notes;
      // partDepth_ remembers where notes or a comment began, so its End returns reading to the
      // slide.
      partDepth_ = depth_;
      return XmlAction::Enter;
    }
    if (IsOffice(e.ns) && n == "annotation" && part_ == Part::Slide) {
      part_ = Part::Comments;
      partDepth_ = depth_;
      commentsSink_.BeginSection(stream::SectionKind::Comment);
      return XmlAction::Enter;
    }
    // Only the first title frame open at a time becomes a heading; slide text gathered so far is
    // flushed first so it stays outside the heading.
    if (IsDraw(e.ns) && n == "frame" && part_ == Part::Slide && titleDepth_ == 0 &&
        e.attributes.Get(kPresentationNs, "class") == "title") {
      Text().Flush();
      sink_.BeginBlock(stream::BlockKind::Heading, 2);
      titleDepth_ = depth_;
    }
    if (part_ == Part::Comments && !IsText(e.ns)) {
      // The author and date of a comment are not its text.
      if (n == "creator" || n == "date" || n == "initials") return Skip();
    }
    if (IsOffice(e.ns) && (n == "forms" || n == "event-listeners")) return Skip();
    if (IsDraw(e.ns) && (n == "object" || n == "object-ole" || n == "applet" || n == "plugin" || n == "image"))
      return Skip();
    // The slide thumbnail on a notes page holds no text of the notes.
    if (part_ == Part::Notes && e.attributes.Get(kPresentationNs, "class") == "page") return Skip();
    if (IsText(e.ns) && n == "page-number") {
      // The field shows the number of the slide it is on, whatever number
      // was stored with it.
      Text().Insert(SlideNumber());
      return Skip();
    }
    if (IsPresentation(e.ns) && (n == "footer" || n == "header" || n == "date-time")) {
      // The slide's use-*-name picks the declaration; with use-footer-name="ftr1" a footer field
      // shows the text stored under "footer-decl:ftr1", and an empty name shows nothing.
      Text().Insert(Declaration(std::string(n) == "date-time" ? "date-time-decl" : std::string(n) + "-decl",
                                n == "footer" ? footerName_ : n == "header" ? headerName_ : dateName_));
      return Skip();
    }
    XmlAction action;
    Text().Start(e, action);
    if (action != XmlAction::Enter) --depth_;
    return action;
  }

  void End(std::string_view ns, std::string_view local) override {
    if (!inPage_) {
      if (inAutomaticStyles_ && local == "automatic-styles" && IsOffice(ns)) inAutomaticStyles_ = false;
      // The gathered declaration text is stored by the next End call, up to kMaxDeclarations
      // entries.
      if (inDeclaration_) {
        inDeclaration_ = false;
        if (declarations_.size() < kMaxDeclarations) declarations_[declaration_] = declarationText_;
      }
      return;
    }
    // The End at depth 0 belongs to the draw:page itself.
    if (depth_ == 0) {
      EndPage();
      return;
    }
    // The notes or annotation element was entered without ShapeText::Start, so no tag is popped
    // for it; its text is flushed and the comment section is closed instead.
    if (part_ != Part::Slide && depth_ == partDepth_) {
      Text().Flush();
      if (part_ == Part::Comments) commentsSink_.EndSection(stream::SectionKind::Comment);
      part_ = Part::Slide;
      --depth_;
      return;
    }
    Text().End();
    // The title's contents are flushed before EndBlock so they fall inside the heading block.
    if (depth_ == titleDepth_) {
      Text().Flush();
      sink_.EndBlock(stream::BlockKind::Heading);
      titleDepth_ = 0;
    }
    --depth_;
  }

  void Text(std::string_view utf8) override {
    if (inDeclaration_) declarationText_ += Utf8ToUtf16(utf8);
    else if (inPage_) Text().Text(utf8);
  }

  // Closes what is open, so the text read before damage is kept.
  void Finish() {
    // A parse that stops inside a slide still closes it, so its text so far is kept.
    if (inPage_) EndPage();
  }

  bool isPresentation = false;

 private:
  enum class Part { Slide, Notes, Comments };

  ShapeText& Text() {
    switch (part_) {
      case Part::Notes: return *notes_;
      case Part::Comments: return *comments_;
      case Part::Slide: break;
    }
    return *slide_;
  }

  XmlAction Skip() {
    --depth_;
    return XmlAction::Skip;
  }

  // Drawing-page styles: which of them show the slide number.
  XmlAction PageStyle(const XmlElement& e) {
    if (IsStyle(e.ns) && e.local == "style") {
      // Only drawing-page styles can switch on the slide number; other families are skipped whole.
      if (e.attributes.Get(":style:1.0", "family") != "drawing-page") return XmlAction::Skip;
      pageStyle_ = std::string(e.attributes.Get(":style:1.0", "name"));
      return XmlAction::Enter;
    }
    if (IsStyle(e.ns) && e.local == "drawing-page-properties" &&
        e.attributes.Get(kPresentationNs, "display-page-number") == "true" && numberedStyles_.size() < kMaxPageStyles)
      numberedStyles_.insert(pageStyle_);
    return XmlAction::Skip;
  }

  std::u16string SlideNumber() const { return Utf8ToUtf16(std::to_string(slides_)); }

  std::u16string Declaration(const std::string& kind, const std::string& name) const {
    if (name.empty()) return {};
    const auto found = declarations_.find(kind + ':' + name);
    return found == declarations_.end() ? std::u16string() : found->second;
  }

  void BeginPage(const XmlElement& e) {
    if (!firstPage_) {
      // Every slide after the first is preceded by a layout holding one empty end-of-paragraph
      // chunk, which separates it from the one before.
      sink_.BeginLayout();
      sink_.Chunk(CHUNK_EOP, {});
      sink_.EndLayout();
    }
    firstPage_ = false;
    sink_.BeginSection(stream::SectionKind::Slide, int64_t(slides_));
    titleDepth_ = 0;
    inPage_ = true;
    depth_ = 0;
    part_ = Part::Slide;
    master_ = e.attributes.Get(":drawing:1.0", "master-page-name");
    footerName_ = e.attributes.Get(kPresentationNs, "use-footer-name");
    headerName_ = e.attributes.Get(kPresentationNs, "use-header-name");
    dateName_ = e.attributes.Get(kPresentationNs, "use-date-time-name");
    // The number appears only when the slide's drawing-page style turns it on and, in EndPage, its
    // master has a page-number field.
    showsNumber_ = numberedStyles_.count(e.attributes.Get(":drawing:1.0", "style-name")) > 0;
    slide_ = std::make_unique<ShapeText>(sink_, listStyles_);
    // Notes and comments collect in sinks of their own for each slide, so EndPage can place them
    // after the slide's text.
    notesSink_ = ChunkSink();
    commentsSink_ = ChunkSink();
    notes_ = std::make_unique<ShapeText>(notesSink_, listStyles_);
    comments_ = std::make_unique<ShapeText>(commentsSink_, listStyles_);
  }

  void EndPage() {
    // Pending text of each part is flushed before the collected entries are copied.
    slide_->Flush();
    notes_->Flush();
    comments_->Flush();
    // The footer the slide names is shown through its master's footer frame.
    const std::u16string footer = Declaration("footer-decl", footerName_);
    if (!footer.empty()) sink_.Chunk(CHUNK_EOP, footer);
    // The number the master's page-number field shows on this slide.
    if (showsNumber_ && numberedMasters_.count(master_)) sink_.Chunk(CHUNK_EOP, SlideNumber());
    // An empty notes frame is a paragraph with no text: no line for it.
    const bool anyNotes = std::any_of(notesSink_.Entries().begin(), notesSink_.Entries().end(),
                                      [](const ChunkSink::Entry& entry) { return !entry.text.empty(); });
    if (anyNotes) sink_.BeginSection(stream::SectionKind::Notes);
    // Notes entries are copied into the main sink in their own section, with empty chunks dropped.
    for (auto& entry : notesSink_.Entries()) AppendEntry(sink_, std::move(entry), entry.breakType, EmptyChunk::Drop);
    if (anyNotes) sink_.EndSection(stream::SectionKind::Notes);
    for (auto& entry : commentsSink_.Entries()) AppendEntry(sink_, std::move(entry), entry.breakType, EmptyChunk::Drop);
    // mastersShown_ admits each master name once, so a master's text is written only after the
    // first slide that uses it.
    if (const auto master = masters_.find(master_); master != masters_.end() && mastersShown_.insert(master_).second)
      for (auto& entry : master->second.Entries())
        if (!entry.text.empty()) sink_.Chunk(CHUNK_EOP, entry.text);
    sink_.EndSection(stream::SectionKind::Slide);
    inPage_ = false;
  }

  ChunkSink& sink_;
  std::map<std::string, ChunkSink, std::less<>>& masters_;
  const std::set<std::string, std::less<>>& numberedMasters_;
  std::set<std::string, std::less<>> numberedStyles_;
  std::string pageStyle_;
  const ListStyles& listStyles_;
  std::map<std::string, std::u16string> declarations_;
  std::set<std::string> mastersShown_;
  std::string declaration_;
  std::u16string declarationText_;
  std::string master_, footerName_, headerName_, dateName_;
  std::unique_ptr<ShapeText> slide_, notes_, comments_;
  ChunkSink notesSink_, commentsSink_;
  Part part_ = Part::Slide;
  size_t depth_ = 0;
  size_t partDepth_ = 0;
  size_t titleDepth_ = 0;  // depth of the open title frame, 0 when none
  size_t slides_ = 0;
  bool sawRoot_ = false;
  bool inPage_ = false;
  bool inDeclaration_ = false;
  bool inAutomaticStyles_ = false;
  bool showsNumber_ = false;
  bool firstPage_ = true;
};

}  // namespace

// The filter is built around ExtractOdp with kMaxDocumentBytes as its size parameter.
FilterBase* CreateOdpFilter() { return new WholeFileFilter<ExtractOdp, kMaxDocumentBytes>(); }
QM_REGISTER_FILTER(u"odp", CreateOdpFilter);

HRESULT ExtractOdp(std::string_view bytes, ChunkSink& sink) {
  ZipPackage package;
  if (const HRESULT hr = OpenDocumentPackage(bytes, package); FAILED(hr)) return hr;
  // An encrypted content part is reported as needing a password rather than parsed.
  if (OdfContentEncrypted(package)) return FILTER_E_PASSWORD;
  if (!package.Has("content.xml")) return FILTER_E_UNKNOWNFORMAT;
  // Damage in styles.xml costs the master text and list labels, not the
  // slides.
  ListStyles listStyles;
  // A fresh reader per part fills the same map, so content.xml's automatic styles override
  // styles.xml's on a shared name.
  for (const char* part : {"styles.xml", "content.xml"}) {
    if (!package.Has(part)) continue;
    ListStylesReader reader(listStyles);
    ParsePart(package, part, reader);
  }
  MasterReader masters(listStyles);
  // Masters must be read before the slides, which look up master text and numbered masters as each
  // slide ends.
  if (package.Has("styles.xml")) ParsePart(package, "styles.xml", masters);
  EmitOdfMetadata(package, sink, "page-count", "slides");
  SlidesReader slides(sink, masters, listStyles);
  const XmlResult result = ParsePart(package, "content.xml", slides);
  // Called whatever ParsePart returned, so a slide cut off by damage is still closed.
  slides.Finish();
  // Without office:presentation nothing was read as a slide; a clean parse means the file is not a
  // presentation, while a failed one reports the parse error.
  if (!slides.isPresentation) return result.ok() ? FILTER_E_UNKNOWNFORMAT : XmlResultCode(result);
  if (sink.Full()) return E_OUTOFMEMORY;
  // Embedded documents last, after the host's own text.
  if (result.ok()) EmitOdfEmbeddedDocuments(package, sink);
  if (sink.Full()) return E_OUTOFMEMORY;
  // A damaged content.xml still returns its parse error after the text read before the damage has
  // been written.
  return XmlResultCode(result);
}
