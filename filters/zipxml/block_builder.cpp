#include "block_builder.h"

#include "platform/core/text.h"

void BlockBuilder::Emit(std::u16string& text, bool continued) {
  if (discard_) return;
  if (!continued) sink_.Chunk(CHUNK_EOP, text);
  else if (!text.empty()) sink_.Chunk(CHUNK_NO_BREAK, text);
  text.clear();
}

void BlockBuilder::Spill(Frame& frame) {
  // A high surrogate waits for its pair.
  size_t n = frame.text.size();
  if (n && frame.text[n - 1] >= 0xD800 && frame.text[n - 1] <= 0xDBFF) --n;
  sink_.Chunk(frame.continued ? CHUNK_NO_BREAK : CHUNK_EOP, std::u16string_view(frame.text).substr(0, n));
  frame.text.erase(0, n);
  frame.continued = true;
}

void BlockBuilder::BeginParagraph() { open_.push_back({Kind::Paragraph, {}, 0}); }
void BlockBuilder::BeginRow() { open_.push_back({Kind::Row, {}, 0}); }
void BlockBuilder::BeginCell() { open_.push_back({Kind::Cell, {}, 0}); }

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

void BlockBuilder::Close() {
  Frame frame = std::move(open_.back());
  open_.pop_back();
  if (open_.empty()) {
    Emit(frame.text, frame.continued);
    return;
  }
  Frame& parent = open_.back();
  switch (parent.kind) {
    case Kind::Paragraph:
      // A block inside a paragraph (a text box): its own line, first.
      Emit(frame.text);
      break;
    case Kind::Cell:
      // Paragraphs and nested rows of a cell run on within the cell.
      if (parent.pieces++ > 0 && !frame.text.empty()) parent.text.push_back(u' ');
      parent.text += frame.text;
      break;
    case Kind::Row:
      if (frame.kind == Kind::Cell) {
        if (parent.pieces++ > 0) parent.text.push_back(u'\t');
        parent.text += frame.text;
      } else {
        // Text straight in a row, outside any cell: keep it as a cell.
        if (parent.pieces++ > 0) parent.text.push_back(u'\t');
        parent.text += frame.text;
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
  while (!open_.empty()) Close();
}
