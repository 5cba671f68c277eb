// Markdown (CommonMark with GFM pipe tables, UTF-8, LF) from a filter's
// stream: YAML front matter from the metadata, headings, nested lists,
// tables, page markers, notes as footnotes, headed sections for headers,
// footers, speaker notes and attached documents. Text is escaped so that it
// never turns into markup by accident; layout text is left out, as the
// markup says the same.
//
// Written as it is read: the renderer holds the current paragraph, the rows
// of a table's first lines (to know its width) and the notes of the current
// paragraph, each bounded.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filters/render/render.h"
#include "filters/render/render_output.h"

namespace render {

// A table's width is taken from its first rows, held until then.
constexpr size_t kMarkdownTableLookaheadRows = 64;
constexpr size_t kMarkdownTableLookaheadBytes = size_t(1) << 20;
// Columns of one table; cells past it join the last column.
constexpr size_t kMarkdownMaxTableColumns = 1024;
// Nested containers (list levels, quotes, notes) that indent their lines.
constexpr size_t kMarkdownMaxContainers = 32;
// Notes met inside a paragraph are written after it, and tables met inside
// a table's cell after that table; past this many bytes held the notes are
// written at the next block, wherever it stands, and a held table is cut.
constexpr size_t kMarkdownMaxHeldBytes = size_t(1) << 20;
// Notes and tables inside notes and tables, each with a place of its own to
// write to; deeper ones are read as text of their place.
constexpr size_t kMarkdownMaxHeldDepth = 4;

class MarkdownRenderer final : public DocumentRenderer {
 public:
  MarkdownRenderer(Utf8Sink& out, DocumentInfo info);
  bool Chunk(CHUNK_BREAKTYPE breakType) override;
  bool Text(std::string_view utf8) override;
  bool Event(const stream::Event& event) override;
  bool Finish(const RenderEnd& end) override;
  bool Stopped() const override { return out_.Stopped(); }

 private:
  enum class Leaf : uint8_t { None, Loose, Paragraph, Heading, ItemText };
  enum class Pending : uint8_t { None, Space, Line };
  struct Container {
    enum class Kind : uint8_t { ListItem, Quote, Note } kind = Kind::ListItem;
    int32_t level = 0;
    bool open = true;  // a list item stays after its end, as its list goes on
    bool markerWritten = false;
    std::string marker;
    std::string indent;
  };
  struct Table {
    std::vector<std::vector<std::string>> held;  // rows before the width is known
    size_t heldBytes = 0;
    size_t columns = 0;
    bool headerWritten = false;
    uint64_t rows = 0;
    uint64_t rowsLeftOut = 0;
    std::vector<std::string> row;
    std::vector<int32_t> coveredRows;  // per column: rows a span above still covers
    std::vector<std::pair<int32_t, int32_t>> spans;  // colSpan, rowSpan of the row's cells
  };
  // Where lines are written: the document, or the notes of a paragraph.
  struct Context {
    std::string* held = nullptr;  // null: the output
    bool nestedTable = false;     // holds a table met in a cell of the one outside
    bool heldCut = false;         // `held` reached its bound: the rest is left out
    std::vector<Container> containers;
    Leaf leaf = Leaf::None;
    int32_t headingLevel = 0;
    std::string text;  // the leaf's (or the cell's) text, escaped
    bool lineStart = true;
    Pending pending = Pending::None;
    bool linkOpen = false;
    size_t linkStart = 0;
    std::string linkTarget;
    std::optional<Table> table;
    size_t innerTables = 0;  // tables inside the table's cells, read as text
    bool inCell = false;
    bool anyLine = false;
    bool blankDue = false;
  };
  enum class Opened : uint8_t { Ignored, Leaf, ListItem, Quote, Table, Row, Cell, InnerRow, InnerCell, NestedTable };
  struct OpenBlock {
    stream::BlockKind kind;
    Opened opened;
  };
  struct OpenSection {
    stream::SectionKind kind;
    int32_t shiftBefore = 0;
    bool ownContext = false;  // a note read into a context of its own
    size_t containersBefore = 0;
  };

  Context& Current() { return contexts_.back(); }
  // In a table: text goes to a cell, line ends become <br>.
  static bool CellLike(const Context& c);
  void Start();
  void WriteFrontMatter();
  void Emit(Context& c, std::string_view bytes);
  void WriteLine(Context& c, std::string_view content);
  void BlankLine(Context& c);
  void BeginBlockLine(Context& c);
  void FlushLeaf(Context& c);
  void WriteLeafLines(Context& c, std::string_view text, bool first);
  void CloseLingering(Context& c);
  void CloseContainersTo(Context& c, size_t count);
  void EnsureLeaf(Context& c, Leaf leaf);
  void ApplyPending(Context& c);
  void AppendText(Context& c, std::string_view utf8);
  void WriteHeading(Context& c, int32_t level, std::string_view text);
  void WriteHtmlComment(Context& c, std::string_view text);
  void BeginListItem(Context& c, const stream::Event& event);
  void BeginNote(const stream::Event& event);
  void DecideNote(bool inText);
  void EndNote();
  void FlushHeldNotes(bool force);
  void WriteHeldLines(Context& c, std::string& held);
  void BeginTable(Context& c);
  void EndRow(Context& c);
  void EndCell(Context& c);
  void EndTable(Context& c);
  void WriteRow(Context& c, const std::vector<std::string>& cells);
  void WriteTableHead(Context& c);
  void OpenLink(Context& c, std::string_view target);
  void CloseLink(Context& c);
  void BeginBlock(const stream::Event& event);
  void EndBlock(stream::BlockKind kind);
  void BeginSection(const stream::Event& event);
  void EndSection(stream::SectionKind kind);
  void CloseBlock(Opened opened);
  void CloseSection(const OpenSection& section);
  int32_t HeadingLevel(int32_t level) const;
  std::string NoteLabel(stream::SectionKind kind);

  RenderOutput out_;
  DocumentInfo info_;
  bool started_ = false;
  std::vector<std::pair<std::string, std::string>> metadata_;
  std::vector<Context> contexts_;
  std::vector<std::string> heldNotes_;   // one per depth
  std::vector<std::string> heldTables_;  // one per depth
  std::vector<OpenBlock> blocks_;
  size_t blocksPastBound_ = 0;
  std::vector<OpenSection> sections_;
  size_t sectionsPastBound_ = 0;
  int32_t shift_ = 0;  // heading levels below an attachment's heading
  int32_t layoutDepth_ = 0;
  int64_t pages_ = 0;
  int64_t slides_ = 0;
  int64_t sheets_ = 0;
  int64_t notes_ = 0;
  int64_t comments_ = 0;
  // A note begun right after text outside any block: inside that paragraph
  // if its own text follows at once, after it if a break comes first.
  std::optional<stream::SectionKind> undecidedNote_;
};

// The text escaped so that Markdown shows it as it is (no line-start rules:
// those are applied per line as it is written).
void AppendMarkdownEscaped(std::string& out, std::string_view text);

}  // namespace render
