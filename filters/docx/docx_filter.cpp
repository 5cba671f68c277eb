#include "docx_filter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filters/core/filter_input.h"
#include "filters/embedded/embedded_documents.h"
#include "filters/core/registry.h"
#include "filters/zipxml/block_builder.h"
#include "filters/core/list_numbers.h"
#include "filters/core/symbol_fonts.h"
#include "filters/zipxml/opc.h"
#include "filters/zipxml/package_metadata.h"
#include "filters/zipxml/package_types.h"
#include "filters/zipxml/sniff.h"
#include "filters/zipxml/xml_reader.h"
#include "platform/core/text.h"

namespace {
// Nested complex fields we track; deeper ones count without state.
constexpr size_t kMaxFieldNesting = 64;
// Bytes of a field's instruction kept to find a link's target in.
constexpr size_t kMaxFieldInstruction = 4096;
// Widest cell span believed (a table's grid has at most 63 columns in Word).
constexpr long kMaxColumnSpan = 1000;
// Header and footer parts we read.
constexpr size_t kMaxHeaderParts = 256;

bool IsW(std::string_view ns) {
  return NsIs(ns, "/wordprocessingml/2006/main") || NsIs(ns, "/ooxml/wordprocessingml/main");
}

std::string_view WAttr(const XmlElement& e, std::string_view local) {
  std::string_view v = e.attributes.Get("/wordprocessingml/2006/main", local);
  if (v.empty()) v = e.attributes.Get("/ooxml/wordprocessingml/main", local);
  return v;
}

std::string_view RelId(const XmlElement& e) { return e.attributes.Get("/relationships", "id"); }

bool IsOff(std::string_view value) { return value == "0" || value == "false" || value == "off"; }
bool IsOn(std::string_view value) { return value == "1" || value == "true" || value == "on"; }

// Foot- and endnote marks: numbered in the order of their references, the
// footnotes 1, 2, 3 and the endnotes i, ii, iii (the default formats).
class NoteMarks {
 public:
  std::u16string Assign(bool endnote, long id) {
    auto& map = endnote ? endnotes_ : footnotes_;
    if (const auto known = map.find(id); known != map.end()) return Format(endnote, known->second);
    if (map.size() < kMaxNotes) map.emplace(id, long(map.size() + 1));
    return Format(endnote, long(map.size()));
  }
  std::u16string Mark(bool endnote, long id) const {
    const auto& map = endnote ? endnotes_ : footnotes_;
    const auto known = map.find(id);
    return known == map.end() ? std::u16string() : Format(endnote, known->second);
  }

 private:
  static constexpr size_t kMaxNotes = 100000;
  static std::u16string Format(bool endnote, long number) {
    return Utf8ToUtf16(FormatListNumber(number, endnote ? NumberStyle::LowerRoman : NumberStyle::Decimal));
  }
  // Note id -> number, hashed: a document of many references stays linear.
  std::unordered_map<long, long> footnotes_, endnotes_;
};

// The target of a HYPERLINK field: HYPERLINK "url" [\l "anchor"], or empty.
std::string HyperlinkFieldTarget(std::string_view instruction) {
  const size_t start = instruction.find_first_not_of(' ');
  if (start == std::string_view::npos || instruction.substr(start, 9) != "HYPERLINK") return {};
  std::string target, anchor;
  bool nextIsAnchor = false;
  size_t pos = start + 9;
  while (pos < instruction.size()) {
    pos = instruction.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos) break;
    std::string word;
    if (instruction[pos] == '"') {
      const size_t end = instruction.find('"', pos + 1);
      word = instruction.substr(pos + 1, (end == std::string_view::npos ? instruction.size() : end) - pos - 1);
      pos = end == std::string_view::npos ? instruction.size() : end + 1;
    } else {
      const size_t end = std::min(instruction.find(' ', pos), instruction.size());
      word = instruction.substr(pos, end - pos);
      pos = end;
    }
    if (word == "\\l") {
      nextIsAnchor = true;
    } else if (!word.empty() && word[0] == '\\') {
      nextIsAnchor = false;  // a switch (\o "tip", \t frame...) of no interest
      if (word.size() == 2 && word != "\\m" && word != "\\n") {
        // Switches with an argument: skip it.
        pos = instruction.find_first_not_of(' ', pos);
        if (pos != std::string_view::npos && instruction[pos] == '"') {
          const size_t end = instruction.find('"', pos + 1);
          pos = end == std::string_view::npos ? instruction.size() : end + 1;
        }
      }
    } else if (nextIsAnchor) {
      anchor = word;
      nextIsAnchor = false;
    } else if (target.empty()) {
      target = word;
    }
  }
  if (!anchor.empty()) target += "#" + anchor;
  return target;
}

