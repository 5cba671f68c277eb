/*
 * Turns UTF-8 HTML into text chunks and layout events on a ChunkSink. EmitHtmlText first estimates
 * the parse cost with EstimateParseWork, and beyond kMaxParseWork it falls back to
 * EmitStrippedText, a single tag-stripping pass that builds no tree. Otherwise gumbo parses the
 * page into a tree whose allocations all belong to a GumboArena. Walk visits that tree with an
 * explicit stack, calling TextLayout's Enter and Leave for each element and Text for each text
 * node. TextLayout builds one line at a time, marking block, list, table, link and image events at
 * offsets within the line, and sends each finished line as a chunk. FindTitle and EmitPageMetadata
 * run before the walk only when the caller asks for the title.
 */
#include "filters/html/html_text.h"

#include <cstdlib>
#include <algorithm>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include "filters/core/lazy_libraries.h"
#include "platform/core/text.h"

namespace {

// Gumbo's allocations, linked so that the whole tree is freed at once without
// gumbo's recursive tree destruction, which a deeply nested page would turn
// into a stack overflow.
struct Allocation {
  // Neighbours in a circular doubly linked list whose sentinel is GumboArena::head_.
  Allocation* prev;
  Allocation* next;
};
// The header's size keeps malloc's strictest alignment for the block after it, which is what gumbo
// receives as a + 1.
static_assert(sizeof(Allocation) % alignof(std::max_align_t) == 0);

class GumboArena {
 public:
  // An empty arena is a circle of the sentinel alone.
  GumboArena() { head_.prev = head_.next = &head_; }
  GumboArena(const GumboArena&) = delete;
  GumboArena& operator=(const GumboArena&) = delete;
  // Frees every block still linked, so everything gumbo never freed goes with the arena.
  ~GumboArena() {
    for (Allocation* a = head_.next; a != &head_;) {
      Allocation* next = a->next;
      std::free(a);
      a = next;
    }
  }
  // Each block is prefixed by an Allocation linked in just after the sentinel; gumbo receives the
  // address right past that header.
  static void* Allocate(void* self, size_t size) {
    auto* arena = static_cast<GumboArena*>(self);
    auto* a = static_cast<Allocation*>(std::malloc(sizeof(Allocation) + size));
    // Gumbo does not check for null; unwinding out of the parser is safe
    // because every allocation is owned by the arena.
    if (!a) throw std::bad_alloc();
    a->prev = &arena->head_;
    a->next = arena->head_.next;
    arena->head_.next->prev = a;
    arena->head_.next = a;
    return a + 1;
  }
  // Steps back from gumbo's pointer to its header and unlinks it in constant time before freeing,
  // so the destructor never visits it; null is ignored.
  static void Free(void*, void* p) {
    if (!p) return;
    Allocation* a = static_cast<Allocation*>(p) - 1;
    a->prev->next = a->next;
    a->next->prev = a->prev;
    std::free(a);
  }

 private:
  // The sentinel; it is never allocated or freed.
  Allocation head_;
};

// How an element affects layout. Skip elements are dropped with everything inside them, and every
// other kind is handled by TextLayout::Enter and Leave.
enum class Kind { Inline, Skip, Block, Break, Cell, Row, ListItem, List, Pre };

// Tags not listed here, unknown ones included, are Inline and contribute only their text.
Kind KindOf(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
      return Kind::Skip;
    case GUMBO_TAG_BR:
      return Kind::Break;
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
      return Kind::Cell;
    case GUMBO_TAG_TR:
      return Kind::Row;
    case GUMBO_TAG_LI:
      return Kind::ListItem;
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_DIR:
      return Kind::List;
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_TEXTAREA:
      return Kind::Pre;
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BODY:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_P:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_SELECT:
      return Kind::Block;
    default:
      return Kind::Inline;
  }
}

// Nested lists indent their items by two spaces a level, up to this depth.
constexpr size_t kMaxListIndent = 8;
// Widest cell span believed (browsers cap colspan at 1000, rowspan at 65534).
constexpr long kMaxColSpan = 1000;
constexpr long kMaxRowSpan = 65534;

// Nonzero only for h1 to h6; it serves both as the heading test and as the event's level.
int HeadingLevel(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_H1: return 1;
    case GUMBO_TAG_H2: return 2;
    case GUMBO_TAG_H3: return 3;
    case GUMBO_TAG_H4: return 4;
    case GUMBO_TAG_H5: return 5;
    case GUMBO_TAG_H6: return 6;
    default: return 0;
  }
}

using stream::BareEvent;
using stream::BlockEvent;

