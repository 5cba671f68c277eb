// JSON from a filter's stream: one object per document (schema:
// filters/render/document.schema.json), written as it is read.
//
//   {"source": NAME, "type": TYPE, "metadata": {KEY: VALUE, ...},
//    "blocks": [BLOCK, ...], "status": ..., "reason": ..., "hresult": ...}
//
// A block is a text block (paragraph, heading with its level, list item
// with its level and label, code) with its links and images, a table of
// rows of cells, a page marker, or a section holding blocks of its own
// (slide, sheet, header, footer, footnote, endnote, comment, notes, quote).
// An attachment or embedded document is a block holding a nested document
// of the same shape, at the place where it occurs: so nothing of either
// document is held back.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filters/render/render.h"
#include "filters/render/render_output.h"

namespace render {

// Links and images kept with one text block; past it they are left out.
constexpr size_t kJsonMaxInlineItems = 1024;
// Documents inside documents (attachments of attachments).
constexpr size_t kJsonMaxDocumentDepth = 16;

class JsonRenderer final : public DocumentRenderer {
 public:
  JsonRenderer(Utf8Sink& out, DocumentInfo info);
  bool Chunk(CHUNK_BREAKTYPE breakType) override;
  bool Text(std::string_view utf8) override;
  bool Event(const stream::Event& event) override;
  bool Finish(const RenderEnd& end) override;
  bool Stopped() const override { return out_.Stopped(); }

 private:
  enum class Pending : uint8_t { None, Space, Line };
  // A text block being read: what it is, and its text so far.
  struct Leaf {
    stream::BlockKind kind = stream::BlockKind::Paragraph;  // paragraph, heading, list item, code
    int32_t level = 0;
    std::string label;
    bool implicit = false;  // text outside any block: a paragraph per break
    bool written = false;   // a part of it is out: the rest is "continued"
  };
  struct Link {
    std::string text;
    std::string target;
  };
  struct Image {
    std::string alt;
    std::string name;
  };
  struct Table {
    uint64_t rows = 0;
    uint64_t rowsLeftOut = 0;
    bool rowOpen = false;
    bool anyCell = false;
    bool skipRow = false;
    int32_t colSpan = 1;
    int32_t rowSpan = 1;
  };
  enum class Opened : uint8_t { Ignored, Leaf, Quote, Table, Row, Cell, InnerTable, InnerRow, InnerCell };
  struct OpenBlock {
    stream::BlockKind kind;
    Opened opened;
  };
  // An array of blocks being written: a document's, or a section's.
  struct Level {
    bool document = false;
    bool bodyOpen = false;  // for a document: "blocks" begun (metadata written)
    bool first = true;
    std::vector<std::pair<std::string, std::string>> metadata;  // before the body
    std::vector<Leaf> leaves;  // the innermost is read; outer ones wait for it
    // A paragraph outside blocks was cut by a section (a note) and no break
    // came since: its next text continues it.
    bool resumable = false;
  };
  struct OpenSection {
    stream::SectionKind kind;
    bool opened = false;  // wrote a level of its own
  };

  std::vector<Leaf>& Leaves() { return levels_.back().leaves; }
  void OpenBody();
  void BeginItem();
  void WriteString(std::string_view text);
  void WriteLeaf();
  void EndLeaf();
  void BreakLeaves();
  void EnsureLeaf();
  void ApplyPending();
  void AppendText(std::string_view utf8);
  void BeginLevel(std::string_view head, bool document);
  void EndLevel();
  void BeginTable();
  void StartRow();
  void EndRow();
  void EndCell();
  void EndTable();
  void BeginBlock(const stream::Event& event);
  void CloseBlock(Opened opened);
  void EndBlock(stream::BlockKind kind);
  void BeginSection(const stream::Event& event);
  void EndSection(stream::SectionKind kind);
  bool InTable() const { return table_.has_value(); }

  RenderOutput out_;
  std::vector<Level> levels_;
  std::string text_;  // the innermost leaf's text, or the cell's
  std::vector<Link> links_;
  std::vector<Image> images_;
  bool linkOpen_ = false;
  size_t linkStart_ = 0;
  std::string linkTarget_;
  Pending pending_ = Pending::None;
  std::optional<Table> table_;
  bool inCell_ = false;
  size_t innerTables_ = 0;
  std::vector<OpenBlock> blocks_;
  size_t blocksPastBound_ = 0;
  std::vector<OpenSection> sections_;
  size_t sectionsPastBound_ = 0;
  int32_t layoutDepth_ = 0;
  int64_t pages_ = 0, slides_ = 0, sheets_ = 0;
  std::string scratch_;
};

}  // namespace render