long NoteId(const XmlElement& e) {
  const std::string_view v = WAttr(e, "id");
  long id = 0;
  bool negative = false;
  for (size_t i = 0; i < v.size() && i < 12; ++i) {
    if (i == 0 && v[i] == '-') negative = true;
    else if (v[i] >= '0' && v[i] <= '9') id = id * 10 + (v[i] - '0');
    else break;
  }
  return negative ? -id : id;
}


// List numbering (numbering.xml): each numbered paragraph gets its label,
// "1.", "1.2.", "a)", a bullet. Lists (w:num) that share an abstract list
// continue one another's numbers, as Word counts them, unless one overrides a
// level's start: its first item then restarts that level.
class Numbering {
 public:
  static constexpr int kLevels = 9;
  // Lists and abstract definitions kept from one numbering part.
  static constexpr size_t kMaxDefinitions = 4096;
  static constexpr int kDefaultRestart = -2;  // restarted by any outer level

  struct Level {
    NumberStyle style = NumberStyle::Decimal;
    std::string text;
    long start = 1;
    int restartAfter = kDefaultRestart;  // from w:lvlRestart
    bool defined = false;
  };
  using Levels = std::array<Level, kLevels>;

  // The label of a paragraph of list `numId` at `level`, counting it.
  std::u16string Label(long numId, int level) {
    auto num = nums_.find(numId);
    if (num == nums_.end() || level < 0 || level >= kLevels) return {};
    auto abstract = abstracts_.find(num->second.abstractId);
    if (abstract == abstracts_.end()) return {};
    Num& list = num->second;
    Levels levels = abstract->second;
    for (int l = 0; l < kLevels; ++l)
      if (list.levelOverride[l].defined) levels[l] = list.levelOverride[l];
    ListCounters& counters = counters_[list.abstractId];
    auto start = [&](int l) { return list.startOverride[l] > 0 ? list.startOverride[l] : levels[l].start; };
    if (!list.used) {
      list.used = true;
      for (int l = 0; l < kLevels; ++l)
        if (list.startOverride[l] > 0) counters.Restart(l);
    }
    counters.Count(level, start, [&](int l) {
      if (l >= kLevels) return l - 1;
      const int r = levels[l].restartAfter;
      return r == kDefaultRestart ? l - 1 : r;
    });
    const Level& def = levels[level];
    if (def.style == NumberStyle::None) return {};
    if (def.style == NumberStyle::Bullet) return u"\u2022 ";
    std::string label;
    const std::string& pattern = def.text;
    for (size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
        const int l = pattern[i + 1] - '1';
        const long n = counters.At(l) == 0 ? start(l) : counters.At(l);
        label += FormatListNumber(n, levels[l].style == NumberStyle::Bullet ? NumberStyle::Decimal : levels[l].style);
        ++i;
      } else {
        label.push_back(pattern[i]);
      }
    }
    return label.empty() ? std::u16string() : Utf8ToUtf16(label + " ");
  }

  // Filled by NumberingReader.
  struct Num {
    long abstractId = -1;
    long startOverride[kLevels] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    Levels levelOverride;
    bool used = false;
  };
  std::map<long, Levels> abstracts_;
  std::map<long, Num> nums_;

 private:
  std::map<long, ListCounters> counters_;  // by abstract list
};

