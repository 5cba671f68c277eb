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

}  // namespace stream