// Characters that collapse into a single pending space outside preformatted text; U+00A0 is not
// one of them and is written as a plain space.
bool IsCollapsible(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// Lays the page out into lines and hands each line to the sink as a chunk.
class TextLayout {
 public:
  TextLayout(ChunkSink& sink, const GumboApi& gumbo) : sink_(sink), gumbo_(gumbo) {}

  // The title line: the plain text shows it, the metadata says it.
  void Title(std::u16string_view text) {
    // The layout events mark the title as text for the plain text only; EndBlock then ends the
    // line, so the title stands alone before the body.
    Mark(BareEvent(stream::EventKind::BeginLayout));
    for (char16_t c : text) Flowed(c);
    Mark(BareEvent(stream::EventKind::EndLayout));
    EndBlock();
  }

  void Text(std::string_view utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    // Inside pre-like elements every newline ends a line, even an empty one, CR is dropped and
    // other whitespace is kept; elsewhere text flows with whitespace collapsed.
    if (preDepth_ > 0) {
      for (char16_t c : text) {
        if (c == u'\n') {
          EmitLine(/*evenIfEmpty=*/true);
        } else if (c != u'\r') {
          line_.push_back(c == u'\u00A0' ? u' ' : c);
        }
      }
      return;
    }
    for (char16_t c : text) Flowed(c);
  }

  // An image's alternative text stands for the image, as a word of its own
  // in the plain text; the image event carries it for the others.
  void Image(std::string_view alt, std::string_view source) {
    stream::Event e = BareEvent(stream::EventKind::Image);
    e.text = alt;
    e.name = source;
    Mark(std::move(e));
    // An image with no alt text leaves only its event, with no space around it.
    if (alt.empty()) return;
    // Outside preformatted text, spaces are pended on both sides so the alt text does not run into
    // the words beside it.
    if (preDepth_ == 0) PendSpace();
    Mark(BareEvent(stream::EventKind::BeginLayout));
    Text(alt);
    Mark(BareEvent(stream::EventKind::EndLayout));
    if (preDepth_ == 0) PendSpace();
  }

  void Enter(const GumboElement& element, Kind kind) {
    switch (kind) {
      case Kind::Block:
        // The line so far is emitted first, so the heading or table event opens a new line.
        EndBlock();
        if (const int level = HeadingLevel(element.tag)) {
          stream::Event e = BlockEvent(stream::EventKind::BeginBlock, stream::BlockKind::Heading);
          e.level = level;
          Mark(std::move(e));
        } else if (element.tag == GUMBO_TAG_TABLE) {
          Mark(BlockEvent(stream::EventKind::BeginBlock, stream::BlockKind::Table));
        }
        break;
      case Kind::Pre:
        EndBlock();
        // Counts nested pre-like elements; whitespace is kept while it is above zero.
        ++preDepth_;
        break;
      case Kind::Break:
        // A line break ends the line; a second one in a row leaves an empty line.
        EmitLine(/*evenIfEmpty=*/true);
        break;
      case Kind::Row:
        EndBlock();
        // A fresh cell count for this row; a nested table's row pushes its own.
        rows_.push_back(0);
        Mark(BlockEvent(stream::EventKind::BeginBlock, stream::BlockKind::Row));
        break;
      case Kind::Cell: {
        // From a row's second cell on, a tab follows the line's text, with trailing spaces cut
        // first; e.g. <tr><td>a <td>b gives "a\tb". The increment happens for every cell, even
        // when no tab is written.
        if (!rows_.empty() && rows_.back()++ > 0 && !line_.empty()) {
          TrimLineEnd();
          Mark(BareEvent(stream::EventKind::BeginLayout));
          line_.push_back(u'\t');
          Mark(BareEvent(stream::EventKind::EndLayout));
        }
        // The space pended before the cell is dropped so that it does not follow the tab.
        pendingSpace_ = false;
        stream::Event e = BlockEvent(stream::EventKind::BeginBlock, stream::BlockKind::Cell);
        // Missing or non-numeric spans count as 1, and values are clamped to 1..kMaxColSpan and
        // 1..kMaxRowSpan, so colspan=0 becomes 1.
        e.colSpan = int32_t(std::clamp(NumberAttribute(element, "colspan"), 1L, kMaxColSpan));
        e.rowSpan = int32_t(std::clamp(NumberAttribute(element, "rowspan"), 1L, kMaxRowSpan));
        Mark(std::move(e));
        break;
      }
      case Kind::List:
        // A parent item's marker that still has no text gets its own line first, so the nested
        // list starts below it.
        EmitPendingMarker();
        EndBlock();
        // Only ol is ordered; ul, menu and dir use bullets. Numbering starts from the start
        // attribute, or from 1.
        lists_.push_back({element.tag == GUMBO_TAG_OL, StartOf(element)});
        break;
      case Kind::ListItem:
        EmitPendingMarker();
        EndBlock();
        ListMarker();
        break;
      case Kind::Inline:
        if (element.tag == GUMBO_TAG_A) {
          const GumboAttribute* href = gumbo_.GetAttribute(&element.attributes, "href");
          // Every <a> pushes an entry so that Leave can pop one per element, but only a non-empty
          // href begins a link event.
          links_.push_back(href && *href->value);
          if (links_.back()) {
            stream::Event e = BareEvent(stream::EventKind::BeginLink);
            e.name = href->value;
            Mark(std::move(e));
          }
        }
        break;
      case Kind::Skip:
        break;
    }
  }

  // `element` is null for the document.
  void Leave(const GumboElement* element, Kind kind) {
    switch (kind) {
      case Kind::Block:
        // A null element has no tag to test.
        if (!element) break;
        if (HeadingLevel(element->tag)) {
          Mark(BlockEvent(stream::EventKind::EndBlock, stream::BlockKind::Heading));
        } else if (element->tag == GUMBO_TAG_TABLE) {
          // A table's last line is emitted before its end event, so that event is held for the
          // next line; a heading's end event is marked on its own line before that line goes out.
          EndBlock();
          Mark(BlockEvent(stream::EventKind::EndBlock, stream::BlockKind::Table));
        }
        EndBlock();
        break;
      case Kind::ListItem:
        // The item's end event is marked before its marker-only line is emitted, so it travels
        // with that line.
        Mark(BlockEvent(stream::EventKind::EndBlock, stream::BlockKind::ListItem));
        EmitPendingMarker();  // an empty item still shows its marker
        EndBlock();
        break;
      case Kind::Cell:
        Mark(BlockEvent(stream::EventKind::EndBlock, stream::BlockKind::Cell));
        break;
      case Kind::Inline:
        // Pops the entry Enter pushed for this <a>, and ends a link only if Enter began one.
        if (element && element->tag == GUMBO_TAG_A && !links_.empty()) {
          if (links_.back()) Mark(BareEvent(stream::EventKind::EndLink));
          links_.pop_back();
        }
        break;
      case Kind::Pre:
        EndBlock();
        if (preDepth_ > 0) --preDepth_;
        break;
      case Kind::Row:
        Mark(BlockEvent(stream::EventKind::EndBlock, stream::BlockKind::Row));
        EndBlock();
        if (!rows_.empty()) rows_.pop_back();
        break;
      case Kind::List:
        EndBlock();
        if (!lists_.empty()) lists_.pop_back();
        break;
      default:
        break;
    }
  }

  // EndBlock flushes the current line unless it holds only a list marker; any events still held
  // then go to the sink on their own, in order.
  void Finish() {
    EndBlock();
    for (ChunkSink::Marker& marker : markers_) sink_.Event(std::move(marker.event));
    markers_.clear();
  }

 private:
  // ordered selects numbers over bullets; next is the number the next item takes.
  struct List {
    bool ordered;
    long next;
  };

  // Falls back to 1 when there are no digits or when the value is outside plus or minus one
  // billion; e.g. start="5" numbers the items 5., 6., and so on.
  long StartOf(const GumboElement& element) const {
    const GumboAttribute* start = gumbo_.GetAttribute(&element.attributes, "start");
    if (!start) return 1;
    char* end = nullptr;
    const long value = std::strtol(start->value, &end, 10);
    return (end && end != start->value && value > -1000000000 && value < 1000000000) ? value : 1;
  }

  // The item's block, and its indent and label as plain layout.
  void ListMarker() {
    stream::Event e = BlockEvent(stream::EventKind::BeginBlock, stream::BlockKind::ListItem);
    // level is the list nesting depth, at least 1. An li outside any list gets its block event but
    // no label or indent.
    e.level = int32_t(std::max<size_t>(lists_.size(), 1));
    if (lists_.empty()) {
      Mark(std::move(e));
      return;
    }
    List& list = lists_.back();
    e.label = list.ordered ? std::to_string(list.next) + "." : "\u2022";
    Mark(std::move(e));
    Mark(BareEvent(stream::EventKind::BeginLayout));
    // Indents two spaces for each level below the first, up to the cap: depth 3 gives four spaces,
    // and depth 8 or deeper gives fourteen.
    for (size_t i = 1; i < std::min(lists_.size(), kMaxListIndent); ++i) line_ += u"  ";
    if (list.ordered) {
      // The counter advances here, so each item takes the next number; e.g. start=3 gives "3. "
      // and then "4. ".
      const std::string number = std::to_string(list.next++) + ". ";
      line_.append(number.begin(), number.end());
    } else {
      line_ += u"\u2022 ";
    }
    Mark(BareEvent(stream::EventKind::EndLayout));
    // The line now holds only the marker, which EndBlock keeps until the item's text arrives.
    markerOnly_ = true;
  }

  // A missing attribute, or one without leading digits, counts as 1; out-of-range results are left
  // to the clamp in Enter.
  long NumberAttribute(const GumboElement& element, const char* name) const {
    const GumboAttribute* attribute = gumbo_.GetAttribute(&element.attributes, name);
    if (!attribute) return 1;
    char* end = nullptr;
    const long value = std::strtol(attribute->value, &end, 10);
    return end && end != attribute->value ? value : 1;
  }

  // spaceMarkers_ records the marker count at the first space of a run; further spaces in the run
  // do not move it.
  void PendSpace() {
    if (!pendingSpace_) spaceMarkers_ = markers_.size();
    pendingSpace_ = true;
  }

  // An event at the end of the line so far.
  void Mark(stream::Event event) { markers_.push_back({line_.size(), std::move(event)}); }

  void Flowed(char16_t c) {
    if (IsCollapsible(c)) {
      PendSpace();
      return;
    }
    // A pending space is written only between pieces of text: never at the start of a line, and
    // never after a space or a cell's tab.
    if (pendingSpace_ && !line_.empty() && line_.back() != u' ' && line_.back() != u'\t') {
      // The space came before the events said since it was seen: a link
      // begun after it starts after it.
      for (size_t i = spaceMarkers_; i < markers_.size(); ++i)
        if (markers_[i].offset == line_.size()) ++markers_[i].offset;
      line_.push_back(u' ');
    }
    pendingSpace_ = false;
    markerOnly_ = false;
    line_.push_back(c == u'\u00A0' ? u' ' : c);
  }

  void TrimLineEnd() {
    while (!line_.empty() && (line_.back() == u' ' || line_.back() == u'\t')) line_.pop_back();
    // Events after the cut stay at the line's new end, before what comes next.
    for (ChunkSink::Marker& marker : markers_) marker.offset = std::min(marker.offset, line_.size());
  }

  // A marker still waiting for its item's text gets a line of its own when
  // another list or item begins, or when its item ends.
  void EmitPendingMarker() {
    if (!markerOnly_) return;
    markerOnly_ = false;
    EmitLine(/*evenIfEmpty=*/false);
  }

  void EndBlock() {
    if (markerOnly_) {
      // A list item whose text has not come yet keeps its marker for it.
      return;
    }
    EmitLine(/*evenIfEmpty=*/false);
  }

  void EmitLine(bool evenIfEmpty) {
    // Preformatted lines keep their trailing spaces.
    if (preDepth_ == 0) TrimLineEnd();
    pendingSpace_ = false;
    markerOnly_ = false;
    // An empty line goes out only when asked for and only after some line has been sent, so
    // "<br><br>x" at the top of a page gives the single line "x".
    if (line_.empty() && !(evenIfEmpty && emitted_)) {
      // No line, but what was said of it still goes, in order.
      for (ChunkSink::Marker& marker : markers_) sink_.Event(std::move(marker.event));
      markers_.clear();
      return;
    }
    // The page's first line has no break, and later lines get CHUNK_EOP.
    const CHUNK_BREAKTYPE breakType = emitted_ ? CHUNK_EOP : CHUNK_NO_BREAK;
    // line_ and markers_ are moved into the entry; clearing them afterwards puts the moved-from
    // objects back into a known empty state.
    AppendEntry(sink_, {breakType, std::move(line_), std::move(markers_)}, breakType);
    emitted_ = true;
    line_.clear();
    markers_.clear();
  }

  ChunkSink& sink_;
  const GumboApi& gumbo_;
  std::u16string line_;
  std::vector<size_t> rows_;  // cells seen in each open table row
  std::vector<List> lists_;
  std::vector<bool> links_;  // per open <a>: whether it began a link
  std::vector<ChunkSink::Marker> markers_;  // events in line_, by offset
  size_t spaceMarkers_ = 0;  // markers_ held when the pending space was seen
  // Nesting depth of pre-like elements.
  int preDepth_ = 0;
  bool pendingSpace_ = false;
  // True while the line holds only a list marker waiting for its item's text.
  bool markerOnly_ = false;
  // Whether this layout has sent any line to the sink yet.
  bool emitted_ = false;
};

// The first <title> in the HTML namespace, with its whitespace collapsed.
std::string FindTitle(const GumboNode* root) {
  // Depth-first with an explicit stack and children pushed in reverse, so the first title in
  // document order is found without recursion on deep pages.
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    // Only element and document nodes are searched; text, comments and template nodes are passed
    // over.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) continue;
    const GumboVector& children =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_TITLE &&
        node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
      std::string title;
      for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        // Only the title's direct text and whitespace children are joined; the whitespace
        // collapses later, when TextLayout::Title flows the characters.
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) title += child->v.text.text;
      }
      return title;
    }
    for (unsigned i = children.length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
  }
  return {};
}