class NumberingReader final : public XmlHandler {
 public:
  explicit NumberingReader(Numbering& out) : out_(out) {}
  XmlAction Start(const XmlElement& e) override {
    if (!IsW(e.ns)) return XmlAction::Enter;
    const std::string_view n = e.local;
    if (n == "abstractNum") {
      if (out_.abstracts_.size() >= Numbering::kMaxDefinitions) return XmlAction::Skip;
      abstractId_ = AttributeNumber(WAttr(e, "abstractNumId"), -1);
      out_.abstracts_[abstractId_];
      num_ = nullptr;
    } else if (n == "num") {
      if (out_.nums_.size() >= Numbering::kMaxDefinitions) return XmlAction::Skip;
      num_ = &out_.nums_[AttributeNumber(WAttr(e, "numId"), -1)];
      abstractId_ = -1;
    } else if (n == "abstractNumId" && num_) {
      num_->abstractId = AttributeNumber(WAttr(e, "val"), -1);
    } else if (n == "lvlOverride") {
      overrideLevel_ = int(AttributeNumber(WAttr(e, "ilvl"), -1));
      if (overrideLevel_ >= Numbering::kLevels) overrideLevel_ = -1;
    } else if (n == "lvl") {
      level_ = int(AttributeNumber(WAttr(e, "ilvl"), -1));
      if (level_ >= Numbering::kLevels) level_ = -1;
      if (num_ && overrideLevel_ >= 0) level_ = overrideLevel_;  // a whole level given in an override
      if (Level()) Level()->defined = true;
    } else if (n == "startOverride" && num_ && overrideLevel_ >= 0) {
      num_->startOverride[overrideLevel_] = std::max(1L, AttributeNumber(WAttr(e, "val"), 1));
    } else if (Level()) {
      if (n == "numFmt") Level()->style = NumberStyleFromOoxml(WAttr(e, "val"));
      else if (n == "lvlText") Level()->text = WAttr(e, "val");
      else if (n == "start") Level()->start = AttributeNumber(WAttr(e, "val"), 1);
      else if (n == "lvlRestart") {
        const long v = AttributeNumber(WAttr(e, "val"), -1);
        if (v == 0) Level()->restartAfter = -1;
        else if (v > 0 && v <= Numbering::kLevels) Level()->restartAfter = int(v) - 1;
      }
    }
    return XmlAction::Enter;
  }
  void End(std::string_view, std::string_view local) override {
    if (local == "lvl") level_ = -1;
    if (local == "lvlOverride") overrideLevel_ = level_ = -1;
  }

 private:
  Numbering::Level* Level() {
    if (level_ < 0) return nullptr;
    if (num_) return overrideLevel_ >= 0 ? &num_->levelOverride[size_t(level_)] : nullptr;
    if (abstractId_ < 0) return nullptr;
    return &out_.abstracts_[abstractId_][size_t(level_)];
  }
  Numbering& out_;
  long abstractId_ = -1;
  Numbering::Num* num_ = nullptr;
  int level_ = -1;
  int overrideLevel_ = -1;
};

// Word's outline levels 0..8 are heading levels 1..9; 9 is body text.
constexpr int kBodyTextOutlineLevel = 9;

// "heading 1".."heading 9", Word's names of its built-in heading styles
// whatever the style ids (which are translated) say: 0 for any other name.
int HeadingLevelOfStyleName(std::string_view name) {
  constexpr std::string_view kPrefix = "heading ";
  if (name.size() != kPrefix.size() + 1) return 0;
  for (size_t i = 0; i < kPrefix.size(); ++i)
    if (char(name[i] | 0x20) != kPrefix[i]) return 0;
  const char digit = name.back();
  return digit >= '1' && digit <= '9' ? digit - '0' : 0;
}

// Paragraph styles (styles.xml): a style's w:numPr numbers every paragraph
// of that style, its outline level (or its name) makes them headings, and
// styles inherit both through w:basedOn.
class ParagraphStyles {
 public:
  static constexpr size_t kMaxStyles = 8192;
  static constexpr int kMaxBasedOnChain = 32;

  struct Style {
    std::string basedOn;
    long numId = -1;  // -1: not said here
    int level = -1;
    int outline = -1;       // w:outlineLvl; -1: not said here
    int namedHeading = 0;   // level from the style's name
  };

  // The heading level (1..9) of a paragraph of style `id`, 0 for none.
  int HeadingLevel(const std::string& id) const {
    std::string current = id;
    for (int depth = 0; depth < kMaxBasedOnChain && !current.empty(); ++depth) {
      const auto found = styles_.find(current);
      if (found == styles_.end()) return 0;
      const Style& style = found->second;
      if (style.outline >= 0) return style.outline < kBodyTextOutlineLevel ? style.outline + 1 : 0;
      if (style.namedHeading > 0) return style.namedHeading;
      current = style.basedOn;
    }
    return 0;
  }

  // The list and level a paragraph of style `id` takes, following basedOn.
  void Resolve(const std::string& id, long& numId, int& level) const {
    std::string current = id;
    for (int depth = 0; depth < kMaxBasedOnChain && !current.empty(); ++depth) {
      const auto found = styles_.find(current);
      if (found == styles_.end()) return;
      if (numId < 0 && found->second.numId >= 0) numId = found->second.numId;
      if (level < 0 && found->second.level >= 0) level = found->second.level;
      if (numId >= 0 && level >= 0) return;
      current = found->second.basedOn;
    }
  }

