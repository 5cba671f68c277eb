/*
 * Turns a filter's stream of breaks, text and events into Markdown, written as it is read, with
 * YAML front matter ahead of the first byte. A Context holds one place of writing: the open leaf's
 * text, the containers (list items, quotes, notes) whose markers and indents begin each line, and
 * any open table. contexts_[0] writes to the output; notes met inside a paragraph and tables
 * inside a cell push a context whose lines go to a held string, written later by WriteHeldLines
 * once the enclosing paragraph or table ends. Text builds up escaped in the context, and FlushLeaf
 * writes it out when its block ends.
 */
#include "filters/render/markdown_renderer.h"

#include <algorithm>
#include <cctype>

#include "filters/render/render_text.h"
#include "platform/core/text.h"

namespace render {
namespace {

// A YAML double-quoted scalar.
std::string YamlQuoted(std::string_view value) {
  // Escapes '"' and '\\' with a backslash, newline and tab as \n and \t, and other control bytes
  // as \x with two hex digits; bytes of 0x80 and up pass as they are. For example a"b gives
  // "a\"b".
  std::string out = "\"";
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// At most 18 ASCII digits, so any value accepted fits in a signed 64-bit integer and can be
// written unquoted.
bool IsCount(std::string_view value) {
  return !value.empty() && value.size() <= 18 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A link or image destination: bare when it holds nothing Markdown reads,
// else in angle brackets.
std::string Destination(std::string_view target) {
  // Control bytes are dropped; '<', '>' and '\\' are percent-encoded so the bracket form cannot be
  // closed early. For example "a b(c)" gives "<a b(c)>" and "x<y" gives "x%3Cy", bare.
  std::string clean;
  bool angle = false;
  for (const char c : CleanUtf8(target)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    if (c == ' ' || c == '(' || c == ')') angle = true;
    if (c == '<') {
      clean += "%3C";
    } else if (c == '>') {
      clean += "%3E";
    } else if (c == '\\') {
      clean += "%5C";
    } else {
      clean += c;
    }
  }
  return angle ? "<" + clean + ">" : clean;
}

// The escapes a line needs at its start, where '#', '-', '+', '=', '>' and
// "1." or "1)" would open a block.
void AppendLineStart(std::string& out, std::string_view line) {
  // Only the first character matters. '#' is not handled here because text reaching this has been
  // through AppendMarkdownEscaped, which escapes '#' everywhere.
  if (line.empty()) return;
  const char first = line.front();
  if (first == '-' || first == '+' || first == '=' || first == '>') {
    out += '\\';
    out.append(line);
    return;
  }
  // For a digit run followed by '.' or ')', the backslash goes before the punctuation: "12. x"
  // becomes "12\. x".
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) {
    out.append(line.substr(0, digits));
    out += '\\';
    out.append(line.substr(digits));
    return;
  }
  out.append(line);
}

// A label that Markdown's own marker says as well: a bullet of one
// character, or "12." / "12)".
enum class LabelForm { Bullet, Ordered, Own };
LabelForm FormOfLabel(std::string_view label) {
  // An empty label gives a plain bullet.
  if (label.empty()) return LabelForm::Bullet;
  size_t digits = 0;
  while (digits < label.size() && label[digits] >= '0' && label[digits] <= '9') ++digits;
  // CommonMark allows nine digits in an ordered marker.
  if (digits > 0 && digits <= 9 && digits + 1 == label.size() && (label.back() == '.' || label.back() == ')'))
    return LabelForm::Ordered;
  // One character is one UTF-16 unit or a surrogate pair, so "•" counts as one character while
  // "a)" or "iv." falls through to Own.
  const std::u16string units = Utf8ToUtf16(label);
  const bool oneCharacter = units.size() == 1 || (units.size() == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF);
  const char16_t c = units[0];
  const bool alphanumeric = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  // Word's "o" bullet (Courier New) is a bullet too.
  if (oneCharacter && (!alphanumeric || c == u'o')) return LabelForm::Bullet;
  return LabelForm::Own;
}

// Titles for the section headings; kinds without a heading of their own get an empty title.
std::string_view SectionTitle(stream::SectionKind kind) {
  switch (kind) {
    case stream::SectionKind::Header: return "Header";
    case stream::SectionKind::Footer: return "Footer";
    case stream::SectionKind::Notes: return "Notes";
    case stream::SectionKind::Attachment: return "Attachment";
    case stream::SectionKind::Embedded: return "Embedded document";
    default: return "";
  }
}

}  // namespace

// True inside a cell and also between the cells of an open table: text in either place belongs to
// a cell, where line breaks must become "<br>".
bool MarkdownRenderer::CellLike(const Context& c) { return c.inCell || c.table.has_value(); }

// Adds a backslash before each Markdown-active character anywhere in the text, so "a*b" gives
// "a\*b".
void AppendMarkdownEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '|': case '~': case '#':
        out += '\\';
        break;
      case '&':
        // Only where it could start an entity ("&amp;", "&#38;").
        if (i + 1 < text.size() && (std::isalnum(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '#'))
          out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
}

// The depth checks in DecideNote and BeginBlock push a held context only while contexts_.size() <=
// kMarkdownMaxHeldDepth, so contexts_ and both held vectors stay within the capacity reserved here
// and the held pointers stay valid.
MarkdownRenderer::MarkdownRenderer(Utf8Sink& out, DocumentInfo info) : out_(out), info_(std::move(info)) {
  // Notes' contexts point into these: they never move.
  contexts_.reserve(kMarkdownMaxHeldDepth + 1);
  heldNotes_.reserve(kMarkdownMaxHeldDepth + 1);
  heldTables_.reserve(kMarkdownMaxHeldDepth + 1);
  // The base context, writing to the output; every pop is guarded by contexts_.size() > 1, so it
  // is never removed.
  contexts_.emplace_back();
}

// Keys come out in kMetadataKeys order, each with the first value collected for it; the break
// skips later duplicates. pages, slides and sheets go unquoted when IsCount accepts them. started_
// stops Event from collecting more metadata, and Start from writing this again.
void MarkdownRenderer::WriteFrontMatter() {
  started_ = true;
  std::string head = "---\n";
  for (const std::string_view key : stream::kMetadataKeys) {
    for (const auto& [name, value] : metadata_) {
      if (name != key) continue;
      head.append(key);
      head += ": ";
      head += IsCount(value) && (key == "pages" || key == "slides" || key == "sheets") ? value : YamlQuoted(value);
      head += '\n';
      break;
    }
  }
  if (!info_.name.empty()) head += "source: " + YamlQuoted(CleanUtf8(info_.name)) + "\n";
  if (!info_.type.empty()) head += "type: " + YamlQuoted(CleanUtf8(info_.type)) + "\n";
  head += "---\n\n";
  metadata_.clear();
  out_.Write(head);
}

void MarkdownRenderer::Start() {
  if (!started_) WriteFrontMatter();
}

// In a held context a write that would pass kMarkdownMaxHeldBytes is dropped whole and heldCut is
// set; a shorter later write may still fit. Otherwise Start runs first so the front matter
// precedes the first body byte.
void MarkdownRenderer::Emit(Context& c, std::string_view bytes) {
  if (c.held) {
    if (c.held->size() + bytes.size() > kMarkdownMaxHeldBytes) {
      c.heldCut = true;
      return;
    }
    c.held->append(bytes);
    return;
  }
  Start();
  out_.Write(bytes);
}

// The first line after a container opens carries its marker, later lines its indent: inside a
// quote, a list item's first line is "> - text" and its next "> " plus two spaces. Trailing blanks
// are cut, so a line of indents alone ends bare.
void MarkdownRenderer::WriteLine(Context& c, std::string_view content) {
  std::string line;
  for (Container& k : c.containers) {
    if (!k.markerWritten) {
      line += k.marker;
      k.markerWritten = true;
    } else {
      line += k.indent;
    }
  }
  line.append(content);
  while (!line.empty() && IsBlank(line.back())) line.pop_back();
  line += '\n';
  Emit(c, line);
  c.anyLine = true;
}

// Nothing is written before the first line of the context. Only the indents of containers whose
// marker is out are used, so a blank line inside a quote is ">" and keeps the quote going.
void MarkdownRenderer::BlankLine(Context& c) {
  if (!c.anyLine) return;
  std::string line;
  for (const Container& k : c.containers) {
    if (!k.markerWritten) break;
    line += k.indent;
  }
  while (!line.empty() && IsBlank(line.back())) line.pop_back();
  line += '\n';
  Emit(c, line);
}

// A block's first line is preceded by one blank line when an earlier block asked for it, and only
// then.
void MarkdownRenderer::BeginBlockLine(Context& c) {
  if (c.blankDue) BlankLine(c);
  c.blankDue = false;
}

// Lines are trimmed and empty ones skipped, so the leaf stays one Markdown block; only the first
// line written may get the blank line before it.
void MarkdownRenderer::WriteLeafLines(Context& c, std::string_view text, bool first) {
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    line.clear();
    AppendLineStart(line, part);
    if (first) BeginBlockLine(c);
    first = false;
    WriteLine(c, line);
  }
}

// A cell's text is not flushed here: it stays in the context until EndCell takes it.
void MarkdownRenderer::FlushLeaf(Context& c) {
  if (c.inCell || c.leaf == Leaf::None) return;
  CloseLink(c);
  if (c.leaf == Leaf::Heading) {
    const std::string_view text = Trimmed(c.text);
    if (!text.empty()) {
      BeginBlockLine(c);
      WriteLine(c, std::string(size_t(c.headingLevel), '#') + " " + std::string(text));
    }
  } else {
    WriteLeafLines(c, c.text, true);
  }
  // blankDue follows anyLine, so the next block gets a blank line only when something has been
  // written in this context.
  const bool wrote = c.anyLine;
  c.text.clear();
  c.leaf = Leaf::None;
  c.pending = Pending::None;
  c.blankDue = wrote;
  // Notes held for this depth wait for the paragraph that marks them; it is now out.
  FlushHeldNotes(false);
}

// Ended list items are kept so a following item can nest under or continue them; any other block
// drops the ended ones from the innermost outwards.
void MarkdownRenderer::CloseLingering(Context& c) {
  while (!c.containers.empty() && !c.containers.back().open) c.containers.pop_back();
}

// Flushes the leaf first, then drops containers down to count, the containers that were open
// before a note began.
void MarkdownRenderer::CloseContainersTo(Context& c, size_t count) {
  FlushLeaf(c);
  while (c.containers.size() > count) c.containers.pop_back();
}

// In a table the text goes to the cell; an open leaf only takes its pending break.
void MarkdownRenderer::EnsureLeaf(Context& c, Leaf leaf) {
  if (CellLike(c)) {
    ApplyPending(c);
    return;
  }
  if (c.leaf != Leaf::None) {
    ApplyPending(c);
    return;
  }
  CloseLingering(c);
  // Text outside blocks becomes ItemText inside a container, so a line break there stays inside
  // the item instead of splitting it into paragraphs.
  c.leaf = leaf == Leaf::Loose && !c.containers.empty() ? Leaf::ItemText : leaf;
  c.pending = Pending::None;
}

// A pending break is used once. Space, or any break in a heading, becomes a single space unless
// one is already there.
void MarkdownRenderer::ApplyPending(Context& c) {
  const Pending pending = c.pending;
  c.pending = Pending::None;
  if (pending == Pending::None || c.text.empty()) return;
  if (pending == Pending::Space || c.leaf == Leaf::Heading) {
    if (c.text.back() != ' ' && c.text.back() != '\n') c.text += ' ';
    return;
  }
  // In a cell a line break is "<br>", added once and after trailing blanks are cut.
  if (CellLike(c)) {
    while (!c.text.empty() && IsBlank(c.text.back())) c.text.pop_back();
    if (!c.text.empty() && !c.text.ends_with("<br>")) c.text += "<br>";
    return;
  }
  // Text outside any block makes a paragraph per line break: the leaf is written and a new loose
  // leaf begins.
  if (c.leaf == Leaf::Loose) {
    FlushLeaf(c);
    c.leaf = Leaf::Loose;
    return;
  }
  if (c.text.back() != '\n') c.text += '\n';
}

void MarkdownRenderer::AppendText(Context& c, std::string_view utf8) {
  // Past kRenderMaxCellBytes a cell takes a single "…" and nothing more.
  if (CellLike(c) && c.text.size() >= kRenderMaxCellBytes) {
    if (!c.text.ends_with("…")) c.text += "…";
    return;
  }
  // Runs are escaped into the text; the second callback adds a line break in the form this place
  // needs ("<br>" in a cell, a space in a heading, a newline otherwise), the third one space.
  SplitLines(
      utf8, [&](std::string_view run) { AppendMarkdownEscaped(c.text, run); },
      [&] {
        if (CellLike(c)) {
          if (!c.text.empty() && !c.text.ends_with("<br>")) c.text += "<br>";
        } else if (c.leaf == Leaf::Heading) {
          if (!c.text.empty() && c.text.back() != ' ') c.text += ' ';
        } else if (!c.text.empty() && c.text.back() != '\n') {
          c.text += '\n';
        }
      },
      [&] { c.text += ' '; });
  if (!CellLike(c) && c.text.size() > kRenderMaxBlockBytes) {
    // Written as it stands; what follows goes on as the same block.
    CloseLink(c);
    // Everything up to the last newline is written; the unfinished last line stays to grow. With
    // no newline, keep is 0 and all of it goes out. BeginBlockLine has cleared blankDue, so the
    // later lines follow with no empty line and Markdown reads them as the same paragraph.
    const size_t cut = c.text.rfind('\n');
    const size_t keep = cut == std::string::npos ? 0 : cut + 1;
    if (c.leaf == Leaf::Heading) {
      BeginBlockLine(c);
      WriteLine(c, std::string(size_t(c.headingLevel), '#') + " " + std::string(Trimmed(c.text)));
      c.text.clear();
    } else {
      const std::string rest = keep == 0 ? c.text : c.text.substr(keep);
      WriteLeafLines(c, keep == 0 ? std::string_view(c.text) : std::string_view(c.text).substr(0, keep), true);
      if (keep == 0) {
        c.text.clear();
      } else {
        c.text = rest;
      }
    }
  }
}

void MarkdownRenderer::WriteHeading(Context& c, int32_t level, std::string_view text) {
  // Headings are not written inside tables, where a line of their own would break the table.
  if (c.inCell || c.table) return;
  FlushLeaf(c);
  CloseLingering(c);
  // The level is clamped to Markdown's 1 to 6.
  std::string line(size_t(std::clamp(level, 1, 6)), '#');
  line += ' ';
  AppendMarkdownEscaped(line, CleanUtf8(text));
  BeginBlockLine(c);
  WriteLine(c, line);
  c.blankDue = true;
}

// The text is written unescaped; it must not contain "-->".
void MarkdownRenderer::WriteHtmlComment(Context& c, std::string_view text) {
  if (c.inCell || c.table) return;
  FlushLeaf(c);
  CloseLingering(c);
  BeginBlockLine(c);
  WriteLine(c, "<!-- " + std::string(text) + " -->");
  c.blankDue = true;
}

// Levels of 0 or less count as 1; shift_ moves headings one step deeper per enclosing attachment.
// Level 2 inside one attachment gives 3, level 6 stays 6.
int32_t MarkdownRenderer::HeadingLevel(int32_t level) const { return std::clamp(std::max(level, 1) + shift_, 1, 6); }

void MarkdownRenderer::BeginListItem(Context& c, const stream::Event& event) {
  const std::string label(Trimmed(CleanUtf8(event.label)));
  // Inside a cell the label starts a new "<br>" line of the cell's text.
  if (c.inCell) {
    c.pending = Pending::Line;
    if (!label.empty()) {
      ApplyPending(c);
      AppendMarkdownEscaped(c.text, label);
      c.text += ' ';
    }
    return;
  }
  FlushLeaf(c);
  int32_t level = event.level;
  // With no level given, the item sits one below the open list items: with two open, it is level
  // 3.
  if (level <= 0) {
    level = 1 + int32_t(std::count_if(c.containers.begin(), c.containers.end(), [](const Container& k) {
              return k.kind == Container::Kind::ListItem && k.open;
            }));
  }
  // Items at this level or deeper that have ended give way; an item still
  // open holds the new one inside it.
  while (!c.containers.empty() && !c.containers.back().open &&
         (c.containers.back().kind != Container::Kind::ListItem || c.containers.back().level >= level))
    c.containers.pop_back();
  // With an ended level-1 item last, a new level-2 item is kept under it (its marker is out, so it
  // gives an indent), while a new level-1 item replaces it.
  Container item;
  item.kind = Container::Kind::ListItem;
  item.level = level;
  switch (FormOfLabel(label)) {
    case LabelForm::Bullet: item.marker = "- "; break;
    case LabelForm::Ordered: item.marker = label + " "; break;
    // An Own label becomes the text of a "- " item, e.g. "a)" gives "- a) ", so continuation lines
    // need only the two-space indent.
    case LabelForm::Own: {
      std::string own;
      AppendMarkdownEscaped(own, label);
      item.marker = "- ";
      AppendLineStart(item.marker, own);
      item.marker += ' ';
      break;
    }
  }
  // An ordered item's later lines indent by its marker's width: "12. " gives four spaces.
  item.indent.assign(FormOfLabel(label) == LabelForm::Ordered ? item.marker.size() : 2, ' ');
  if (c.containers.size() < kMarkdownMaxContainers) {
    c.containers.push_back(std::move(item));
  } else {
    // Too deep to indent further: an item of the deepest level.
    c.containers.back() = std::move(item);
  }
  // Separates this item from any earlier output with a blank line.
  c.blankDue = c.anyLine;
}

std::string MarkdownRenderer::NoteLabel(stream::SectionKind kind) {
  // Comments are numbered on their own, as "comment-N"; footnotes and endnotes share one counter.
  if (kind == stream::SectionKind::Comment) return "comment-" + std::to_string(++comments_);
  return std::to_string(++notes_);
}

void MarkdownRenderer::BeginNote(const stream::Event& event) {
  // After text outside blocks the note's place is left undecided: Chunk, Text and Event settle it
  // by what comes next.
  Context& c = Current();
  const bool hasText = c.leaf != Leaf::None && !Trimmed(c.text).empty();
  if (hasText && c.leaf == Leaf::Loose && !c.inCell) {
    undecidedNote_ = event.section;
    return;
  }
  undecidedNote_ = event.section;
  DecideNote(c.inCell || hasText);
}

void MarkdownRenderer::DecideNote(bool inText) {
  // Consumes the undecided kind, so each note is decided once.
  const stream::SectionKind kind = *undecidedNote_;
  undecidedNote_.reset();
  Context& c = Current();
  const std::string label = NoteLabel(kind);
  Container note;
  note.kind = Container::Kind::Note;
  note.marker = "[^" + label + "]: ";
  note.indent = "    ";
  // The mark goes in the paragraph's text, and the note gets a context of its own whose lines are
  // held in heldNotes_ at this depth, with "[^N]: " as its first marker and four spaces for later
  // lines.
  if (inText && contexts_.size() <= kMarkdownMaxHeldDepth) {
    // A note met inside its paragraph: the mark here, the note after the
    // paragraph.
    c.text += "[^" + label + "]";
    if (heldNotes_.size() < contexts_.size()) heldNotes_.resize(contexts_.size());
    Context inner;
    inner.held = &heldNotes_[contexts_.size() - 1];
    inner.containers.push_back(std::move(note));
    contexts_.push_back(std::move(inner));
    // Tells CloseSection to end this note through EndNote.
    sections_.Back().ownContext = true;
    return;
  }
  // Otherwise the note is written where it stands, as a container in the current context;
  // containersBefore lets CloseSection close back to the containers open before it.
  FlushLeaf(c);
  CloseLingering(c);
  sections_.Back().containersBefore = c.containers.size();
  if (c.containers.size() < kMarkdownMaxContainers) c.containers.push_back(std::move(note));
  c.blankDue = c.anyLine;
}

// Ends the note's own leaf and table, pops its context and adds an empty line after its held
// lines, which WriteHeldLines reads as the end of a block.
void MarkdownRenderer::EndNote() {
  Context& inner = Current();
  FlushLeaf(inner);
  if (inner.table) EndTable(inner);
  const bool wrote = inner.anyLine;
  std::string* held = inner.held;
  contexts_.pop_back();
  if (wrote && held) held->push_back('\n');
  // A note that ends its paragraph's last block is written once that
  // paragraph is.
  Context& c = Current();
  // If the outer paragraph has already ended, its notes are written now rather than waiting for
  // the next flush.
  if (c.leaf == Leaf::None && !c.inCell && !c.table) FlushHeldNotes(false);
}

// depth is the current context's index; held notes are kept per depth.
void MarkdownRenderer::FlushHeldNotes(bool force) {
  const size_t depth = contexts_.size() - 1;
  if (depth >= heldNotes_.size() || heldNotes_[depth].empty()) return;
  Context& c = Current();
  std::string& held = heldNotes_[depth];
  // Notes wait while a leaf, cell or table is open, unless force or the held text has reached
  // kMarkdownMaxHeldBytes.
  if (!force && (c.inCell || c.table || c.leaf != Leaf::None) && held.size() < kMarkdownMaxHeldBytes) return;
  if (c.inCell || c.table) return;  // a table's lines cannot be broken
  WriteHeldLines(c, held);
}

// Lines held for later (notes, tables), written here through the
// containers' indents; an empty line parts two blocks.
void MarkdownRenderer::WriteHeldLines(Context& c, std::string& held) {
  // Swapping empties the held string first, so the next held block begins afresh.
  std::string notes;
  notes.swap(held);
  c.blankDue = c.anyLine;
  size_t start = 0;
  bool blank = true;
  while (start < notes.size()) {
    size_t end = notes.find('\n', start);
    if (end == std::string::npos) end = notes.size();
    const std::string_view line = std::string_view(notes).substr(start, end - start);
    start = end + 1;
    if (line.empty()) {
      blank = true;
      continue;
    }
    if (blank) {
      c.blankDue = c.anyLine;
      BeginBlockLine(c);
    }
    blank = false;
    WriteLine(c, line);
  }
  c.blankDue = true;
}

// Cell text builds up in the context's text, so leftover text is cleared at the start.
void MarkdownRenderer::BeginTable(Context& c) {
  FlushLeaf(c);
  CloseLingering(c);
  c.table.emplace();
  c.text.clear();
}

void MarkdownRenderer::EndCell(Context& c) {
  Table& t = *c.table;
  // Blanks and "<br>" at either end are cut: " a<br>b<br> " gives "a<br>b".
  std::string_view text = Trimmed(c.text);
  while (text.ends_with("<br>")) text = Trimmed(text.substr(0, text.size() - 4));
  while (text.starts_with("<br>")) text = Trimmed(text.substr(4));
  t.row.emplace_back(text);
  c.text.clear();
  c.inCell = false;
  c.pending = Pending::None;
  CloseLink(c);
}

void MarkdownRenderer::EndRow(Context& c) {
  Table& t = *c.table;
  // Spans are pushed for each cell in BeginBlock, so a stray cell takes 1x1 to keep row and spans
  // aligned by index.
  if (!Trimmed(c.text).empty()) {
    // Text between the cells of a row, where a filter said no cell.
    t.row.emplace_back(Trimmed(c.text));
    t.spans.push_back({1, 1});
  }
  c.text.clear();
  std::vector<std::string> cells;
  // coveredRows[k] counts rows still taken in column k by a row span above; each row lowers it by
  // one.
  std::vector<int32_t> nextCovered(t.coveredRows.size(), 0);
  for (size_t k = 0; k < t.coveredRows.size(); ++k) nextCovered[k] = std::max(t.coveredRows[k] - 1, 0);
  // Example: a row with A spanning two rows, then B, gives cells [A, B] and covers column 0 for
  // one row; the next row with C becomes ["", C].
  auto covered = [&](size_t k) { return k < t.coveredRows.size() && t.coveredRows[k] > 0; };
  for (size_t i = 0; i < t.row.size(); ++i) {
    // Past kMarkdownMaxTableColumns, further cells are joined into the last column with a space.
    if (cells.size() >= kMarkdownMaxTableColumns) {
      if (!t.row[i].empty()) cells.back() += (cells.back().empty() ? "" : " ") + t.row[i];
      continue;
    }
    while (covered(cells.size()) && cells.size() < kMarkdownMaxTableColumns) cells.emplace_back();
    if (cells.size() >= kMarkdownMaxTableColumns) {
      cells.back() += t.row[i];
      continue;
    }
    const auto [colSpan, rowSpan] = i < t.spans.size() ? t.spans[i] : std::pair<int32_t, int32_t>{1, 1};
    const size_t first = cells.size();
    // A column span widens the cell with empty cells, cut at the column limit.
    const size_t width = std::min(size_t(std::max(colSpan, 1)), kMarkdownMaxTableColumns - first);
    cells.push_back(std::move(t.row[i]));
    cells.resize(first + width);
    if (rowSpan > 1) {
      if (nextCovered.size() < first + width) nextCovered.resize(first + width, 0);
      for (size_t k = first; k < first + width; ++k)
        nextCovered[k] = int32_t(std::min<int64_t>(rowSpan - 1, int64_t(kRenderMaxTableRows)));
    }
  }
  t.coveredRows = std::move(nextCovered);
  while (!t.coveredRows.empty() && t.coveredRows.back() == 0) t.coveredRows.pop_back();
  t.row.clear();
  t.spans.clear();
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
  if (t.headerWritten) {
    WriteRow(c, cells);
    return;
  }
  // Until the header is out, rows are buffered so the column count can be the widest of them; the
  // 3 bytes per cell roughly cover " | ".
  for (const std::string& cell : cells) t.heldBytes += cell.size() + 3;
  t.held.push_back(std::move(cells));
  if (t.held.size() >= kMarkdownTableLookaheadRows || t.heldBytes >= kMarkdownTableLookaheadBytes) WriteTableHead(c);
}

void MarkdownRenderer::WriteTableHead(Context& c) {
  Table& t = *c.table;
  t.headerWritten = true;
  // At least one column; a table with no rows still gets an empty header row and a rule, since a
  // Markdown table needs both.
  size_t columns = 1;
  for (const auto& row : t.held) columns = std::max(columns, row.size());
  t.columns = columns;
  std::vector<std::vector<std::string>> held;
  held.swap(t.held);
  if (held.empty()) held.emplace_back();
  BeginBlockLine(c);
  WriteRow(c, held.front());
  // Two columns give "| --- | --- |".
  std::string rule = "|";
  for (size_t k = 0; k < columns; ++k) rule += " --- |";
  WriteLine(c, rule);
  for (size_t i = 1; i < held.size(); ++i) WriteRow(c, held[i]);
  t.heldBytes = 0;
}

void MarkdownRenderer::WriteRow(Context& c, const std::vector<std::string>& cells) {
  Table& t = *c.table;
  // Past kRenderMaxTableRows rows are only counted; the header row counts too.
  if (t.rows >= kRenderMaxTableRows) {
    ++t.rowsLeftOut;
    return;
  }
  ++t.rows;
  std::string line = "|";
  // Exactly t.columns cells are written, missing ones empty. With two columns, cells [a, b, c]
  // give "| a | b c |".
  for (size_t k = 0; k < t.columns; ++k) {
    line += ' ';
    if (k < cells.size()) line += cells[k];
    // A row wider than the table: its further cells join the last column.
    for (size_t more = t.columns; k + 1 == t.columns && more < cells.size(); ++more) {
      if (cells[more].empty()) continue;
      line += ' ';
      line += cells[more];
    }
    line += " |";
  }
  WriteLine(c, line);
}

void MarkdownRenderer::EndTable(Context& c) {
  // An unclosed cell and row are finished first; a small table that never reached the lookahead
  // writes its header here.
  if (c.inCell) EndCell(c);
  if (!c.table->row.empty() || !Trimmed(c.text).empty()) EndRow(c);
  if (!c.table->headerWritten && !c.table->held.empty()) WriteTableHead(c);
  const uint64_t leftOut = c.table->rowsLeftOut;
  const bool any = c.table->headerWritten;
  c.table.reset();
  c.innerTables = 0;
  if (leftOut > 0)
    WriteLine(c, "<!-- table cut after " + std::to_string(kRenderMaxTableRows) + " rows: " +
                     std::to_string(leftOut) + " more rows left out -->");
  c.blankDue = c.anyLine || any;
  const size_t depth = contexts_.size() - 1;
  // Tables from this table's cells, held at this depth, come after it, then any notes waiting for
  // it.
  if (&c == &Current() && depth < heldTables_.size() && !heldTables_[depth].empty())
    WriteHeldLines(c, heldTables_[depth]);
  FlushHeldNotes(false);
}

void MarkdownRenderer::OpenLink(Context& c, std::string_view target) {
  // Only one link is open at a time; a nested one adds no brackets.
  if (c.linkOpen) return;
  EnsureLeaf(c, Leaf::Loose);
  ApplyPending(c);
  // "!" before "[" would make the link an image.
  if (!c.text.empty() && c.text.back() == '!') c.text.insert(c.text.size() - 1, "\\");
  c.linkOpen = true;
  c.linkStart = c.text.size();
  c.linkTarget = Destination(target);
  c.text += '[';
}

void MarkdownRenderer::CloseLink(Context& c) {
  if (!c.linkOpen) return;
  c.linkOpen = false;
  // A flush of an overlong block may have written the '[' already, leaving linkStart past the
  // text; nothing is closed then.
  if (c.linkStart >= c.text.size()) return;
  // Empty link text removes the '[', and a link without a target keeps its text bare. Example:
  // "see [here" with target "a b" gives "see [here](<a b>)".
  if (c.text.size() == c.linkStart + 1) {
    c.text.pop_back();
  } else if (c.linkTarget.empty()) {
    c.text.erase(c.linkStart, 1);
  } else {
    c.text += "](" + c.linkTarget + ")";
  }
}

bool MarkdownRenderer::Chunk(CHUNK_BREAKTYPE breakType) {
  // A sentence, paragraph or chapter end right after a note places the note after its paragraph.
  if (undecidedNote_ && (breakType == CHUNK_EOS || breakType == CHUNK_EOP || breakType == CHUNK_EOC))
    DecideNote(false);
  Context& c = Current();
  if (breakType == CHUNK_EOW) {
    // A word break gives a space only when no line break is pending, so a line break is never
    // lowered to a space.
    if (c.pending == Pending::None) c.pending = Pending::Space;
  } else if (breakType == CHUNK_EOS || breakType == CHUNK_EOP || breakType == CHUNK_EOC) {
    c.pending = Pending::Line;
  }
  return !out_.Stopped();
}

bool MarkdownRenderer::Text(std::string_view utf8) {
  // Text inside a layout is not written.
  if (layoutDepth_ > 0 || utf8.empty()) return !out_.Stopped();
  // Text right after a note means the paragraph goes on, so the note's mark goes inside it.
  if (undecidedNote_) DecideNote(true);
  Context& c = Current();
  if (CellLike(c)) {
    // Text between a table's cells, where a filter said no cell, goes with
    // the next cell; space there is the plain layout's.
    if ((!c.inCell || c.text.empty() || c.text.ends_with("<br>")) && AllBlank(utf8)) return !out_.Stopped();
    ApplyPending(c);
  } else if (c.leaf == Leaf::None) {
    // Space between blocks says nothing, and must not end a list.
    if (AllBlank(utf8)) return !out_.Stopped();
    EnsureLeaf(c, Leaf::Loose);
  } else {
    ApplyPending(c);
  }
  AppendText(c, utf8);
  return !out_.Stopped();
}

void MarkdownRenderer::BeginBlock(const stream::Event& event) {
  Context& c = Current();
  using stream::BlockKind;
  // With no room on the block stack the block is not tracked.
  if (!blocks_.HasRoom()) return;
  Opened opened = Opened::Ignored;
  const bool inTable = c.table.has_value();
  switch (event.block) {
    case BlockKind::Table:
      // Only the first table inside a cell gets a context of its own, written after the outer
      // table, and only while the held depth allows.
      if (inTable && c.innerTables == 0 && contexts_.size() <= kMarkdownMaxHeldDepth) {
        // A table inside a cell: a table of its own, written after this one.
        c.pending = Pending::Line;
        if (heldTables_.size() < contexts_.size()) heldTables_.resize(contexts_.size());
        Context inner;
        inner.held = &heldTables_[contexts_.size() - 1];
        inner.nestedTable = true;
        contexts_.push_back(std::move(inner));
        BeginTable(Current());
        opened = Opened::NestedTable;
        break;
      }
      if (inTable) {
        // Deeper than that: its text joins the cell.
        ++c.innerTables;
        c.pending = Pending::Line;
        opened = Opened::Ignored;
        blocks_.Push({event.block, Opened::Ignored});
        return;
      }
      BeginTable(c);
      opened = Opened::Table;
      break;
    case BlockKind::Row:
      // Rows and cells of a table inside a cell become line breaks and spaces in the cell's text.
      if (c.innerTables > 0) {
        c.pending = Pending::Line;
        opened = Opened::InnerRow;
      } else if (inTable) {
        // A new row also ends a cell or row the filter left open.
        if (c.inCell) EndCell(c);
        if (!c.table->row.empty()) EndRow(c);
        opened = Opened::Row;
      }
      break;
    case BlockKind::Cell:
      if (c.innerTables > 0) {
        if (c.pending == Pending::None) c.pending = Pending::Space;
        opened = Opened::InnerCell;
      } else if (inTable) {
        if (c.inCell) EndCell(c);
        c.inCell = true;
        c.pending = Pending::None;
        // Blank text met between cells is dropped when a cell begins.
        if (AllBlank(c.text)) c.text.clear();
        c.table->spans.push_back({event.colSpan, event.rowSpan});
        opened = Opened::Cell;
      }
      break;
    case BlockKind::ListItem:
      // A list item between cells, outside any cell, is ignored.
      if (inTable && !c.inCell) break;
      BeginListItem(c, event);
      // A list item inside a cell has only put its label in the text, so it has nothing to close.
      opened = c.inCell ? Opened::Ignored : Opened::ListItem;
      break;
    case BlockKind::Quote:
      if (c.inCell || inTable) {
        c.pending = Pending::Line;
        break;
      }
      FlushLeaf(c);
      CloseLingering(c);
      if (c.containers.size() < kMarkdownMaxContainers) {
        c.containers.push_back({Container::Kind::Quote, 0, true, false, "> ", "> "});
        opened = Opened::Quote;
      }
      c.blankDue = c.anyLine;
      break;
    case BlockKind::Heading:
    case BlockKind::Paragraph:
    case BlockKind::Code:
      if (c.inCell || inTable) {
        c.pending = Pending::Line;
        break;
      }
      FlushLeaf(c);
      CloseLingering(c);
      c.leaf = Leaf::Paragraph;
      // Inside a container, paragraphs and code become ItemText; headings stay headings.
      if (!c.containers.empty() && event.block != BlockKind::Heading) c.leaf = Leaf::ItemText;
      if (event.block == BlockKind::Heading) {
        c.leaf = Leaf::Heading;
        c.headingLevel = HeadingLevel(event.level);
      }
      opened = Opened::Leaf;
      break;
  }
  blocks_.Push({event.block, opened});
}

void MarkdownRenderer::CloseBlock(Opened opened) {
  Context& c = Current();
  switch (opened) {
    case Opened::Ignored:
      // An ignored block ending inside a table still gives a line break in the cell.
      if (c.inCell || c.table) c.pending = Pending::Line;
      break;
    case Opened::Leaf:
      FlushLeaf(c);
      break;
    case Opened::ListItem: {
      FlushLeaf(c);
      // The innermost open list item is marked ended and what it holds is dropped; the item stays
      // so a following item can nest under it.
      for (size_t i = c.containers.size(); i-- > 0;) {
        Container& k = c.containers[i];
        if (k.kind == Container::Kind::ListItem && k.open) {
          c.containers.resize(i + 1);
          k.open = false;
          break;
        }
      }
      c.blankDue = c.anyLine;
      break;
    }
    case Opened::Quote:
      FlushLeaf(c);
      // A quote ends with everything inside it.
      for (size_t i = c.containers.size(); i-- > 0;) {
        if (c.containers[i].kind == Container::Kind::Quote && c.containers[i].open) {
          c.containers.resize(i);
          break;
        }
      }
      c.blankDue = c.anyLine;
      break;
    case Opened::Table:
      if (c.table) EndTable(c);
      break;
    case Opened::Row:
      if (c.table) {
        if (c.inCell) EndCell(c);
        EndRow(c);
      }
      break;
    case Opened::Cell:
      if (c.table && c.inCell) EndCell(c);
      break;
    case Opened::InnerRow:
    case Opened::InnerCell:
      c.pending = opened == Opened::InnerRow ? Pending::Line : Pending::Space;
      break;
    case Opened::NestedTable:
      // Ends the inner table, returns to the outer cell and leaves a note in the held lines if the
      // inner table passed kMarkdownMaxHeldBytes.
      if (contexts_.size() > 1 && c.nestedTable) {
        if (c.table) EndTable(c);
        std::string* held = c.held;
        const bool cut = c.heldCut;
        const bool wrote = c.anyLine;
        contexts_.pop_back();
        if (cut && held) held->append("<!-- a table inside a cell was cut here -->\n");
        if (wrote && held) held->push_back('\n');
        Current().pending = Pending::Line;
      }
      break;
  }
}

void MarkdownRenderer::EndBlock(stream::BlockKind kind) {
  // A block closed out of turn closes what it holds.
  blocks_.End(kind, [this](const OpenBlock& open) {
    // A table counted only in innerTables has no context of its own: the count goes down and the
    // cell gets a line break.
    if (open.kind == stream::BlockKind::Table && open.opened == Opened::Ignored) {
      Context& c = Current();
      if (c.innerTables > 0) --c.innerTables;
      c.pending = Pending::Line;
      return;
    }
    CloseBlock(open.opened);
  });
}

void MarkdownRenderer::BeginSection(const stream::Event& event) {
  using stream::SectionKind;
  // With no room on the section stack the section is not tracked.
  if (!sections_.HasRoom()) return;
  Context& c = Current();
  // The entry keeps shift_ and the container count from before, which CloseSection restores.
  sections_.Push({event.section, shift_, false, c.containers.size()});
  switch (event.section) {
    case SectionKind::Page: {
      // The event's number is used when positive, else the count goes up by one: "<!-- page 3 -->"
      // follows page 2.
      pages_ = event.number > 0 ? event.number : pages_ + 1;
      WriteHtmlComment(c, "page " + std::to_string(pages_));
      break;
    }
    case SectionKind::Slide:
      slides_ = event.number > 0 ? event.number : slides_ + 1;
      WriteHeading(c, shift_ + 1, "Slide " + std::to_string(slides_));
      break;
    case SectionKind::Sheet: {
      sheets_ = event.number > 0 ? event.number : sheets_ + 1;
      const std::string name = CleanUtf8(event.name);
      WriteHeading(c, shift_ + 1, name.empty() ? "Sheet " + std::to_string(sheets_) : name);
      break;
    }
    case SectionKind::Header:
    case SectionKind::Footer:
    case SectionKind::Notes:
      // Header, footer and notes sit one heading level below pages, slides and sheets.
      WriteHeading(c, shift_ + 2, SectionTitle(event.section));
      break;
    case SectionKind::Footnote:
    case SectionKind::Endnote:
    case SectionKind::Comment:
      BeginNote(event);
      break;
    case SectionKind::Attachment:
    case SectionKind::Embedded: {
      const std::string name = CleanUtf8(event.name);
      const std::string_view title = SectionTitle(event.section);
      WriteHeading(c, shift_ + 1, name.empty() ? std::string(title) : std::string(title) + ": " + name);
      // Headings inside an attachment or embedded document go one level deeper until it ends.
      ++shift_;
      break;
    }
  }
}

void MarkdownRenderer::CloseSection(const OpenSection& section) {
  using stream::SectionKind;
  // A note with a context of its own was held: EndNote pops that context and queues its lines.
  if (section.ownContext) {
    if (contexts_.size() > 1) EndNote();
    return;
  }
  Context& c = Current();
  switch (section.kind) {
    case SectionKind::Page:
      break;
    case SectionKind::Footnote:
    case SectionKind::Endnote:
    case SectionKind::Comment:
      // A note written in place closes back to the containers open before it.
      CloseContainersTo(c, std::min(section.containersBefore, c.containers.size()));
      c.blankDue = c.anyLine;
      break;
    default:
      FlushLeaf(c);
      if (c.table) EndTable(c);
      CloseLingering(c);
      break;
  }
  shift_ = section.shiftBefore;
}

void MarkdownRenderer::EndSection(stream::SectionKind kind) {
  sections_.End(kind, [this](const OpenSection& section) { CloseSection(section); });
}

// Only events whose kinds are listed here do anything; any other kind is ignored.
bool MarkdownRenderer::Event(const stream::Event& event) {
  using stream::EventKind;
  // An empty note's end also decides it, since nothing else of it will come.
  if (undecidedNote_) {
    // Blocks of its own put the note after the paragraph; anything else
    // of the note's (an empty note's end too) puts it inside.
    if (event.kind == EventKind::BeginBlock || event.kind == EventKind::BeginSection) DecideNote(false);
    if (event.kind == EventKind::EndSection || event.kind == EventKind::BeginLink || event.kind == EventKind::Image)
      DecideNote(true);
  }
  Context& c = Current();
  switch (event.kind) {
    case EventKind::BeginLayout: ++layoutDepth_; break;
    case EventKind::EndLayout:
      if (layoutDepth_ > 0) --layoutDepth_;
      break;
    case EventKind::Metadata:
      // Metadata is kept only before the front matter is written, and at most twice as many
      // entries as there are known keys.
      if (!started_ && metadata_.size() < std::size(stream::kMetadataKeys) * 2)
        metadata_.emplace_back(CleanUtf8(event.name), CleanUtf8(event.text));
      break;
    case EventKind::BeginBlock: BeginBlock(event); break;
    case EventKind::EndBlock: EndBlock(event.block); break;
    case EventKind::BeginSection: BeginSection(event); break;
    case EventKind::EndSection: EndSection(event.section); break;
    case EventKind::BeginLink:
      if (layoutDepth_ == 0) OpenLink(c, event.name);
      break;
    case EventKind::EndLink: CloseLink(c); break;
    case EventKind::Image: {
      // An image with neither alt text nor a name is dropped.
      if (layoutDepth_ > 0 || (event.text.empty() && event.name.empty())) break;
      EnsureLeaf(c, Leaf::Loose);
      ApplyPending(c);
      // A '!' just before is escaped, as in OpenLink, so "!![" cannot be misread.
      if (!c.text.empty() && c.text.back() == '!') c.text.insert(c.text.size() - 1, "\\");
      c.text += "![";
      AppendMarkdownEscaped(c.text, CleanUtf8(event.text));
      c.text += "](" + Destination(event.name) + ")";
      break;
    }
  }
  return !out_.Stopped();
}

bool MarkdownRenderer::Finish(const RenderEnd&) {
  out_.Closing();
  // A note still undecided at the end goes inside its paragraph.
  if (undecidedNote_) DecideNote(true);
  while (contexts_.size() > 1) EndNote();
  Context& c = Current();
  if (c.table) EndTable(c);
  FlushLeaf(c);
  // force writes the held notes even if nothing closed the paragraph they wait for.
  FlushHeldNotes(true);
  // An empty document still gets its front matter.
  Start();
  return out_.Flush();
}

}  // namespace render
