// Turns the block structure of a document (paragraphs, tables, rows, cells)
// into chunks: each top-level paragraph is one CHUNK_EOP chunk; a table row is
// one chunk with its cells separated by tabs; the paragraphs of one cell are
// joined by spaces; a table inside a cell becomes text of that cell. A
// paragraph opened inside another (a text box anchored in a paragraph) is
// emitted on its own, before the one that holds it.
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
  void BeginRow();
  void EndRow();
  void BeginCell();
  void EndCell();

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
    std::u16string text;
    size_t pieces = 0;
    bool continued = false;  // part of the paragraph went to the sink already
  };
  void Close();  // pops the innermost frame into its parent or the sink
  void Emit(std::u16string& text, bool continued = false);
  void Spill(Frame& frame);

  ChunkSink& sink_;
  bool discard_;
  std::vector<Frame> open_;
};