  std::map<std::string, Style, std::less<>> styles_;
};

class StylesReader final : public XmlHandler {
 public:
  explicit StylesReader(ParagraphStyles& out) : out_(out) {}
  XmlAction Start(const XmlElement& e) override {
    if (!IsW(e.ns)) return XmlAction::Enter;
    const std::string_view n = e.local;
    if (n == "style") {
      style_ = nullptr;
      if (WAttr(e, "type") != "paragraph" || out_.styles_.size() >= ParagraphStyles::kMaxStyles)
        return XmlAction::Skip;
      style_ = &out_.styles_[std::string(WAttr(e, "styleId"))];
    } else if (style_ && n == "basedOn") {
      style_->basedOn = WAttr(e, "val");
    } else if (style_ && n == "name") {
      style_->namedHeading = HeadingLevelOfStyleName(WAttr(e, "val"));
    } else if (style_ && n == "outlineLvl") {
      style_->outline = int(std::min(AttributeNumber(WAttr(e, "val"), kBodyTextOutlineLevel),
                                     long(kBodyTextOutlineLevel)));
    } else if (style_ && n == "numId") {
      style_->numId = AttributeNumber(WAttr(e, "val"), -1);
    } else if (style_ && n == "ilvl") {
      style_->level = int(std::min(AttributeNumber(WAttr(e, "val"), -1), long(Numbering::kLevels - 1)));
    } else if (n == "rPr" || n == "tblPr" || n == "trPr" || n == "tcPr" || n == "tblStylePr") {
      return XmlAction::Skip;
    }
    return XmlAction::Enter;
  }
  void End(std::string_view, std::string_view local) override {
    if (local == "style") style_ = nullptr;
  }

 private:
  ParagraphStyles& out_;
  ParagraphStyles::Style* style_ = nullptr;
};

// The header and footer parts the body's sections refer to, each part once
// however many references (and ids) name it, in the order first named.
struct SectionParts {
  const ZipPackage* package = nullptr;
  const Relationships* rels = nullptr;
  std::vector<std::string> headers, footers;
  std::unordered_set<std::string> seen;

  void Refer(bool header, std::string_view id) {
    const Relationship* rel = rels ? rels->ById(id) : nullptr;
    if (!rel || rel->external) return;
    auto& list = header ? headers : footers;
    if (list.size() >= kMaxHeaderParts) return;
    std::string part = package->StoredName(rel->target);
    if (!part.empty() && seen.insert(part).second) list.push_back(std::move(part));
  }
};

class DocumentReader final : public XmlHandler {
 public:
  // `sections` is given for the main part only: it collects the section
  // parts, and the part's root must be a word-processing body.
  DocumentReader(BlockBuilder& out, NoteMarks* notes, Numbering* numbering, const ParagraphStyles* styles,
                 SectionParts* sections, const Relationships* rels)
      : out_(out), notes_(notes), numbering_(numbering), styles_(styles), sections_(sections), rels_(rels) {}