// Longest caption compared with an image's alternative text.
constexpr size_t kMaxCaptionBytes = 4096;
// How far above an image its figure element is looked for.
constexpr size_t kFigureDepth = 4;

// Text with white space trimmed and each run of it one space, for comparing.
std::string CollapsedSpace(std::string_view text) {
  std::string out;
  bool space = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      // A space is pended only after some output and written only before more text, so "  A\n  cat
      // " becomes "A cat".
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// The text of an element and its descendants, up to `limit` bytes (more
// gives false).
bool ElementText(const GumboNode* node, std::string& out, size_t limit) {
  // Visits in document order without recursion, and stops as soon as the text passes limit, so a
  // huge caption is never copied whole.
  std::vector<const GumboNode*> stack{node};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
      out += n->v.text.text;
      if (out.size() > limit) return false;
      continue;
    }
    // Comments and other non-element nodes add nothing.
    if (n->type != GUMBO_NODE_ELEMENT) continue;
    const GumboVector& children = n->v.element.children;
    for (unsigned i = children.length; i > 0; --i) stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
  }
  return true;
}

// Splits the class attribute on single spaces and compares whole tokens case-sensitively; e.g.
// class="figure wide" has "figure".
bool HasClass(const GumboElement& element, std::string_view name, const GumboApi& gumbo) {
  const GumboAttribute* attribute = gumbo.GetAttribute(&element.attributes, "class");
  if (!attribute) return false;
  const std::string_view classes = attribute->value;
  for (size_t at = 0; at < classes.size();) {
    const size_t end = std::min(classes.find(' ', at), classes.size());
    if (classes.substr(at, end - at) == name) return true;
    at = end + 1;
  }
  return false;
}

