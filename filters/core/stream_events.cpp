/*
 * Gives the lower-case names renderers use for block and section kinds, and normalises metadata
 * values.
 */
#include "filters/core/stream_events.h"

namespace stream {

std::string_view BlockKindName(BlockKind kind) {
  switch (kind) {
    case BlockKind::Paragraph: return "paragraph";
    case BlockKind::Heading: return "heading";
    case BlockKind::ListItem: return "list-item";
    case BlockKind::Table: return "table";
    case BlockKind::Row: return "row";
    case BlockKind::Cell: return "cell";
    case BlockKind::Quote: return "quote";
    case BlockKind::Code: return "code";
  }
  // Reached only for a value outside the enumerators, which falls back to the first kind's name.
  return "paragraph";
}

std::string_view SectionKindName(SectionKind kind) {
  switch (kind) {
    case SectionKind::Page: return "page";
    case SectionKind::Slide: return "slide";
    case SectionKind::Sheet: return "sheet";
    case SectionKind::Header: return "header";
    case SectionKind::Footer: return "footer";
    case SectionKind::Footnote: return "footnote";
    case SectionKind::Endnote: return "endnote";
    case SectionKind::Comment: return "comment";
    case SectionKind::Notes: return "notes";
    case SectionKind::Attachment: return "attachment";
    case SectionKind::Embedded: return "embedded";
  }
  return "page";
}

std::string MetadataValue(std::string_view text) {
  std::string value;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      // A run of white space becomes one pending space, dropped before the first character and at
      // the end: " a\t\n b  " gives "a b".
      space = !value.empty();
      continue;
    }
    if (space) value.push_back(' ');
    space = false;
    value.push_back(c);
  }
  if (value.size() > kMaxMetadataValueBytes) {
    size_t n = kMaxMetadataValueBytes;
    while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
    value.resize(n);
  }
  return value;
}

}  // namespace stream
