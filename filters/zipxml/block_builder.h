// Turns the block structure of a document (paragraphs, tables, rows, cells)
// into chunks: each top-level paragraph is one CHUNK_EOP chunk; a table row is
// one chunk with its cells separated by tabs; the paragraphs of one cell are
// joined by spaces; a table inside a cell becomes text of that cell. A
// paragraph opened inside another (a text box anchored in a paragraph) is
// emitted on its own, before the one that holds it.
//
// The structure goes with the text as events (stream_events.h): rows and
// cells say so themselves, a paragraph says it is a heading or a list item,
// and events a reader gives are kept at their place in the held text, so
// they reach the sink where that text does.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "filters/core/chunk_filter.h"

// Characters a top-level paragraph gathers before they go to the sink as a
// piece of their own, so a document of one endless paragraph is not held.
constexpr size_t kMaxHeldParagraphChars = size_t(64) * 1024;

class BlockBuilder {
 public:
  enum class Mode { Emit, Discard };
  // A discarding builder follows the structure and keeps no text: for a
  // story that another pass over the same part emits.
  explicit BlockBuilder(ChunkSink& sink, Mode mode = Mode::Emit) : sink_(sink), discard_(mode == Mode::Discard) {}

  void BeginParagraph();
  void EndParagraph();
  // A table around rows: only its events, the rows give the text.
  void BeginTable();
  void EndTable();
  void BeginRow();
  void EndRow();
  // A covered cell (the place another cell's span takes) shows in the plain
  // layout alone: its place is said by the spanning cell.
  enum class CellKind { Own, Covered };
  void BeginCell(CellKind kind = CellKind::Own);
  void EndCell();
  // Spans of the innermost open cell, said before it ends.
  void CellSpan(int32_t colSpan, int32_t rowSpan);

  // The innermost paragraph (one is opened if none is) is a heading, a list
  // item...: its block begins here and ends with the paragraph.
  void ParagraphBlock(stream::BlockKind kind, int32_t level = 0, std::string_view label = {});
  // Events at the current place in the text.
  void Event(stream::Event event);
  void BeginLink(std::string_view target);
  void EndLink();
  void Image(std::string_view altText, std::string_view name = {});
  // A section (a note, a header) holds whole blocks: what is open ends first.
  void BeginSection(stream::SectionKind kind, std::string_view label = {});
  void EndSection(stream::SectionKind kind);
  // Text that only the plain layout shows (a list label, a note's mark).
  void Layout(std::u16string_view text);
  // A page break: the page section ends and the next begins at the nearest
  // point where no paragraph or table is open, so blocks stay nested in
  // pages. Pages are counted from 1, which BeginPages opens.
  void BeginPages();
  void PageBreak();
  void EndPages();

  // Text of the innermost open paragraph (one is opened if none is).
  void Text(std::u16string_view text);
  void Text(char16_t c) { Text(std::u16string_view(&c, 1)); }
  // UTF-8 from the XML parser.
  void TextUtf8(std::string_view utf8);

  // An empty paragraph: a blank line between slides, for example.
  void BlankLine();
  // Closes whatever is open, so the text read so far is kept (on damage, or
  // at the end of a part).
  void Flush();

 private:
  enum class Kind { Paragraph, Row, Cell };
  struct Frame {
    Kind kind;
    std::u16string text{};
    size_t pieces = 0;
    bool continued = false;  // part of the paragraph went to the sink already
    bool block = false;      // a ParagraphBlock was begun
    bool covered = false;    // a covered cell
    stream::BlockKind blockKind = stream::BlockKind::Paragraph;
    int32_t colSpan = 1, rowSpan = 1;
    std::vector<ChunkSink::Marker> markers{};  // offsets into `text`
  };
  void Close();  // pops the innermost frame into its parent or the sink
  void Emit(Frame& frame, bool continued = false);
  void Spill(Frame& frame);
  void Mark(stream::Event event);
  void MarkAt(Frame& frame, size_t offset, stream::Event event);
  void Append(Frame& parent, Frame& child);
  void AppendLayout(Frame& frame, std::u16string_view text);
  void TopLevelClosed();
  void EmitPageBreak();

  ChunkSink& sink_;
  bool discard_;
  std::vector<Frame> open_;
  std::vector<size_t> tables_;  // per open table: frames open when it began
  int64_t page_ = 0;        // 0: pages not counted
  bool pageBreakDue_ = false;
};