// A figure (HTML's, or EPUB 2's div class="figure") whose caption says what
// the image's alternative text says: the text is shown once, as the caption.
bool CaptionRepeatsAlt(const GumboNode* figure, std::string_view alt, const GumboApi& gumbo) {
  // An alt text that collapses to nothing never matches, so an empty caption hides nothing.
  const std::string wanted = CollapsedSpace(alt);
  if (wanted.empty()) return false;
  const GumboVector& children = figure->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type != GUMBO_NODE_ELEMENT) continue;
    // Only direct children that are figcaption or carry class caption are compared.
    if (child->v.element.tag != GUMBO_TAG_FIGCAPTION && !HasClass(child->v.element, "caption", gumbo)) continue;
    std::string caption;
    // A caption longer than kMaxCaptionBytes never matches, and the alt text is then kept.
    if (ElementText(child, caption, kMaxCaptionBytes) && CollapsedSpace(caption) == wanted) return true;
  }
  return false;
}

bool IsFigure(const GumboNode* node, const GumboApi& gumbo) {
  if (node->type != GUMBO_NODE_ELEMENT) return false;
  const GumboElement& element = node->v.element;
  return element.tag == GUMBO_TAG_FIGURE || (element.tag == GUMBO_TAG_DIV && HasClass(element, "figure", gumbo));
}