  XmlAction Start(const XmlElement& e) override {
    if (!sawRoot_) {
      sawRoot_ = true;
      // The main part must be a word-processing document, not a presentation.
      if (sections_ && (!IsW(e.ns) || (e.local != "document" && e.local != "glossaryDocument"))) {
        wrongRoot = true;
        return XmlAction::Stop;
      }
    }
    if (!IsW(e.ns)) {
      // A picture's description is its alternative text.
      if (e.local == "docPr" && NsIs(e.ns, "/wordprocessingDrawing") && Visible()) {
        std::string_view alt = e.attributes.Get("", "descr");
        if (alt.empty()) alt = e.attributes.Get("", "title");
        out_.Image(alt, e.attributes.Get("", "name"));
      }
      tags_.push_back(Tag::Other);
      return XmlAction::Enter;
    }
    const std::string_view n = e.local;
    const Tag parent = tags_.empty() ? Tag::Other : tags_.back();
    Tag tag = Tag::Other;
    if (n == "p") {
      out_.BeginParagraph();
      listId_ = -1;
      listLevel_ = -1;
      outlineLevel_ = -1;
      paragraphStyle_.clear();
      tag = Tag::P;
    } else if (n == "outlineLvl" && parent == Tag::ParagraphProps) {
      outlineLevel_ = int(std::min(AttributeNumber(WAttr(e, "val"), kBodyTextOutlineLevel), long(kBodyTextOutlineLevel)));
      return XmlAction::Skip;
    } else if (n == "pageBreakBefore" && parent == Tag::ParagraphProps) {
      if (!IsOff(WAttr(e, "val"))) out_.PageBreak();
      return XmlAction::Skip;
    } else if (n == "tbl") {
      out_.BeginTable();
      tag = Tag::Table;
    } else if (n == "tcPr") {
      tag = parent == Tag::Cell ? Tag::CellProps : Tag::Other;
    } else if (n == "gridSpan" && parent == Tag::CellProps) {
      out_.CellSpan(int32_t(std::clamp(AttributeNumber(WAttr(e, "val"), 1), 1L, kMaxColumnSpan)), 1);
      return XmlAction::Skip;
    } else if (n == "hyperlink") {
      tag = Tag::Hyperlink;
      const Relationship* rel = rels_ ? rels_->ById(RelId(e)) : nullptr;
      std::string target = rel ? rel->target : std::string();
      if (const std::string_view anchor = WAttr(e, "anchor"); !anchor.empty()) target += "#" + std::string(anchor);
      if (!target.empty() && Visible()) {
        out_.BeginLink(target);
        tag = Tag::Link;
      }
    } else if (n == "pPr") {
      tag = parent == Tag::P ? Tag::ParagraphProps : Tag::Other;
    } else if (n == "pStyle" && parent == Tag::ParagraphProps) {
      paragraphStyle_ = WAttr(e, "val");
      return XmlAction::Skip;
    } else if ((n == "numId" || n == "ilvl") && parent == Tag::NumberingProps) {
      if (n == "numId") listId_ = AttributeNumber(WAttr(e, "val"), 0);
      else listLevel_ = int(std::min(AttributeNumber(WAttr(e, "val"), 0), long(Numbering::kLevels - 1)));
      return XmlAction::Skip;
    } else if (n == "numPr") {
      tag = parent == Tag::ParagraphProps ? Tag::NumberingProps : Tag::Other;
    } else if (n == "r") {
      runHidden_ = false;
      runFont_ = SymbolFont::None;
      tag = Tag::R;
    } else if (n == "t") {
      tag = Tag::T;
    } else if (n == "rPr") {
      tag = parent == Tag::R ? Tag::RunProps : Tag::Other;
    } else if (n == "rFonts" && parent == Tag::RunProps) {
      std::string_view font = WAttr(e, "ascii");
      if (font.empty()) font = WAttr(e, "hAnsi");
      runFont_ = SymbolFontOfName(font);
      return XmlAction::Skip;
    } else if (n == "vanish" || n == "specVanish") {
      if (parent == Tag::RunProps && !IsOff(WAttr(e, "val"))) runHidden_ = true;
      return XmlAction::Skip;
    } else if (n == "tr") {
      out_.BeginRow();
      tag = Tag::Row;
    } else if (n == "tc") {
      out_.BeginCell();
      tag = Tag::Cell;
    } else if (n == "instrText") {
      tag = Tag::Instruction;
    } else if (n == "del" || n == "moveFrom" || n == "delText" || n == "delInstrText" ||
               n == "rt" || n == "commentReference") {
      // Deleted text as accepted, field instructions, phonetic guides.
      return XmlAction::Skip;
    } else if (n == "footnote" || n == "endnote") {
      const std::string_view type = WAttr(e, "type");
      if (type == "separator" || type == "continuationSeparator" || type == "continuationNotice")
        return XmlAction::Skip;
      currentNote_ = NoteId(e);
      if (notes_) {
        const bool endnote = n == "endnote";
        out_.BeginSection(endnote ? stream::SectionKind::Endnote : stream::SectionKind::Footnote,
                          Utf16ToUtf8(notes_->Mark(endnote, currentNote_)));
        tag = endnote ? Tag::Endnote : Tag::Footnote;
      }
    } else if (n == "headerReference" || n == "footerReference") {
      if (sections_) sections_->Refer(n == "headerReference", RelId(e));
      return XmlAction::Skip;
    } else if (n == "fldChar") {
      const std::string_view type = WAttr(e, "fldCharType");
      if (type == "begin") {
        if (fields_.size() < kMaxFieldNesting) fields_.push_back({});
        else ++fieldOverflow_;
      } else if (type == "separate") {
        if (fieldOverflow_ == 0 && !fields_.empty()) {
          Field& field = fields_.back();
          field.inResult = true;
          // A HYPERLINK field's result is the link's text.
          std::string target = HyperlinkFieldTarget(field.instruction);
          field.instruction.clear();
          if (!target.empty() && Visible()) {
            out_.BeginLink(target);
            field.link = true;
          }
        }
      } else if (type == "end") {
        if (fieldOverflow_ > 0) --fieldOverflow_;
        else if (!fields_.empty()) {
          if (fields_.back().link) out_.EndLink();
          fields_.pop_back();
        }
      }
      return XmlAction::Skip;
    } else if (parent == Tag::R && (n == "tab" || n == "ptab" || n == "br" || n == "cr" || n == "noBreakHyphen" ||
                                    n == "sym" || n == "footnoteRef" || n == "endnoteRef")) {
      if (!Visible()) return XmlAction::Skip;
      if (n == "tab" || n == "ptab") out_.Text(u'\t');
      else if (n == "br" || n == "cr") {
        // A page break is the end of a line in the text, and of a page.
        if (n == "br" && WAttr(e, "type") == "page") out_.PageBreak();
        out_.Text(u'\n');
      } else if (n == "noBreakHyphen") out_.Text(u'-');
      else if (n == "sym") Symbol(WAttr(e, "char"), WAttr(e, "font"));
      // The note's own mark: its section says it.
      else if (notes_ && currentNote_ >= 0) out_.Layout(notes_->Mark(n == "endnoteRef", currentNote_));
      return XmlAction::Skip;
    } else if (n == "footnoteReference" || n == "endnoteReference") {
      // The note's mark where it is anchored, as the reader sees it.
      if (notes_ && Visible() && !IsOn(WAttr(e, "customMarkFollows")))
        out_.Text(notes_->Assign(n == "endnoteReference", NoteId(e)));
      return XmlAction::Skip;
    }
    tags_.push_back(tag);
    return XmlAction::Enter;
  }

