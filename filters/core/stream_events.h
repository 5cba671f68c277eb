// What a filter says about its text besides the text itself: this is a
// level-2 heading, a list item labelled "3.", row 4 cell 2 of a table, page 7
// begins, a footnote, an attachment named x.pdf, the document's title.
//
// Events ride with the text in the filter's ChunkSink (chunk_filter.h) at
// the position where they happen. The plain-text view (the IFilter chunks,
// our .txt files) ignores them; renderers that keep structure (Markdown,
// JSON) read them with the text. A filter says only what its format really
// has: a format without headings emits none.
//
// Blocks and sections nest and are closed in reverse order of opening. Text
// a filter writes only for the plain layout (the TAB between two cells, a
// "Slide 3" line, an "Attachment: x.pdf" line) is marked as layout, so that
// a structured renderer can leave it out and say the same with markup.
// How filters use them, so every renderer reads every filter alike:
// - Heading: BeginBlock(Heading, level) before its text, EndBlock(Heading)
//   after it. ListItem likewise with its level and label; where the plain
//   text shows the label too ("1.\t"), that text is layout.
// - Table: BeginBlock(Table), then Row, then Cell (colSpan, rowSpan) blocks
//   nested in order; the TABs and line ends that separate cells and rows in
//   the plain text are layout. A cell's paragraphs are text of the cell.
// - Page, Slide, Sheet: BeginSection at the start (number from 1, the sheet
//   or slide name), EndSection at the end; a form feed, a sheet-name line or
//   a "Slide N" line of the plain text is layout.
// - Header, Footer, Footnote, Endnote, Comment, Notes: sections around
//   their text; a note's section carries its mark in `label`.
// - Attachment, Embedded: a section around the nested document's text,
//   with its name and type; the plain "Attachment: NAME" line is layout.
//   Events of the nested document come inside the section.
// - Metadata: key and value, normally before the first text; a value the
//   format stores as a date is written as ISO 8601.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace stream {

enum class EventKind : uint8_t {
  BeginBlock,
  EndBlock,
  BeginSection,
  EndSection,
  BeginLink,   // text up to EndLink is the link's text; `name` its target
  EndLink,
  Image,       // `text` its alternative text, `name` its file name if known
  Metadata,    // `name` a key of kMetadataKeys, `text` its value
  BeginLayout, // text only the plain layout shows, up to EndLayout
  EndLayout,
};

enum class BlockKind : uint8_t {
  Paragraph,  // only where a filter needs to say "this is one paragraph"
  Heading,    // level 1..9
  ListItem,   // level 1.. (1 = outermost), `label` as the document shows it
  Table,
  Row,
  Cell,       // colSpan, rowSpan where the format has them
  Quote,
  Code,
};

enum class SectionKind : uint8_t {
  Page,        // number from 1
  Slide,       // number from 1, `name` the slide's title where known
  Sheet,       // number from 1, `name` the sheet's name
  Header,
  Footer,
  Footnote,    // `label` the note's mark as the text shows it
  Endnote,
  Comment,     // `name` the author where known
  Notes,       // a slide's speaker notes
  Attachment,  // `name` the file name, `type` its type (extension, lower case)
  Embedded,    // an object embedded in the host: `name`, `type`
};

// The metadata keys a filter may set, in the order renderers write them.
inline constexpr std::string_view kMetadataKeys[] = {"title",   "author",   "subject", "keywords",
                                                     "created", "modified", "language", "pages",
                                                     "slides",  "sheets"};

// Longest metadata value a filter gives (bytes).
inline constexpr size_t kMaxMetadataValueBytes = 4096;
// A metadata value as filters give it: white space collapsed and trimmed,
// cut to kMaxMetadataValueBytes at a character's start.
std::string MetadataValue(std::string_view text);

struct Event {
  EventKind kind = EventKind::BeginBlock;
  BlockKind block = BlockKind::Paragraph;
  SectionKind section = SectionKind::Page;
  int32_t level = 0;     // heading level; list level
  int32_t colSpan = 1;
  int32_t rowSpan = 1;
  int64_t number = 0;    // page, slide or sheet number; 0 when not known
  std::string label;     // list label, note mark
  std::string name;      // section name, link target, image name, metadata key
  std::string type;      // attachment or embedded document type
  std::string text;      // image alt text, metadata value
};

// Events with the fields most of them need, so no caller fills one by hand.
inline Event BareEvent(EventKind kind) {
  Event e;
  e.kind = kind;
  return e;
}
inline Event BlockEvent(EventKind kind, BlockKind block, int32_t level = 0, std::string_view label = {}) {
  Event e = BareEvent(kind);
  e.block = block;
  e.level = level;
  e.label = label;
  return e;
}
inline Event SectionEvent(EventKind kind, SectionKind section, int64_t number = 0, std::string_view name = {},
                          std::string_view type = {}) {
  Event e = BareEvent(kind);
  e.section = section;
  e.number = number;
  e.name = name;
  e.type = type;
  return e;
}
// An image: its alternative text and, where known, its file name.
inline Event ImageEvent(std::string_view altText, std::string_view name) {
  Event e = BareEvent(EventKind::Image);
  e.text = altText;
  e.name = name;
  return e;
}

std::string_view BlockKindName(BlockKind kind);
std::string_view SectionKindName(SectionKind kind);

}  // namespace stream
