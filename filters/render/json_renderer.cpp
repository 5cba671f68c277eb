/*
 * Turns a stream of text, break, block, section, link, image and metadata events into one JSON
 * object: source and type first, then metadata, a blocks array, and on Finish the status, reason
 * and hresult. levels_ is a stack of open arrays (the document, quotes, sections, nested
 * documents); paragraph-like blocks are leaves, reached through Leaves(), whose text gathers in
 * text_ until WriteLeaf writes it as one item. While table_ holds a table, all text goes into its
 * cells instead. Break events only set pending_, which the next text applies, so breaks with no
 * text after them add nothing. Finish must come last, as it closes whatever is still open.
 */
#include "filters/render/json_renderer.h"

#include <cinttypes>
#include <cstdio>

#include "filters/render/render_text.h"
#include "platform/core/json_text.h"

namespace render {

JsonRenderer::JsonRenderer(Utf8Sink& out, DocumentInfo info) : out_(out) {
  // The bottom level is the document itself; every caller of EndLevel here checks size() > 1
  // first, so it is never popped.
  Level top;
  top.document = true;
  levels_.push_back(std::move(top));
  out_.Write("{\"source\":");
  WriteString(info.name);
  out_.Write(",\"type\":");
  WriteString(info.type);
}

void JsonRenderer::WriteString(std::string_view text) {
  // Builds the quoted, escaped string in scratch_ so each string reaches the sink in one Write.
  scratch_.assign(1, '"');
  AppendJsonBytes(scratch_, text);
  scratch_ += '"';
  out_.Write(scratch_);
}

void JsonRenderer::OpenBody() {
  Level& level = levels_.back();
  if (level.bodyOpen) return;
  level.bodyOpen = true;
  out_.Write(",\"metadata\":{");
  bool first = true;
  // Keys come out in the order of stream::kMetadataKeys and only the first value held for each is
  // written; a name not in that list is dropped. For example, two "title" entries give one "title"
  // key.
  for (const std::string_view key : stream::kMetadataKeys) {
    for (const auto& [name, value] : level.metadata) {
      if (name != key) continue;
      out_.Write(first ? "" : ",");
      first = false;
      WriteString(key);
      out_.Write(':');
      WriteString(value);
      break;
    }
  }
  level.metadata.clear();
  out_.Write("},\"blocks\":[");
}

// Opening a document's body first means metadata held until now is written before its first block.
void JsonRenderer::BeginItem() {
  Level& level = levels_.back();
  if (level.document) OpenBody();
  if (!level.first) out_.Write(',');
  level.first = false;
}

// For a document, head opens the nested document object, and its metadata and blocks array open
// later in OpenBody; other levels open straight into their blocks array.
void JsonRenderer::BeginLevel(std::string_view head, bool document) {
  BeginItem();
  out_.Write(head);
  Level level;
  level.document = document;
  level.bodyOpen = !document;
  levels_.push_back(std::move(level));
}

void JsonRenderer::EndLevel() {
  BreakLeaves();
  if (InTable()) EndTable();
  const bool document = levels_.back().document;
  // An empty nested document still gets its metadata object and blocks array before closing.
  if (document) OpenBody();
  levels_.pop_back();
  // A nested document closes its blocks, itself and the block holding it.
  out_.Write(document ? "]}}" : "]}");
}

// Writes text_ as one item of the innermost leaf's kind and clears text_, links_ and images_; the
// leaf itself stays open for more text.
void JsonRenderer::WriteLeaf() {
  std::vector<Leaf>& leaves = Leaves();
  if (leaves.empty()) return;
  Leaf& leaf = leaves.back();
  // A link still open is cut here: its text so far goes with this item, and linkStart_ returns to
  // 0 so the rest of it starts at the beginning of the next part.
  if (linkOpen_) {
    if (links_.size() < kJsonMaxInlineItems) links_.push_back({text_.substr(linkStart_), linkTarget_});
    linkStart_ = 0;
  }
  const std::string_view text = Trimmed(text_);
  // Text that trims to nothing, with no link or image, writes no item at all.
  if (!text.empty() || !links_.empty() || !images_.empty()) {
    BeginItem();
    out_.Write("{\"kind\":\"");
    out_.Write(stream::BlockKindName(leaf.kind));
    out_.Write('"');
    if (leaf.kind == stream::BlockKind::Heading || leaf.kind == stream::BlockKind::ListItem)
      out_.Write(",\"level\":" + std::to_string(leaf.level));
    if (leaf.kind == stream::BlockKind::ListItem && !leaf.label.empty()) {
      out_.Write(",\"label\":");
      WriteString(leaf.label);
    }
    out_.Write(",\"text\":");
    WriteString(text);
    // A second or later item from the same leaf (a long block split, or text resumed) is marked
    // continued.
    if (leaf.written) out_.Write(",\"continued\":true");
    if (!links_.empty()) {
      out_.Write(",\"links\":[");
      for (size_t i = 0; i < links_.size(); ++i) {
        out_.Write(i ? ",{\"text\":" : "{\"text\":");
        WriteString(Trimmed(links_[i].text));
        out_.Write(",\"target\":");
        WriteString(links_[i].target);
        out_.Write('}');
      }
      out_.Write(']');
    }
    if (!images_.empty()) {
      out_.Write(",\"images\":[");
      for (size_t i = 0; i < images_.size(); ++i) {
        out_.Write(i ? ",{\"alt\":" : "{\"alt\":");
        WriteString(images_[i].alt);
        if (!images_[i].name.empty()) {
          out_.Write(",\"name\":");
          WriteString(images_[i].name);
        }
        out_.Write('}');
      }
      out_.Write(']');
    }
    out_.Write('}');
    leaf.written = true;
  }
  text_.clear();
  links_.clear();
  images_.clear();
}

void JsonRenderer::EndLeaf() {
  WriteLeaf();
  linkOpen_ = false;
  pending_ = Pending::None;
  if (!Leaves().empty()) Leaves().pop_back();
}

// Writes pending text and drops the implicit leaves that held text outside any block.
void JsonRenderer::BreakLeaves() {
  WriteLeaf();
  std::vector<Leaf>& leaves = Leaves();
  // When that text was already written, resumable lets the next implicit leaf carry on as a
  // continued item unless a line break comes first.
  if (!leaves.empty() && leaves.back().implicit && leaves.back().written) levels_.back().resumable = true;
  while (!leaves.empty() && leaves.back().implicit) leaves.pop_back();
  pending_ = Pending::None;
}

void JsonRenderer::EnsureLeaf() {
  if (InTable()) {
    ApplyPending();
    return;
  }
  if (Leaves().empty()) {
    Leaf leaf;
    leaf.implicit = true;
    // A break of the Line kind since then starts a fresh item instead of continuing the earlier
    // one.
    leaf.written = levels_.back().resumable && pending_ != Pending::Line;
    levels_.back().resumable = false;
    Leaves().push_back(leaf);
    pending_ = Pending::None;
    return;
  }
  ApplyPending();
}

void JsonRenderer::ApplyPending() {
  const Pending pending = pending_;
  pending_ = Pending::None;
  // A break before any text is dropped, so a block never starts with a space or a newline.
  if (pending == Pending::None || text_.empty()) return;
  const bool heading = !InTable() && !Leaves().empty() && Leaves().back().kind == stream::BlockKind::Heading;
  // Inside a heading every break becomes a single space, as a heading item holds one line.
  if (pending == Pending::Space || heading) {
    if (text_.back() != ' ' && text_.back() != '\n') text_ += ' ';
    return;
  }
  if (!InTable() && !Leaves().empty() && Leaves().back().implicit) {
    // Text outside blocks: a paragraph per paragraph break.
    WriteLeaf();
    Leaves().back().written = false;
    return;
  }
  // Otherwise the break becomes a newline inside the same item.
  if (text_.back() != '\n') text_ += '\n';
}

void JsonRenderer::AppendText(std::string_view utf8) {
  // A cell stops at kRenderMaxCellBytes and ends with a single "…" however much more arrives;
  // other blocks are written in parts once they pass kRenderMaxBlockBytes.
  const size_t bound = InTable() ? kRenderMaxCellBytes : kRenderMaxBlockBytes;
  if (InTable() && text_.size() >= bound) {
    if (!text_.ends_with("…")) text_ += "…";
    return;
  }
  SplitLines(
      utf8, [&](std::string_view run) { text_.append(run); },
      [&] {
        // Line breaks collapse into one newline and none is added at the start of the text.
        if (!text_.empty() && text_.back() != '\n') text_ += '\n';
      },
      [&] { text_ += ' '; });
  // A block too long to hold is written in parts.
  if (!InTable() && text_.size() > bound) WriteLeaf();
}

// text_ is cleared because BreakLeaves has already written any text that was pending.
void JsonRenderer::BeginTable() {
  BreakLeaves();
  BeginItem();
  out_.Write("{\"kind\":\"table\",\"rows\":[");
  table_.emplace();
  text_.clear();
}

void JsonRenderer::StartRow() {
  Table& t = *table_;
  t.rowOpen = true;
  t.anyCell = false;
  // Rows past kRenderMaxTableRows are counted for rows_left_out and not written, and neither are
  // their cells.
  t.skipRow = t.rows >= kRenderMaxTableRows;
  if (t.skipRow) {
    ++t.rowsLeftOut;
    return;
  }
  out_.Write(t.rows ? ",[" : "[");
  ++t.rows;
}

void JsonRenderer::EndCell() {
  Table& t = *table_;
  // Text ended as a cell before any row event still gets a row to go into.
  if (!t.rowOpen) StartRow();
  if (!t.skipRow) {
    out_.Write(t.anyCell ? ",{\"text\":" : "{\"text\":");
    WriteString(Trimmed(text_));
    if (t.colSpan > 1) out_.Write(",\"col_span\":" + std::to_string(t.colSpan));
    if (t.rowSpan > 1) out_.Write(",\"row_span\":" + std::to_string(t.rowSpan));
    out_.Write('}');
    t.anyCell = true;
  }
  // Spans reset to 1, so a cell without span values writes no col_span or row_span.
  t.colSpan = t.rowSpan = 1;
  text_.clear();
  inCell_ = false;
  pending_ = Pending::None;
}

void JsonRenderer::EndRow() {
  Table& t = *table_;
  if (inCell_) EndCell();
  // Text between the cells of a row, where a filter said no cell.
  if (!Trimmed(text_).empty()) EndCell();
  text_.clear();
  if (t.rowOpen && !t.skipRow) out_.Write(']');
  t.rowOpen = false;
}

void JsonRenderer::EndTable() {
  Table& t = *table_;
  // Text or a cell still open when the table ends is written as a last cell and row.
  if (inCell_ || t.rowOpen || !Trimmed(text_).empty()) EndRow();
  out_.Write(']');
  if (t.rowsLeftOut) out_.Write(",\"rows_left_out\":" + std::to_string(t.rowsLeftOut));
  out_.Write('}');
  table_.reset();
  innerTables_ = 0;
  text_.clear();
  pending_ = Pending::None;
}

bool JsonRenderer::Chunk(CHUNK_BREAKTYPE breakType) {
  // A word break becomes a space only when no line break is already pending; sentence, paragraph
  // and chapter breaks become line breaks and stop text from resuming an earlier item.
  if (breakType == CHUNK_EOW) {
    if (pending_ == Pending::None) pending_ = Pending::Space;
  } else if (breakType == CHUNK_EOS || breakType == CHUNK_EOP || breakType == CHUNK_EOC) {
    pending_ = Pending::Line;
    levels_.back().resumable = false;
  }
  return !out_.Stopped();
}

bool JsonRenderer::Text(std::string_view utf8) {
  // Text inside BeginLayout and EndLayout is the plain layout's (the blank line a filter puts
  // between slides, for example) and is left out here.
  if (layoutDepth_ > 0 || utf8.empty()) return !out_.Stopped();
  if (InTable()) {
    // Space between a table's cells is the plain layout's.
    if (!inCell_ && AllBlank(utf8)) return !out_.Stopped();
    ApplyPending();
  } else if (Leaves().empty()) {
    // Blank text outside any block starts no item.
    if (AllBlank(utf8)) return !out_.Stopped();
    EnsureLeaf();
  } else {
    ApplyPending();
  }
  AppendText(utf8);
  return !out_.Stopped();
}

void JsonRenderer::BeginBlock(const stream::Event& event) {
  using stream::BlockKind;
  levels_.back().resumable = false;
  // Each block that is taken goes on blocks_ together with what it opened, so EndBlock undoes
  // exactly that.
  if (!blocks_.HasRoom()) return;
  Opened opened = Opened::Ignored;
  switch (event.block) {
    case BlockKind::Table:
      // A table inside a table is flattened into the cell's text: its rows become line breaks and
      // its cells spaces.
      if (InTable()) {
        ++innerTables_;
        pending_ = Pending::Line;
        opened = Opened::InnerTable;
      } else {
        BeginTable();
        opened = Opened::Table;
      }
      break;
    case BlockKind::Row:
      if (innerTables_ > 0) {
        pending_ = Pending::Line;
        opened = Opened::InnerRow;
      } else if (InTable()) {
        if (table_->rowOpen) EndRow();
        StartRow();
        opened = Opened::Row;
      }
      break;
    case BlockKind::Cell:
      if (innerTables_ > 0) {
        if (pending_ == Pending::None) pending_ = Pending::Space;
        opened = Opened::InnerCell;
      } else if (InTable()) {
        if (inCell_) EndCell();
        if (!table_->rowOpen) StartRow();
        if (AllBlank(text_)) text_.clear();
        inCell_ = true;
        pending_ = Pending::None;
        table_->colSpan = std::max(event.colSpan, 1);
        table_->rowSpan = std::max(event.rowSpan, 1);
        opened = Opened::Cell;
      }
      break;
    case BlockKind::Quote:
      if (InTable()) {
        pending_ = Pending::Line;
        break;
      }
      BreakLeaves();
      // Past the depth bound a quote still ends the text before it, but its contents go into the
      // current level.
      if (levels_.size() < kRenderMaxOpenSections + kJsonMaxDocumentDepth) {
        BeginLevel("{\"kind\":\"quote\",\"blocks\":[", false);
        opened = Opened::Quote;
      }
      break;
    case BlockKind::Paragraph:
    case BlockKind::Code:
      // Paragraphs inside a list item or a cell are its text.
      if (InTable() || (!Leaves().empty() && !Leaves().back().implicit)) {
        pending_ = Pending::Line;
        break;
      }
      [[fallthrough]];
    case BlockKind::Heading:
    case BlockKind::ListItem: {
      if (InTable()) {
        pending_ = Pending::Line;
        if (event.block == BlockKind::ListItem && !event.label.empty()) {
          ApplyPending();
          text_ += CleanUtf8(event.label);
          text_ += ' ';
        }
        break;
      }
      BreakLeaves();
      Leaf leaf;
      leaf.kind = event.block;
      leaf.level = event.level;
      if (event.block == BlockKind::ListItem) {
        leaf.label = CleanUtf8(event.label);
        // A list item with no level is one deeper than the list items already open; inside one
        // open list item it gets level 2.
        if (leaf.level <= 0) {
          leaf.level = 1;
          for (const Leaf& outer : Leaves()) leaf.level += outer.kind == BlockKind::ListItem;
        }
      }
      // A heading's level is at least 1.
      if (event.block == BlockKind::Heading) leaf.level = std::max(leaf.level, 1);
      Leaves().push_back(std::move(leaf));
      opened = Opened::Leaf;
      break;
    }
  }
  blocks_.Push({event.block, opened});
}

void JsonRenderer::CloseBlock(Opened opened) {
  switch (opened) {
    case Opened::Ignored:
    case Opened::InnerRow:
    case Opened::InnerTable:
      pending_ = Pending::Line;
      break;
    case Opened::InnerCell:
      if (pending_ == Pending::None) pending_ = Pending::Space;
      break;
    case Opened::Leaf:
      if (!InTable()) {
        while (!Leaves().empty() && Leaves().back().implicit) EndLeaf();
        EndLeaf();
      }
      break;
    case Opened::Quote:
      if (levels_.size() > 1 && !levels_.back().document) EndLevel();
      break;
    case Opened::Table:
      if (InTable()) EndTable();
      break;
    case Opened::Row:
      if (InTable()) EndRow();
      break;
    case Opened::Cell:
      if (InTable() && inCell_) EndCell();
      break;
  }
}

void JsonRenderer::EndBlock(stream::BlockKind kind) {
  blocks_.End(kind, [this](const OpenBlock& open) {
    if (open.opened == Opened::InnerTable && innerTables_ > 0) --innerTables_;
    CloseBlock(open.opened);
  });
}

void JsonRenderer::BeginSection(const stream::Event& event) {
  using stream::SectionKind;
  if (!sections_.HasRoom()) return;
  OpenSection section{event.section, false};
  // Inside a table a section's text joins the cell: a cell holds text only.
  if (InTable()) {
    sections_.Push(section);
    return;
  }
  BreakLeaves();
  std::string head = "{\"kind\":\"";
  head += stream::SectionKindName(event.section);
  head += '"';
  const std::string name = CleanUtf8(event.name);
  const std::string label = CleanUtf8(event.label);
  switch (event.section) {
    case SectionKind::Page:
      // A page is a single marker item, not a level. A page with no number gets the previous one
      // plus 1, so pages numbered 0, 0 become 1 and 2.
      pages_ = event.number > 0 ? event.number : pages_ + 1;
      BeginItem();
      out_.Write(head + ",\"number\":" + std::to_string(pages_) + "}");
      break;
    case SectionKind::Attachment:
    case SectionKind::Embedded: {
      // Past the depth bound an embedded document's contents go into the current level and the
      // section stays unopened.
      if (levels_.size() >= kJsonMaxDocumentDepth + kRenderMaxOpenSections) break;
      std::string nested;
      AppendJsonBytes(nested, name);
      std::string type;
      AppendJsonBytes(type, CleanUtf8(event.type));
      head += ",\"name\":\"" + nested + "\",\"document\":{\"source\":\"" + nested + "\",\"type\":\"" + type + "\"";
      BeginLevel(head, true);
      section.opened = true;
      break;
    }
    default: {
      // Slides and sheets are numbered in the same way as pages.
      if (event.section == SectionKind::Slide) slides_ = event.number > 0 ? event.number : slides_ + 1;
      if (event.section == SectionKind::Sheet) sheets_ = event.number > 0 ? event.number : sheets_ + 1;
      const int64_t number = event.section == SectionKind::Slide   ? slides_
                             : event.section == SectionKind::Sheet ? sheets_
                                                                   : event.number;
      if (number > 0) head += ",\"number\":" + std::to_string(number);
      if (!name.empty()) {
        head += ",\"name\":\"";
        AppendJsonBytes(head, name);
        head += '"';
      }
      if (!label.empty()) {
        head += ",\"label\":\"";
        AppendJsonBytes(head, label);
        head += '"';
      }
      head += ",\"blocks\":[";
      BeginLevel(head, false);
      section.opened = true;
      break;
    }
  }
  sections_.Push(section);
}

void JsonRenderer::EndSection(stream::SectionKind kind) {
  sections_.End(kind, [this](const OpenSection& section) {
    if (section.opened && levels_.size() > 1) {
      // What the section still holds ends with it.
      while (!Leaves().empty()) EndLeaf();
      EndLevel();
    }
  });
}

bool JsonRenderer::Event(const stream::Event& event) {
  using stream::EventKind;
  switch (event.kind) {
    case EventKind::BeginLayout: ++layoutDepth_; break;
    case EventKind::EndLayout:
      if (layoutDepth_ > 0) --layoutDepth_;
      break;
    case EventKind::Metadata: {
      Level& level = levels_.back();
      // Before the document's body opens, metadata is held for OpenBody, at most twice as many
      // entries as there are known keys; after that each entry becomes a metadata item among the
      // blocks.
      if (level.document && !level.bodyOpen) {
        if (level.metadata.size() < std::size(stream::kMetadataKeys) * 2)
          level.metadata.emplace_back(CleanUtf8(event.name), CleanUtf8(event.text));
      } else {
        BeginItem();
        out_.Write("{\"kind\":\"metadata\",\"key\":");
        WriteString(CleanUtf8(event.name));
        out_.Write(",\"value\":");
        WriteString(CleanUtf8(event.text));
        out_.Write('}');
      }
      break;
    }
    case EventKind::BeginBlock: BeginBlock(event); break;
    case EventKind::EndBlock: EndBlock(event.block); break;
    case EventKind::BeginSection: BeginSection(event); break;
    case EventKind::EndSection: EndSection(event.section); break;
    case EventKind::BeginLink:
      // Links inside layout text or table cells, or nested in another link, are ignored; a link is
      // kept as an offset into text_.
      if (layoutDepth_ > 0 || InTable() || linkOpen_) break;
      EnsureLeaf();
      linkOpen_ = true;
      linkStart_ = text_.size();
      linkTarget_ = CleanUtf8(event.name);
      break;
    case EventKind::EndLink:
      if (!linkOpen_) break;
      linkOpen_ = false;
      // A link that wraps no text is dropped.
      if (links_.size() < kJsonMaxInlineItems && linkStart_ < text_.size())
        links_.push_back({text_.substr(linkStart_), linkTarget_});
      break;
    case EventKind::Image:
      if (layoutDepth_ > 0 || InTable() || (event.text.empty() && event.name.empty())) break;
      EnsureLeaf();
      if (images_.size() < kJsonMaxInlineItems) images_.push_back({CleanUtf8(event.text), CleanUtf8(event.name)});
      break;
  }
  return !out_.Stopped();
}

bool JsonRenderer::Finish(const RenderEnd& end) {
  out_.Closing();
  // Closes every nested level with its leaves, then the top level's leaves and table, so the JSON
  // is complete whatever the filter left open.
  while (levels_.size() > 1) {
    while (!Leaves().empty()) EndLeaf();
    EndLevel();
  }
  while (!Leaves().empty()) EndLeaf();
  if (InTable()) EndTable();
  OpenBody();
  out_.Write("],\"status\":");
  WriteString(end.status);
  out_.Write(",\"reason\":");
  if (end.reason.empty()) {
    out_.Write("null");
  } else {
    WriteString(end.reason);
  }
  char code[16];
  // The code is written as eight uppercase hex digits, for example 1 as "0x00000001".
  std::snprintf(code, sizeof code, "0x%08" PRIX32, static_cast<uint32_t>(end.code));
  out_.Write(",\"hresult\":\"");
  out_.Write(code);
  out_.Write("\"}\n");
  // The result is what the sink's Flush returns.
  return out_.Flush();
}

}  // namespace render