  void End(std::string_view ns, std::string_view local) override {
    const Tag tag = tags_.empty() ? Tag::Other : tags_.back();
    if (!tags_.empty()) tags_.pop_back();
    switch (tag) {
      case Tag::P: out_.EndParagraph(); break;
      case Tag::Row: out_.EndRow(); break;
      case Tag::Cell: out_.EndCell(); break;
      case Tag::Table: out_.EndTable(); break;
      case Tag::Link: out_.EndLink(); break;
      case Tag::Footnote: out_.EndSection(stream::SectionKind::Footnote); break;
      case Tag::Endnote: out_.EndSection(stream::SectionKind::Endnote); break;
      case Tag::R: runHidden_ = false; break;
      case Tag::ParagraphProps: ParagraphStart(); break;
      default: break;
    }
  }

  void Text(std::string_view utf8) override {
    if (!tags_.empty() && tags_.back() == Tag::Instruction && !fields_.empty() && !fields_.back().inResult &&
        fields_.back().instruction.size() + utf8.size() <= kMaxFieldInstruction) {
      fields_.back().instruction.append(utf8);
      return;
    }
    if (tags_.empty() || tags_.back() != Tag::T || !Visible()) return;
    // Text in a symbol font, or in the private-use range F000..F0FF where
    // Word keeps symbol-font characters, shows what the font draws.
    if (runFont_ == SymbolFont::None && utf8.find("\xEF\x80") == std::string_view::npos &&
        utf8.find("\xEF\x81") == std::string_view::npos && utf8.find("\xEF\x82") == std::string_view::npos &&
        utf8.find("\xEF\x83") == std::string_view::npos) {
      out_.TextUtf8(utf8);
      return;
    }
    std::u16string text = Utf8ToUtf16(utf8);
    for (char16_t& c : text) {
      const bool privateUse = c >= 0xF020 && c <= 0xF0FF;
      if (runFont_ == SymbolFont::None && !privateUse) continue;
      const char16_t mapped = SymbolFontToUnicode(runFont_ == SymbolFont::None ? SymbolFont::Unknown : runFont_, c);
      if (mapped) c = mapped;
    }
    out_.Text(text);
  }

  bool wrongRoot = false;  // the main part is no word-processing document