// Only direct children are searched, and the first one with the tag is returned.
const GumboNode* ChildElement(const GumboNode* node, GumboTag tag) {
  const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children.data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == tag) return child;
  }
  return nullptr;
}

// The page's title, its language and the author, description and keywords
// of its <meta> elements, as metadata.
void EmitPageMetadata(const GumboNode* document, std::string_view title, ChunkSink& sink, const GumboApi& gumbo) {
  std::string_view author, description, keywords, language;
  const GumboNode* html = ChildElement(document, GUMBO_TAG_HTML);
  const GumboNode* head = html ? ChildElement(html, GUMBO_TAG_HEAD) : nullptr;
  if (html)
    if (const GumboAttribute* lang = gumbo.GetAttribute(&html->v.element.attributes, "lang")) language = lang->value;
  for (unsigned i = 0; head && i < head->v.element.children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(head->v.element.children.data[i]);
    if (child->type != GUMBO_NODE_ELEMENT || child->v.element.tag != GUMBO_TAG_META) continue;
    const GumboAttribute* name = gumbo.GetAttribute(&child->v.element.attributes, "name");
    const GumboAttribute* content = gumbo.GetAttribute(&child->v.element.attributes, "content");
    if (!name || !content) continue;
    std::string key;
    // The name is lowered ASCII-wise and cut at 16 bytes, which covers every key compared; the
    // first author, description and keywords each win.
    for (const char* c = name->value; *c && key.size() < 16; ++c)
      key.push_back((*c >= 'A' && *c <= 'Z') ? char(*c - 'A' + 'a') : *c);
    if (key == "author" && author.empty()) author = content->value;
    else if (key == "description" && description.empty()) description = content->value;
    else if (key == "keywords" && keywords.empty()) keywords = content->value;
  }
  // The description goes out under "subject", and values that MetadataValue leaves empty are not
  // sent.
  const std::pair<std::string_view, std::string_view> values[] = {
      {"title", title}, {"author", author}, {"subject", description}, {"keywords", keywords}, {"language", language}};
  for (const auto& [key, text] : values)
    if (const std::string value = stream::MetadataValue(text); !value.empty()) sink.Metadata(key, value);
}

