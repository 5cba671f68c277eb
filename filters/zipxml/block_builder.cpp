#include "block_builder.h"

#include <algorithm>

#include "platform/core/text.h"

namespace {
using stream::BareEvent;
using stream::BlockEvent;
}  // namespace

void BlockBuilder::MarkAt(Frame& frame, size_t offset, stream::Event event) {
  frame.markers.push_back({offset, std::move(event)});
}

void BlockBuilder::Mark(stream::Event event) {
  if (discard_) return;
  if (open_.empty()) {
    sink_.Event(std::move(event));
    return;
  }
  Frame& frame = open_.back();
  MarkAt(frame, frame.text.size(), std::move(event));
}

void BlockBuilder::Emit(Frame& frame, bool continued) {
  if (discard_) return;
  if (continued && frame.text.empty()) {
    // Nothing more to say in the text: the events go after what went.
    for (ChunkSink::Marker& marker : frame.markers) sink_.Event(std::move(marker.event));
  } else {
    AppendEntry(sink_, {CHUNK_EOP, std::move(frame.text), std::move(frame.markers)},
                continued ? CHUNK_NO_BREAK : CHUNK_EOP);
  }
  frame.text.clear();
  frame.markers.clear();
}

void BlockBuilder::Spill(Frame& frame) {
  // A high surrogate waits for its pair.
  size_t n = frame.text.size();
  if (n && frame.text[n - 1] >= 0xD800 && frame.text[n - 1] <= 0xDBFF) --n;
  Frame piece{.kind = frame.kind, .text = frame.text.substr(0, n)};
  // Events in the part that goes now go with it; the rest move down.
  auto split = std::stable_partition(frame.markers.begin(), frame.markers.end(),
                                     [n](const ChunkSink::Marker& m) { return m.offset <= n; });
  piece.markers.assign(std::make_move_iterator(frame.markers.begin()), std::make_move_iterator(split));
  frame.markers.erase(frame.markers.begin(), split);
  for (ChunkSink::Marker& m : frame.markers) m.offset -= n;
  Emit(piece, frame.continued);
  frame.text.erase(0, n);
  frame.continued = true;
}

void BlockBuilder::BeginParagraph() { open_.push_back({.kind = Kind::Paragraph}); }
void BlockBuilder::BeginRow() { open_.push_back({.kind = Kind::Row}); }
void BlockBuilder::BeginCell(CellKind kind) { open_.push_back({.kind = Kind::Cell, .covered = kind == CellKind::Covered}); }

void BlockBuilder::BeginTable() {
  tables_.push_back(open_.size());
  Mark(BlockEvent(stream::EventKind::BeginBlock, stream::BlockKind::Table));
}

void BlockBuilder::EndTable() {
  if (tables_.empty()) return;
  // Rows and cells the table left open end with it.
  while (open_.size() > tables_.back()) Close();
  tables_.pop_back();
  Mark(BlockEvent(stream::EventKind::EndBlock, stream::BlockKind::Table));
  if (tables_.empty() && open_.empty()) TopLevelClosed();
}

void BlockBuilder::CellSpan(int32_t colSpan, int32_t rowSpan) {
  for (auto frame = open_.rbegin(); frame != open_.rend(); ++frame) {
    if (frame->kind != Kind::Cell) continue;
    frame->colSpan = std::max(colSpan, 1);
    frame->rowSpan = std::max(rowSpan, 1);
    return;
  }
}

void BlockBuilder::ParagraphBlock(stream::BlockKind kind, int32_t level, std::string_view label) {
  if (discard_) return;
  if (open_.empty() || open_.back().kind != Kind::Paragraph) BeginParagraph();
  Frame& frame = open_.back();
  if (frame.block) return;  // one block per paragraph
  frame.block = true;
  frame.blockKind = kind;
  stream::Event e = BlockEvent(stream::EventKind::BeginBlock, kind);
  e.level = level;
  e.label = label;
  // Before what the paragraph holds so far: a page break at its start.
  MarkAt(frame, frame.text.size(), std::move(e));
}