 private:
  enum class Tag : unsigned char {
    Other, P, ParagraphProps, NumberingProps, R, T, RunProps, Row, Cell, CellProps, Table,
    Hyperlink,  // a link without a target we can name
    Link, Footnote, Endnote, Instruction
  };
  struct Field {
    bool inResult = false;  // past its separator
    bool link = false;      // its result is a link's text
    std::string instruction;
  };

  // Not hidden, and not in the instruction part of a field.
  bool Visible() const {
    if (runHidden_ || fieldOverflow_ > 0) return false;
    for (const Field& field : fields_)
      if (!field.inResult) return false;
    return true;
  }

  // The paragraph's properties are read: what it is, and its list label
  // before its first run. What the paragraph does not say itself comes from
  // its style.
  void ParagraphStart() {
    int heading = outlineLevel_ >= 0 ? (outlineLevel_ < kBodyTextOutlineLevel ? outlineLevel_ + 1 : 0)
                                     : (styles_ && !paragraphStyle_.empty() ? styles_->HeadingLevel(paragraphStyle_) : 0);
    std::u16string label;
    if (numbering_) {
      if (styles_ && !paragraphStyle_.empty()) styles_->Resolve(paragraphStyle_, listId_, listLevel_);
      if (listId_ > 0) label = numbering_->Label(listId_, std::max(listLevel_, 0));
    }
    if (heading > 0) {
      out_.ParagraphBlock(stream::BlockKind::Heading, heading);
    } else if (!label.empty()) {
      std::u16string_view shown = label;
      while (!shown.empty() && shown.back() == u' ') shown.remove_suffix(1);
      out_.ParagraphBlock(stream::BlockKind::ListItem, std::max(listLevel_, 0) + 1, Utf16ToUtf8(shown));
    }
    out_.Layout(label);
  }

  void Symbol(std::string_view hex, std::string_view font) {
    char32_t cp = 0;
    if (hex.empty() || hex.size() > 6) return;
    for (char c : hex) {
      int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (v < 0) return;
      cp = cp * 16 + char32_t(v);
    }
    if (cp == 0) return;
    if (cp <= 0xFF || (cp >= 0xF020 && cp <= 0xF0FF)) {
      SymbolFont kind = SymbolFontOfName(font);
      if (kind == SymbolFont::None) kind = SymbolFont::Unknown;
      if (const char16_t mapped = SymbolFontToUnicode(kind, char16_t(cp))) cp = mapped;
    }
    std::u16string text;
    AppendUtf16(text, cp);
    out_.Text(text);
  }

  BlockBuilder& out_;
  bool sawRoot_ = false;
  NoteMarks* notes_;
  Numbering* numbering_;
  const ParagraphStyles* styles_;
  std::string paragraphStyle_;
  long listId_ = -1;   // -1: not said by the paragraph; 0: numbering removed
  int listLevel_ = -1;
  long currentNote_ = -1;
  int outlineLevel_ = -1;  // the paragraph's own w:outlineLvl
  SectionParts* sections_;
  const Relationships* rels_;
  std::vector<Tag> tags_;
  std::vector<Field> fields_;
  size_t fieldOverflow_ = 0;
  bool runHidden_ = false;
  SymbolFont runFont_ = SymbolFont::None;
};

std::string MainPartName(ZipPackage& package) {
  return FindMainPart(package, kWordMainPartTypes);
}

// Reads a package in steps: the small parts it needs first, then the body a
// piece of document.xml at a time, then the notes, headers and footers the
// same way, each part once.
class DocxReader {
 public:
  // `bytes` must outlive the reader. S_OK when the body is ready to read.
  HRESULT Start(std::string_view bytes, ChunkSink& sink) {
    if (const HRESULT hr = OpenDocumentPackage(bytes, package_); FAILED(hr)) return hr;
    main_ = MainPartName(package_);
    if (main_.empty()) return FILTER_E_UNKNOWNFORMAT;

    // A part that the relationships name but the package lacks is passed over,
    // as word processors do; a damaged one ends the text there.
    relsResult_ = ReadRelationships(package_, main_, rels_);
    sections_.package = &package_;
    sections_.rels = &rels_;
    if (const Relationship* rel = rels_.FirstOfType("numbering"); rel && package_.Has(rel->target)) {
      // Damaged numbering costs the labels, not the text.
      NumberingReader reader(numbering_);
      if (!ParsePart(package_, rel->target, reader).ok()) numbering_ = Numbering();
    }
    // Styles give headings and lists: damaged ones cost those, not the text.
    if (const Relationship* rel = rels_.FirstOfType("styles"); rel && package_.Has(rel->target)) {
      StylesReader reader(styles_);
      if (!ParsePart(package_, rel->target, reader).ok()) styles_ = ParagraphStyles();
    }
    EmitCoreProperties(package_, sink);
    Open(sink, main_, &sections_, &rels_);
    out_->BeginPages();
    return S_OK;
  }