// Visits the tree without recursion. Each Frame holds a node, its kind and the index of its next
// child, so Enter runs when an element is pushed and Leave when its last child is done, properly
// nested however deep the page is.
void Walk(const GumboNode* root, TextLayout& layout, const ChunkSink& sink, const GumboApi& gumbo) {
  struct Frame {
    const GumboNode* node;
    Kind kind;
    unsigned next;
  };
  std::vector<Frame> stack;
  auto push = [&](const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        // Text nodes go straight to the layout and are never pushed.
        layout.Text(node->v.text.text);
        return;
      case GUMBO_NODE_DOCUMENT:
        // The document's frame is Inline, so leaving it only passes a null element.
        stack.push_back({node, Kind::Inline, 0});
        return;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        // Template nodes and Skip elements are dropped with their whole subtree, neither entered
        // nor left.
        const Kind kind = node->type == GUMBO_NODE_TEMPLATE ? Kind::Skip : KindOf(node->v.element.tag);
        if (kind == Kind::Skip) return;
        // An img is a leaf here: Enter and Leave are not called for it, and its children are never
        // visited.
        if (node->v.element.tag == GUMBO_TAG_IMG) {
          const GumboAttribute* alt = gumbo.GetAttribute(&node->v.element.attributes, "alt");
          const GumboAttribute* source = gumbo.GetAttribute(&node->v.element.attributes, "src");
          // The image's own figure, if it is in one (a link may wrap it): a
          // caption that says what the alternative text says is the text.
          const GumboNode* figure = nullptr;
          // Looks up at most kFigureDepth open ancestors, nearest first, and only when there is
          // alt text; e.g. an img in an a inside a figure finds the figure two frames up.
          for (size_t up = stack.size(); alt && up > 0 && !figure && stack.size() - up < kFigureDepth; --up)
            if (IsFigure(stack[up - 1].node, gumbo)) figure = stack[up - 1].node;
          const bool captioned = figure && CaptionRepeatsAlt(figure, alt->value, gumbo);
          // When the caption repeats the alt text, the image event is still sent but with an empty
          // alt, so the words appear once, from the caption.
          layout.Image(alt && !captioned ? alt->value : "", source ? source->value : "");
          return;
        }
        layout.Enter(node->v.element, kind);
        stack.push_back({node, kind, 0});
        return;
      }
      default:
        return;  // comments
    }
  };
  push(root);
  // A full sink ends the walk early, and the frames still open are never left.
  while (!stack.empty() && !sink.Full()) {
    Frame& frame = stack.back();
    const GumboVector& children =
        frame.node->type == GUMBO_NODE_DOCUMENT ? frame.node->v.document.children : frame.node->v.element.children;
    if (frame.next < children.length) {
      push(static_cast<const GumboNode*>(children.data[frame.next++]));
      continue;
    }
    layout.Leave(frame.node->type == GUMBO_NODE_DOCUMENT ? nullptr : &frame.node->v.element, frame.kind);
    stack.pop_back();
  }
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A tag name at `pos` (just after "<" or "</"), lower case, at most 16 letters.
std::string TagNameAt(std::string_view s, size_t pos) {
  std::string name;
  while (pos < s.size() && name.size() < 16 &&
         (IsAsciiLetter(s[pos]) || (s[pos] >= '0' && s[pos] <= '9') || s[pos] == '-'))
    name.push_back(LowerAscii(s[pos++]));
  return name;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// Elements that never stay open, or whose end tag is implied by a sibling.
bool NeverNests(const std::string& name) {
  return IsOneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                        "source", "track", "wbr", "p", "li", "dt", "dd", "tr", "td", "th", "option", "optgroup",
                        "tbody", "thead", "tfoot", "colgroup", "html", "head", "body", "rb", "rt", "rp"});
}