void BlockBuilder::Event(stream::Event event) { Mark(std::move(event)); }

void BlockBuilder::BeginLink(std::string_view target) {
  stream::Event e;
  e.kind = stream::EventKind::BeginLink;
  e.name = target;
  Mark(std::move(e));
}

void BlockBuilder::EndLink() { Mark(BareEvent(stream::EventKind::EndLink)); }

void BlockBuilder::Image(std::string_view altText, std::string_view name) { Mark(stream::ImageEvent(altText, name)); }

void BlockBuilder::BeginSection(stream::SectionKind kind, std::string_view label) {
  Flush();
  stream::Event e;
  e.kind = stream::EventKind::BeginSection;
  e.section = kind;
  e.label = label;
  Mark(std::move(e));
}

void BlockBuilder::EndSection(stream::SectionKind kind) {
  Flush();
  stream::Event e;
  e.kind = stream::EventKind::EndSection;
  e.section = kind;
  Mark(std::move(e));
}

void BlockBuilder::AppendLayout(Frame& frame, std::u16string_view text) {
  MarkAt(frame, frame.text.size(), BareEvent(stream::EventKind::BeginLayout));
  frame.text.append(text);
  MarkAt(frame, frame.text.size(), BareEvent(stream::EventKind::EndLayout));
}

void BlockBuilder::Layout(std::u16string_view text) {
  if (text.empty() || discard_) return;
  if (open_.empty() || open_.back().kind != Kind::Paragraph) BeginParagraph();
  AppendLayout(open_.back(), text);
}

void BlockBuilder::BeginPages() {
  if (discard_ || page_ > 0) return;
  page_ = 1;
  stream::Event e;
  e.kind = stream::EventKind::BeginSection;
  e.section = stream::SectionKind::Page;
  e.number = page_;
  Mark(std::move(e));
}

void BlockBuilder::EmitPageBreak() {
  pageBreakDue_ = false;
  stream::Event end;
  end.kind = stream::EventKind::EndSection;
  end.section = stream::SectionKind::Page;
  sink_.Event(std::move(end));
  stream::Event begin;
  begin.kind = stream::EventKind::BeginSection;
  begin.section = stream::SectionKind::Page;
  begin.number = ++page_;
  sink_.Event(std::move(begin));
}

void BlockBuilder::PageBreak() {
  if (discard_ || page_ == 0) return;
  // A break before any text of the block that holds it moves before that
  // block; any other waits for the block's end.
  if (open_.empty() && tables_.empty()) {
    EmitPageBreak();
  } else if (open_.size() == 1 && tables_.empty() && open_[0].kind == Kind::Paragraph && open_[0].text.empty() &&
             !open_[0].continued) {
    Frame& frame = open_[0];
    stream::Event end;
    end.kind = stream::EventKind::EndSection;
    end.section = stream::SectionKind::Page;
    stream::Event begin;
    begin.kind = stream::EventKind::BeginSection;
    begin.section = stream::SectionKind::Page;
    begin.number = ++page_;
    frame.markers.insert(frame.markers.begin(), {0, std::move(begin)});
    frame.markers.insert(frame.markers.begin(), {0, std::move(end)});
  } else {
    pageBreakDue_ = true;
  }
}

void BlockBuilder::EndPages() {
  if (page_ == 0) return;
  Flush();
  page_ = 0;
  pageBreakDue_ = false;
  stream::Event e;
  e.kind = stream::EventKind::EndSection;
  e.section = stream::SectionKind::Page;
  sink_.Event(std::move(e));
}

void BlockBuilder::TopLevelClosed() {
  if (pageBreakDue_ && !discard_) EmitPageBreak();
}

void BlockBuilder::EndParagraph() {
  if (!open_.empty() && open_.back().kind == Kind::Paragraph) Close();
}

void BlockBuilder::EndCell() {
  while (!open_.empty() && open_.back().kind == Kind::Paragraph) Close();
  if (!open_.empty() && open_.back().kind == Kind::Cell) Close();
}