  // Reads on until the sink holds `heldChars` code units or the document
  // ends: S_OK while there is more, then S_FALSE or the failure (the text
  // before it in the sink).
  HRESULT Continue(ChunkSink& sink, size_t heldChars) {
    if (done_) return S_FALSE;
    for (;;) {
      if (!xml_) {
        if (next_ >= parts_.size()) {
          // Embedded documents last, after the host's own text.
          EmitEmbeddedDocuments(package_, "word/embeddings/", sink);
          return Done(S_FALSE);
        }
        const Part& part = parts_[next_++];
        partRels_ = Relationships();
        ReadRelationships(package_, part.name, partRels_);
        Open(sink, part.name, nullptr, &partRels_);
        if (part.section) out_->BeginSection(*part.section);
      }
      while (xml_->Step()) {
        if (sink.Full()) return Done(E_OUTOFMEMORY);
        if (sink.HeldChars() >= heldChars) return S_OK;
      }
      out_->EndPages();
      if (bodyDone_ && parts_[next_ - 1].section) out_->EndSection(*parts_[next_ - 1].section);
      out_->Flush();
      const HRESULT hr = reader_->wrongRoot ? FILTER_E_UNKNOWNFORMAT : XmlResultCode(xml_->Result());
      xml_.reset();
      reader_.reset();
      out_.reset();
      if (FAILED(hr)) return Done(hr);
      if (sink.Full()) return Done(E_OUTOFMEMORY);
      if (!bodyDone_) {
        bodyDone_ = true;
        if (!relsResult_.ok()) return Done(XmlResultCode(relsResult_));
        ListParts();
      }
    }
  }

 private:
  HRESULT Done(HRESULT hr) {
    done_ = true;
    return hr;
  }

  void Open(ChunkSink& sink, const std::string& part, SectionParts* sections, const Relationships* rels) {
    out_ = std::make_unique<BlockBuilder>(sink);
    reader_ = std::make_unique<DocumentReader>(*out_, &notes_, &numbering_, &styles_, sections, rels);
    xml_ = std::make_unique<XmlPartReader>(package_, part, *reader_, XmlOptions{.markupCompatibility = true});
  }

  // After the body: foot- and endnotes, then headers, then footers.
  void ListParts() {
    std::unordered_set<std::string> listed{package_.StoredName(main_)};
    auto add = [&](const std::string& target, std::optional<stream::SectionKind> section) {
      std::string part = package_.StoredName(target);
      if (!part.empty() && listed.insert(part).second) parts_.push_back({std::move(part), section});
    };
    // Each note is a section of its own; a header or footer part is one.
    for (const char* type : {"footnotes", "endnotes"})
      if (const Relationship* rel = rels_.FirstOfType(type)) add(rel->target, std::nullopt);
    for (const auto& part : sections_.headers) add(part, stream::SectionKind::Header);
    for (const auto& part : sections_.footers) add(part, stream::SectionKind::Footer);
  }

  // Declared first: the part reader holds the package's open part.
  ZipPackage package_;
  std::string main_;
  Relationships rels_;
  XmlResult relsResult_;
  Numbering numbering_;
  ParagraphStyles styles_;
  NoteMarks notes_;
  SectionParts sections_;
  struct Part {
    std::string name;
    std::optional<stream::SectionKind> section;
  };
  std::vector<Part> parts_;  // to read after the body
  Relationships partRels_;   // of the part being read after the body
  size_t next_ = 0;
  bool bodyDone_ = false;
  std::unique_ptr<BlockBuilder> out_;
  std::unique_ptr<DocumentReader> reader_;
  std::unique_ptr<XmlPartReader> xml_;
  bool done_ = false;
};

}  // namespace

FilterBase* CreateDocxFilter() { return new SteppedFilter<DocxReader, kMaxDocumentBytes>(); }
QM_REGISTER_FILTER(u"docx", CreateDocxFilter);

HRESULT ExtractDocx(std::string_view bytes, ChunkSink& sink) { return ExtractWithReader<DocxReader>(bytes, sink); }