// Elements whose content is raw text up to their end tag.
bool IsRawText(const std::string& name) {
  // Both the estimate and the stripped scan jump over these elements' content to the end tag, so a
  // '<' inside a script is not taken for a tag.
  return IsOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

// Where the raw text of element `name` that starts at `pos` ends (at its "</name").
size_t EndOfRawText(std::string_view s, size_t pos, const std::string& name) {
  // The whole name after "</" must match, so "</scripts" does not end a script; with no end tag
  // the raw text runs to the end of s.
  while ((pos = s.find("</", pos)) != std::string_view::npos) {
    if (TagNameAt(s, pos + 2) == name) return pos;
    pos += 2;
  }
  return s.size();
}

// substr shortens the view at the end of s, so a prefix running past the end does not match; pos
// must not exceed s.size().
bool StartsWith(std::string_view s, size_t pos, std::string_view prefix) { return s.substr(pos, prefix.size()) == prefix; }

// The character an entity stands for: the common named ones and numeric ones.
// `pos` is at '&'; advances past the entity when one is recognised.
bool DecodeEntity(std::string_view s, size_t& pos, char32_t& out) {
  const size_t semicolon = s.find(';', pos);
  // The ';' must lie within ten bytes of the '&', so a bare '&' in running text is not taken for
  // an entity.
  if (semicolon == std::string_view::npos || semicolon - pos > 10) return false;
  const std::string_view body = s.substr(pos + 1, semicolon - pos - 1);
  if (body.size() > 1 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string digits(body.substr(hex ? 2 : 1));
    if (digits.empty()) return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    // Zero, values above U+10FFFF and trailing non-digits are refused, which leaves the '&' as
    // text; e.g. "&#x41;" gives 'A' and "&#65x;" is refused.
    if (*end || value == 0 || value > 0x10FFFF) return false;
    out = char32_t(value);
  } else {
    static constexpr struct {
      std::string_view name;
      char32_t c;
    } kNamed[] = {{"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}, {"nbsp", U' '}};
    bool found = false;
    for (const auto& named : kNamed)
      if (body == named.name) {
        out = named.c;
        found = true;
      }
    if (!found) return false;
  }
  pos = semicolon + 1;
  return true;
}

}  // namespace

// Estimates the parser's cost without building a tree. Each start tag adds its nesting depth plus
// one, so 1,000 nested unclosed divs cost 1+2+...+1000 = 500,500, while 1,000 sibling paragraphs,
// which never deepen, cost 1,000.
uint64_t EstimateParseWork(std::string_view s) {
  uint64_t work = 0;
  uint64_t depth = 0;
  size_t pos = 0;
  while ((pos = s.find('<', pos)) != std::string_view::npos) {
    if (StartsWith(s, pos, "<!--")) {
      const size_t end = s.find("-->", pos + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    const bool isEnd = pos + 1 < s.size() && s[pos + 1] == '/';
    const size_t nameAt = pos + (isEnd ? 2 : 1);
    // A '<' not followed by a letter (after an optional '/') is text.
    if (nameAt >= s.size() || !IsAsciiLetter(s[nameAt])) {
      ++pos;
      continue;
    }
    const std::string name = TagNameAt(s, nameAt);
    size_t end = s.find('>', nameAt);
    // A tag without '>' ends the estimate.
    if (end == std::string_view::npos) break;
    if (isEnd) {
      // End tags of elements that never nest leave the depth alone, matching start tags that never
      // raised it, and the depth never drops below zero.
      if (!NeverNests(name) && depth > 0) --depth;
    } else {
      work += depth + 1;
      if (IsRawText(name)) {
        end = EndOfRawText(s, end + 1, name);
        if (end >= s.size()) break;
      } else if (!NeverNests(name) && s[end - 1] != '/') {
        ++depth;
      }
    }
    pos = end + 1;
  }
  return work;
}

// The fallback for pages too costly to parse. It makes one pass that drops tags, comments and
// raw-text content, decodes a few entities, collapses whitespace and ends the line at each listed
// block tag, start or end.
void EmitStrippedText(std::string_view s, ChunkSink& sink) {
  std::string line;
  bool pendingSpace = false;
  bool emitted = false;
  auto endLine = [&] {
    pendingSpace = false;
    // Empty lines are never sent, so consecutive block tags give a single break.
    if (line.empty()) return;
    sink.Chunk(emitted ? CHUNK_EOP : CHUNK_NO_BREAK, Utf8ToUtf16(line));
    emitted = true;
    line.clear();
  };
  auto put = [&](char32_t c) {
    if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\f') {
      // A space is pended only after some text in the line, so no line starts with one.
      pendingSpace = !line.empty();
      return;
    }
    if (pendingSpace) line.push_back(' ');
    pendingSpace = false;
    AppendUtf8(line, c);
  };
  size_t pos = 0;
  while (pos < s.size() && !sink.Full()) {
    const char c = s[pos];
    if (c == '&') {
      char32_t decoded;
      if (DecodeEntity(s, pos, decoded)) {
        // A decoded space entity is always written, even at the start of a line or after another
        // space, unlike collapsible whitespace.
        if (decoded == U' ') {
          if (pendingSpace) line.push_back(' ');
          pendingSpace = false;
          line.push_back(' ');
        } else {
          put(decoded);
        }
        continue;
      }
    }
    if (c != '<') {
      // Text up to the next '<' or '&' is copied byte by byte, so multibyte UTF-8 passes through
      // unchanged. An '&' that is no entity is copied too, since the search starts past it.
      const size_t next = std::min(s.find_first_of("<&", pos + 1), s.size());
      for (size_t i = pos; i < next; ++i) {
        const char b = s[i];
        if (b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f')
          pendingSpace = !line.empty();
        else {
          if (pendingSpace) line.push_back(' ');
          pendingSpace = false;
          line.push_back(b);
        }
      }
      pos = next;
      continue;
    }
    if (StartsWith(s, pos, "<!--")) {
      const size_t end = s.find("-->", pos + 4);
      pos = end == std::string_view::npos ? s.size() : end + 3;
      continue;
    }
    const bool isEnd = pos + 1 < s.size() && s[pos + 1] == '/';
    const size_t nameAt = pos + (isEnd ? 2 : 1);
    // A '<' that starts no tag, comment, doctype or processing instruction is kept as text.
    if (nameAt >= s.size() || !(IsAsciiLetter(s[nameAt]) || s[nameAt] == '!' || s[nameAt] == '?')) {
      put(U'<');
      ++pos;
      continue;
    }
    const std::string name = TagNameAt(s, nameAt);
    const size_t end = s.find('>', nameAt);
    // A tag with no '>' ends the scan, and the line so far still goes out.
    if (end == std::string_view::npos) break;
    pos = end + 1;
    // Raw text, and templates and noscript content, are left out up to their end tag.
    if (!isEnd && (IsRawText(name) || IsOneOf(name, {"template", "noscript"}))) {
      pos = EndOfRawText(s, pos, name);
      continue;
    }
    // Start and end tags of these alike end the line, while a cell tag only pends a space, so a
    // row's cells share one line.
    if (IsOneOf(name, {"p", "div", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "table", "ul", "ol",
                       "pre", "blockquote", "hr", "dt", "dd", "section", "article", "header", "footer", "nav",
                       "form", "center", "address", "caption", "option"}))
      endLine();
    else if (IsOneOf(name, {"td", "th"}) && !isEnd && !line.empty())
      pendingSpace = true;
  }
  endLine();
}

HRESULT EmitHtmlText(std::string_view utf8, ChunkSink& sink, HtmlTitle title) {
  // Pages over kMaxParseWork are never parsed; they get the stripped text alone, with no metadata
  // and no events.
  if (EstimateParseWork(utf8) > kMaxParseWork) {
    EmitStrippedText(utf8, sink);
    return sink.Full() ? E_OUTOFMEMORY : S_OK;
  }
  const GumboApi* gumbo = Gumbo();
  // When Gumbo() gives no API, the page fails with E_MODULE_NOT_FOUND.
  if (!gumbo) return E_MODULE_NOT_FOUND;
  // A bad_alloc from the arena's Allocate or from the layout lands in the catch below, and
  // unwinding destroys the arena, which frees the partial tree.
  try {
    GumboArena arena;
    GumboOptions options = *gumbo->defaultOptions;
    options.allocator = &GumboArena::Allocate;
    options.deallocator = &GumboArena::Free;
    options.userdata = &arena;
    options.max_errors = 0;
    // The arena frees the tree; gumbo_destroy_output is never called.
    const GumboOutput* output = gumbo->ParseWithOptions(&options, utf8.data(), utf8.size());
    if (!output) return E_OUTOFMEMORY;
    TextLayout layout(sink, *gumbo);
    if (title == HtmlTitle::Emit) {
      const std::string text = FindTitle(output->document);
      EmitPageMetadata(output->document, text, sink, *gumbo);
      // The title line, when there is one, comes before the body's text.
      if (!text.empty()) layout.Title(Utf8ToUtf16(text));
    }
    Walk(output->document, layout, sink, *gumbo);
    layout.Finish();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // A sink that filled during the walk reports E_OUTOFMEMORY, even though the walk itself stopped
  // quietly.
  return sink.Full() ? E_OUTOFMEMORY : S_OK;
}