void BlockBuilder::EndRow() {
  while (!open_.empty() && open_.back().kind != Kind::Row) Close();
  if (!open_.empty()) Close();
}

void BlockBuilder::Append(Frame& parent, Frame& child) {
  const size_t base = parent.text.size();
  for (ChunkSink::Marker& m : child.markers) parent.markers.push_back({base + m.offset, std::move(m.event)});
  parent.text += child.text;
}

void BlockBuilder::Close() {
  Frame frame = std::move(open_.back());
  open_.pop_back();
  if (!discard_) {
    // A frame's own block events wrap what it holds.
    using stream::BlockKind;
    using stream::EventKind;
    if (frame.kind == Kind::Paragraph && frame.block) {
      MarkAt(frame, frame.text.size(), BlockEvent(EventKind::EndBlock, frame.blockKind));
    } else if (frame.kind == Kind::Cell && !frame.covered) {
      stream::Event begin = BlockEvent(EventKind::BeginBlock, BlockKind::Cell);
      begin.colSpan = frame.colSpan;
      begin.rowSpan = frame.rowSpan;
      frame.markers.insert(frame.markers.begin(), {0, std::move(begin)});
      MarkAt(frame, frame.text.size(), BlockEvent(EventKind::EndBlock, BlockKind::Cell));
    } else if (frame.kind == Kind::Row) {
      frame.markers.insert(frame.markers.begin(), {0, BlockEvent(EventKind::BeginBlock, BlockKind::Row)});
      MarkAt(frame, frame.text.size(), BlockEvent(EventKind::EndBlock, BlockKind::Row));
    }
  }
  if (open_.empty()) {
    Emit(frame, frame.continued);
    if (tables_.empty()) TopLevelClosed();
    return;
  }
  Frame& parent = open_.back();
  switch (parent.kind) {
    case Kind::Paragraph:
      // A block inside a paragraph (a text box): its own line, first.
      Emit(frame);
      break;
    case Kind::Cell:
      // Paragraphs and nested rows of a cell run on within the cell.
      if (parent.pieces++ > 0 && !frame.text.empty()) parent.text.push_back(u' ');
      Append(parent, frame);
      break;
    case Kind::Row:
      if (parent.pieces++ > 0) AppendLayout(parent, u"\t");
      if (frame.covered) {
        // Its separator and whatever it holds are layout, its events dropped.
        if (!frame.text.empty()) AppendLayout(parent, frame.text);
      } else if (frame.kind == Kind::Cell) {
        Append(parent, frame);
      } else {
        // Text straight in a row, outside any cell: keep it as a cell.
        MarkAt(parent, parent.text.size(), BlockEvent(stream::EventKind::BeginBlock, stream::BlockKind::Cell));
        Append(parent, frame);
        MarkAt(parent, parent.text.size(), BlockEvent(stream::EventKind::EndBlock, stream::BlockKind::Cell));
      }
      break;
  }
}

void BlockBuilder::Text(std::u16string_view text) {
  // A full sink takes nothing more: gathering text for it is wasted work.
  if (text.empty() || discard_ || sink_.Full()) return;
  if (open_.empty() || open_.back().kind != Kind::Paragraph) BeginParagraph();
  Frame& frame = open_.back();
  if (frame.text.size() + text.size() > kMaxHeldFilterUnits) {
    // More than the sink could hold at once: the text is cut here, and the
    // sink says so.
    sink_.Refuse();
    return;
  }
  frame.text.append(text);
  if (open_.size() == 1 && frame.text.size() >= kMaxHeldParagraphChars) Spill(frame);
}

void BlockBuilder::TextUtf8(std::string_view utf8) { Text(Utf8ToUtf16(utf8)); }

void BlockBuilder::BlankLine() {
  Flush();
  if (!discard_) sink_.Chunk(CHUNK_EOP, {});
}

void BlockBuilder::Flush() {
  // Innermost table first: each ends the rows and cells opened in it.
  while (!tables_.empty()) EndTable();
  while (!open_.empty()) Close();
}
