#include "filters/rtf/rtf_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "filters/core/list_numbers.h"
#include "filters/core/symbol_fonts.h"
#include "filters/rtf/code_page_decoder.h"
#include "platform/core/text.h"

namespace {

// Where the text of a group goes.
enum class Dest : uint8_t {
  Text,       // the document's text
  FontTable,  // font entries: their control words matter, their text does not
  Container,  // an object or shape: only a result or text-box child holds text
  RowProps,   // a nested table row's properties, which hold its row end (and,
              // from some writers, the nested cells' text)
  ListTable,  // list definitions and their overrides
  LevelText,  // a list level's number text, gathered for its labels
};

// Lists we keep from the list tables, and the levels of each.
constexpr size_t kMaxRtfLists = 4096;
constexpr int kRtfListLevels = 9;
// Characters of a font's name we keep.
constexpr size_t kMaxFontNameChars = 64;
// Characters of one level's number text we keep.
constexpr size_t kMaxLevelTextChars = 64;

struct RtfListLevel {
  NumberStyle style = NumberStyle::Decimal;
  long start = 1;
  bool noRestart = false;
  std::u16string text;  // as \leveltext gives it: a length, then characters with level placeholders 0..8
};

struct RtfList {
  std::array<RtfListLevel, kRtfListLevels> levels;
  ListCounters counters;
};

// A list override (\ls): the list it numbers with, and its start overrides.
struct RtfListOverride {
  long listId = 0;
  long startAt[kRtfListLevels] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool used = false;
};

// The document parts that come out in order: body, then notes, then headers
// and footers.
enum class Story : uint8_t { Body, Note, HeaderFooter };
constexpr int kStoryCount = 3;

struct Group {
  Dest dest = Dest::Text;
  Story story = Story::Body;
  bool hidden = false;   // \v
  bool deleted = false;  // a tracked deletion
  bool inTable = false;  // \intbl: the paragraph is in a table cell
  int uc = 1;            // characters that stand for each \uN in readers without Unicode
  int font = -1;         // -1: the document's default font
  long listOverride = 0;  // \ls: the paragraph is a list item
  int listLevel = 0;      // \ilvl
  int outlineLevel = -1;  // \outlinelevel: 0..8 make a heading
  bool listText = false;  // a \listtext group: the label the text shows
  stream::SectionKind section = stream::SectionKind::Footnote;  // of a note or header story
};

enum class Word : uint8_t {
  Par,
  Line,
  Tab,
  Cell,
  Row,
  NestCell,
  NestRow,
  Page,
  Sect,
  Char,  // a symbol word: its character is in the table
  NoteNumber,
  Drop,  // a symbol word that stands for nothing in plain text
  U,
  Uc,
  Bin,
  F,
  Fcharset,
  Cpg,
  Ansicpg,
  Ansi,
  Mac,
  Pc,
  Pca,
  Deff,
  Plain,
  Hidden,
  Deleted,
  InTable,
  Itap,
  Pard,
  // Inside the list tables, and a paragraph's list.
  List,
  ListLevel,
  ListId,
  LevelNfc,
  LevelStartAt,
  LevelNoRestart,
  ListOverride,
  LfoLevel,
  Ls,
  Ilvl,
  OutlineLevel,
  // Destinations, last: IsDestination relies on the order.
  FontTable,
  SkipDest,
  Container,
  TextDest,
  Footnote,
  HeaderFooter,
  NestedRowProps,
  ListTable,
  ListText,
  LevelText,
};

struct WordInfo {
  Word word;
  char16_t ch = 0;
};

bool IsDestination(Word w) { return w >= Word::FontTable; }

const std::unordered_map<std::string_view, WordInfo>& Words() {
  static const std::unordered_map<std::string_view, WordInfo> table = {
      {"par", {Word::Par}},
      {"line", {Word::Line}},
      {"tab", {Word::Tab}},
      {"cell", {Word::Cell}},
      {"row", {Word::Row}},
      {"nestcell", {Word::NestCell}},
      {"nestrow", {Word::NestRow}},
      {"page", {Word::Page}},
      {"sect", {Word::Sect}},
      {"emdash", {Word::Char, u'\u2014'}},
      {"endash", {Word::Char, u'\u2013'}},
      {"bullet", {Word::Char, u'\u2022'}},
      {"lquote", {Word::Char, u'\u2018'}},
      {"rquote", {Word::Char, u'\u2019'}},
      {"ldblquote", {Word::Char, u'\u201C'}},
      {"rdblquote", {Word::Char, u'\u201D'}},
      {"emspace", {Word::Char, u'\u2003'}},
      {"enspace", {Word::Char, u'\u2002'}},
      {"qmspace", {Word::Char, u'\u2005'}},
      {"zwj", {Word::Char, u'\u200D'}},
      {"zwnj", {Word::Char, u'\u200C'}},
      {"chftn", {Word::NoteNumber}},
      {"ltrmark", {Word::Drop}},
      {"rtlmark", {Word::Drop}},
      {"u", {Word::U}},
      {"uc", {Word::Uc}},
      {"bin", {Word::Bin}},
      {"f", {Word::F}},
      {"fcharset", {Word::Fcharset}},
      {"cpg", {Word::Cpg}},
      {"ansicpg", {Word::Ansicpg}},
      {"ansi", {Word::Ansi}},
      {"mac", {Word::Mac}},
      {"pc", {Word::Pc}},
      {"pca", {Word::Pca}},
      {"deff", {Word::Deff}},
      {"plain", {Word::Plain}},
      {"v", {Word::Hidden}},
      {"deleted", {Word::Deleted}},
      {"intbl", {Word::InTable}},
      {"itap", {Word::Itap}},
      {"pard", {Word::Pard}},
      {"fonttbl", {Word::FontTable}},
      // Destinations that hold no body text.
      {"colortbl", {Word::SkipDest}},
      {"stylesheet", {Word::SkipDest}},
      {"info", {Word::SkipDest}},
      {"pict", {Word::SkipDest}},
      {"themedata", {Word::SkipDest}},
      {"colorschememapping", {Word::SkipDest}},
      {"datastore", {Word::SkipDest}},
      {"listtable", {Word::ListTable}},
      {"listoverridetable", {Word::ListTable}},
      {"listtext", {Word::ListText}},
      {"leveltext", {Word::LevelText}},
      {"list", {Word::List}},
      {"listlevel", {Word::ListLevel}},
      {"listid", {Word::ListId}},
      {"levelnfc", {Word::LevelNfc}},
      {"levelnfcn", {Word::LevelNfc}},
      {"levelstartat", {Word::LevelStartAt}},
      {"levelnorestart", {Word::LevelNoRestart}},
      {"listoverride", {Word::ListOverride}},
      {"lfolevel", {Word::LfoLevel}},
      {"ls", {Word::Ls}},
      {"ilvl", {Word::Ilvl}},
      {"outlinelevel", {Word::OutlineLevel}},
      {"revtbl", {Word::SkipDest}},
      {"rsidtbl", {Word::SkipDest}},
      {"filetbl", {Word::SkipDest}},
      {"xmlnstbl", {Word::SkipDest}},
      {"latentstyles", {Word::SkipDest}},
      {"fldinst", {Word::SkipDest}},
      {"pn", {Word::SkipDest}},
      {"pntxta", {Word::SkipDest}},
      {"pntxtb", {Word::SkipDest}},
      {"nonshppict", {Word::SkipDest}},
      {"shprslt", {Word::SkipDest}},
      {"sp", {Word::SkipDest}},
      {"objdata", {Word::SkipDest}},
      {"objclass", {Word::SkipDest}},
      {"objname", {Word::SkipDest}},
      {"nonesttables", {Word::SkipDest}},
      {"xe", {Word::SkipDest}},
      {"tc", {Word::SkipDest}},
      {"tcn", {Word::SkipDest}},
      {"bkmkstart", {Word::SkipDest}},
      {"bkmkend", {Word::SkipDest}},
      {"ftnsep", {Word::SkipDest}},
      {"ftnsepc", {Word::SkipDest}},
      {"ftncn", {Word::SkipDest}},
      {"aftnsep", {Word::SkipDest}},
      {"aftnsepc", {Word::SkipDest}},
      {"aftncn", {Word::SkipDest}},
      {"template", {Word::SkipDest}},
      {"docvar", {Word::SkipDest}},
      {"userprops", {Word::SkipDest}},
      {"annotation", {Word::SkipDest}},
      {"atnid", {Word::SkipDest}},
      {"atnauthor", {Word::SkipDest}},
      {"generator", {Word::SkipDest}},
      {"falt", {Word::SkipDest}},
      {"panose", {Word::SkipDest}},
      {"fname", {Word::SkipDest}},
      {"pgdsctbl", {Word::SkipDest}},
      {"mmathPr", {Word::SkipDest}},
      {"listpicture", {Word::SkipDest}},
      {"author", {Word::SkipDest}},
      {"title", {Word::SkipDest}},
      {"subject", {Word::SkipDest}},
      {"operator", {Word::SkipDest}},
      {"keywords", {Word::SkipDest}},
      {"comment", {Word::SkipDest}},
      {"doccomm", {Word::SkipDest}},
      {"company", {Word::SkipDest}},
      // Objects and shapes: text only in their result or text box.
      {"object", {Word::Container}},
      {"upr", {Word::Container}},
      {"shp", {Word::Container}},
      {"shpinst", {Word::Container}},
      {"fldrslt", {Word::TextDest}},
      {"result", {Word::TextDest}},
      {"ud", {Word::TextDest}},
      {"shptxt", {Word::TextDest}},
      {"nesttableprops", {Word::NestedRowProps}},
      {"footnote", {Word::Footnote}},
      {"header", {Word::HeaderFooter}},
      {"headerl", {Word::HeaderFooter}},
      {"headerr", {Word::HeaderFooter}},
      {"headerf", {Word::HeaderFooter}},
      {"footer", {Word::HeaderFooter}},
      {"footerl", {Word::HeaderFooter}},
      {"footerr", {Word::HeaderFooter}},
      {"footerf", {Word::HeaderFooter}},
  };
  return table;
}

bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Control {
  // The word's letters are copied: the bytes they came from may be read over.
  std::array<char, kMaxRtfControlWordLetters> letters{};
  size_t length = 0;   // letters of the word; 0 for a control symbol
  uint8_t symbol = 0;  // the character after the backslash of a control symbol
  bool hasParam = false;
  int32_t param = 0;
  // Empty for a control symbol; "?" for a word too long to be a known one.
  std::string_view Word() const {
    return length <= kMaxRtfControlWordLetters ? std::string_view(letters.data(), length) : std::string_view("?");
  }
};

struct FontInfo {
  int charset = -1;  // \fcharset, -1 when absent
  int codePage = 0;  // \cpg, 0 when absent
  SymbolFont symbol = SymbolFont::None;  // by its name
};

// Word's outline levels 0..8 are heading levels 1..9.
constexpr int kRtfHeadingOutlineLevels = 9;
// Cells of one row whose places are kept for the row's events.
constexpr size_t kMaxRtfRowCells = 4096;

struct StoryText {
  std::u16string para;             // the paragraph being read
  std::vector<std::pair<size_t, size_t>> layout;  // ranges of para only the plain text shows
  std::vector<size_t> cellEnds;    // where each cell of the row being read ended
  bool tableOpen = false;          // rows went out and no other paragraph since
  bool continued = false;          // part of the paragraph already went to the sink
  bool afterRow = false;           // the last paragraph ended a table row
  bool cellBreak = false;          // a paragraph ended inside a table cell
  bool hasListText = false;        // the paragraph brought its own label (\listtext)
};

// Offset of the first byte after a UTF-8 byte-order mark and white space.
size_t ContentStart(std::string_view doc) {
  size_t pos = 0;
  if (doc.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < doc.size() && (doc[pos] == ' ' || doc[pos] == '\t' || doc[pos] == '\r' || doc[pos] == '\n')) ++pos;
  return pos;
}

// Offset of the document's opening brace, or npos when it is not RTF.
size_t RtfStart(std::string_view doc) {
  const size_t pos = ContentStart(doc);
  return doc.substr(pos, 5) == "{\\rtf" ? pos : std::string_view::npos;
}

// Formatting words that fragments are made of besides the ones we act on.
bool IsCommonFormattingWord(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "b",     "i",     "ul",    "ulnone", "strike", "caps", "scaps", "sub",   "super", "nosupersub",
      "fs",    "cf",    "cb",    "highlight", "lang", "langfe", "ql", "qc",  "qr",    "qj",
      "li",    "ri",    "fi",    "sb",    "sa",     "sl",   "slmult", "s",   "cs",    "ltrpar",
      "rtlpar", "ltrch", "rtlch", "loch", "hich",   "dbch", "af",   "widctlpar", "trowd", "cellx",
      "trgaph", "trleft", "expnd", "kerning", "outl", "shad", "ulw", "uld",  "ulth",  "charscalex",
  };
  for (std::string_view known : kWords)
    if (word == known) return true;
  return false;
}

// A fragment: groups and control words without the {\rtf header. It must
// open with a group or a control word, its first bytes must be text-like,
// and it must use known RTF control words there, so neither plain text nor
// binary behind an RTF-like opening is taken for one.
// `doc` starts after the byte-order mark and white space.
bool IsFragmentStart(std::string_view doc) {
  if (doc.empty() || (doc[0] != '{' && doc[0] != '\\')) return false;
  const std::string_view probe = doc.substr(0, kRtfFragmentProbeBytes);
  // Text-like: hardly any control bytes (random bytes hold one in nine), and
  // mostly printable ASCII, as RTF is written; raw code-page letters of a
  // careless writer may make up the rest.
  size_t controls = 0, printable = 0;
  for (const char ch : probe) {
    const uint8_t c = uint8_t(ch);
    if (c == '\t' || c == '\r' || c == '\n' || c == '\f' || (c >= 0x20 && c < 0x7F)) ++printable;
    else if (c < 0x20 || c == 0x7F) ++controls;
  }
  if (controls * kRtfFragmentMaxControlShare > probe.size() || printable * 100 < probe.size() * kRtfFragmentMinPrintablePercent)
    return false;
  size_t known = 0;
  for (size_t pos = probe.find('\\'); pos != std::string_view::npos; pos = probe.find('\\', pos + 1)) {
    size_t end = pos + 1;
    while (end < probe.size() && IsLetter(uint8_t(probe[end]))) ++end;
    const std::string_view word = probe.substr(pos + 1, end - pos - 1);
    if (word.empty() || word.size() > kMaxRtfControlWordLetters) continue;
    if (Words().contains(word) || IsCommonFormattingWord(word)) ++known;
    if (known >= kMinRtfFragmentControlWords) return true;
  }
  return false;
}

}  // namespace

class RtfParser {
 public:
  // Reads the whole document, emitting the text of `emit` only: the other
  // stories come out in passes of their own, so none is ever held whole.
  RtfParser(RtfByteSource& source, ChunkSink& sink, Story emit) : source_(source), sink_(sink), emit_(emit) {
    if (emit_ == Story::Body) sink_.BeginSection(stream::SectionKind::Page, page_);
  }

  // Whether a group of this story was met (and so needs a pass).
  bool Seen(Story story) const { return seen_[int(story)]; }

  // Finds where the document starts and whether it is one; false with
  // result_ set when it is neither RTF nor (when allowed) a fragment.
  bool Start(RtfInput input) {
    if (Have(3) && doc_.substr(pos_, 3) == "\xEF\xBB\xBF") pos_ += 3;
    while (Have(1) && (doc_[pos_] == ' ' || doc_[pos_] == '\t' || doc_[pos_] == '\r' || doc_[pos_] == '\n')) ++pos_;
    if (Have(5) && doc_.substr(pos_, 5) == "{\\rtf") {
      result_ = E_FAIL;  // unless the outer group closes
      return true;
    }
    Have(kRtfFragmentProbeBytes);
    if (input == RtfInput::DocumentOrFragment && IsFragmentStart(doc_.substr(pos_))) {
      // A fragment has no outer group of its own: it is read as if inside one
      // that never closes, and its end is the end of the bytes.
      fragment_ = true;
      groups_.push_back(Group{});
      result_ = S_OK;
      return true;
    }
    result_ = FILTER_E_UNKNOWNFORMAT;
    done_ = true;
    return false;
  }

  // Reads on until the sink holds `heldChars` code units or the document
  // ends; S_OK while there is more to read, then the outcome.
  HRESULT Continue(size_t heldChars) {
    if (done_) return Outcome();
    while (Have(1)) {
      if (sink_.Full()) {  // the filter reports the overflow
        result_ = S_OK;
        done_ = true;
        return Outcome();
      }
      if (sink_.HeldChars() >= heldChars) return S_OK;
      for (int s = 0; s < kStoryCount; ++s) {
        if (stories_[s].para.size() < kMaxRtfHeldChars) continue;
        if (Story(s) == emit_) Spill();
        else stories_[s].para.clear();  // another pass's text
      }
      const uint8_t c = uint8_t(doc_[pos_++]);
      if (c == '{') {
        if (!OpenGroup()) {
          result_ = FILTER_E_UNKNOWNFORMAT;
          break;
        }
      } else if (c == '}') {
        if (fragment_ && groups_.size() == 1) continue;  // a stray brace of a fragment
        if (!groups_.empty()) CloseGroup();
        if (groups_.empty()) {
          result_ = S_OK;
          break;
        }
      } else if (c == '\\') {
        if (!ControlWordOrSymbol()) {
          result_ = FILTER_E_UNKNOWNFORMAT;
          break;
        }
        if (groups_.empty()) {
          result_ = S_OK;
          break;
        }
      } else if (c != '\r' && c != '\n' && !groups_.empty()) {
        PlainChar(c);
      }
    }
    if (readFailed_ && result_ != FILTER_E_UNKNOWNFORMAT) result_ = E_FAIL;
    Finish();
    done_ = true;
    return Outcome();
  }

 private:
  Group& Top() { return groups_.back(); }
  StoryText& Current() { return stories_[int(Top().story)]; }
  bool Visible() { return InText() && !Top().hidden && !Top().deleted; }
  bool InText() { return Top().dest == Dest::Text || Top().dest == Dest::RowProps; }

  // One of the characters that stand in for the last \uN, if any are due.
  bool ConsumeFallback() {
    if (fallbackLeft_ == 0) return false;
    --fallbackLeft_;
    return true;
  }

  bool OpenGroup() {
    if (groups_.size() >= kMaxRtfGroupDepth) return false;
    FlushBytes();
    fallbackLeft_ = 0;
    ignorable_ = false;
    groups_.push_back(groups_.empty() ? Group{} : groups_.back());
    return true;
  }

  void CloseGroup() {
    FlushBytes();
    fallbackLeft_ = 0;
    ignorable_ = false;
    const Story closing = Top().story;
    const Dest closingDest = Top().dest;
    const bool closingListText = Top().listText;
    const stream::SectionKind closingSection = Top().section;
    groups_.pop_back();
    if (closingListText && !groups_.empty() && !Top().listText && Top().story == closing) {
      StoryText& text = stories_[int(closing)];
      if (!text.layout.empty()) text.layout.back().second = text.para.size();
    }
    if (closingDest == Dest::LevelText && (groups_.empty() || Top().dest != Dest::LevelText)) {
      if (RtfListLevel* level = CurrentListLevel()) level->text = levelText_;
      levelText_.clear();
    }
    // A footnote or header ends with its group, and with it its last paragraph.
    if (!groups_.empty() && Top().story != closing && !stories_[int(closing)].para.empty())
      EndParagraph(closing);
    if (!groups_.empty() && Top().story != closing && closing == emit_ && closing != Story::Body) {
      CloseTable(stories_[int(closing)]);
      sink_.EndSection(closingSection);
    }
  }

  // Skips the rest of the current group without interpreting it; false when
  // it nests too deep. At the end of the document the group stays open.
  bool SkipGroup() {
    size_t depth = 1;
    while (Have(1)) {
      const uint8_t c = uint8_t(doc_[pos_++]);
      if (c == '{') {
        if (groups_.size() + depth > kMaxRtfGroupDepth) return false;  // the skipped group counts once
        ++depth;
      } else if (c == '}') {
        if (--depth == 0) {
          CloseGroup();
          return true;
        }
      } else if (c == '\\') {
        const Control control = ReadControl();
        if (control.Word() == "bin") SkipBinary(control);
      }
    }
    return true;
  }

  void SkipBinary(const Control& control) {
    size_t left = control.param > 0 ? size_t(control.param) : 0;
    while (left > 0 && Have(1)) {
      const size_t n = std::min(left, doc_.size() - pos_);
      pos_ += n;
      left -= n;
    }
  }

  // Reads what follows a backslash.
  Control ReadControl() {
    Control control;
    if (!Have(1)) return control;
    const uint8_t first = uint8_t(doc_[pos_]);
    if (!IsLetter(first)) {
      control.symbol = first;
      ++pos_;
      return control;
    }
    while (Have(1) && IsLetter(uint8_t(doc_[pos_]))) {
      if (control.length < kMaxRtfControlWordLetters) control.letters[control.length] = doc_[pos_];
      if (control.length <= kMaxRtfControlWordLetters) ++control.length;  // past the limit: too long
      ++pos_;
    }
    bool negative = false;
    if (Have(2) && doc_[pos_] == '-' && IsDigit(uint8_t(doc_[pos_ + 1]))) {
      negative = true;
      ++pos_;
    }
    int64_t value = 0;
    while (Have(1) && IsDigit(uint8_t(doc_[pos_]))) {
      control.hasParam = true;
      // Saturates: a parameter past 32 bits is a damaged one.
      if (value <= INT32_MAX) value = value * 10 + (doc_[pos_] - '0');
      ++pos_;
    }
    value = std::min<int64_t>(value, INT32_MAX);
    control.param = int32_t(negative ? -value : value);
    if (Have(1) && doc_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
    return control;
  }

  bool ControlWordOrSymbol() {
    const Control control = ReadControl();
    if (groups_.empty()) return true;  // nothing outside the outer group matters
    if (control.length > 0) return ControlWord(control);
    if (control.symbol == '*') {
      ignorable_ = true;
      return true;
    }
    ignorable_ = false;
    switch (control.symbol) {
      case '\'': {
        int value = -1;
        if (Have(2)) {
          const int high = HexValue(uint8_t(doc_[pos_]));
          const int low = HexValue(uint8_t(doc_[pos_ + 1]));
          if (high >= 0 && low >= 0) {
            value = high * 16 + low;
            pos_ += 2;
          }
        }
        if (Top().dest == Dest::LevelText) {
          if (!ConsumeFallback() && value >= 0) AddLevelTextChar(char16_t(value));
          return true;
        }
        if (ConsumeFallback() || value < 0 || !Visible()) return true;
        const int codePage = decoder_.AwaitingTrail() ? decoder_.PendingCodePage() : CodePageNow();
        decoder_.Push(uint8_t(value), codePage, Para());
        return true;
      }
      case '\\':
      case '{':
      case '}': PlainChar(control.symbol); return true;
      case '~': return AppendSpecial(u'\u00A0');
      case '_': return AppendSpecial(u'-');
      case '\r':
      case '\n':
        if (!ConsumeFallback() && InText()) EndParagraph(Top().story);
        return true;
      default: ConsumeFallback(); return true;  // \- optional hyphen, \: \| and unknown symbols
    }
  }

  bool AppendSpecial(char16_t ch) {
    if (!ConsumeFallback() && Visible()) Append(ch);
    return true;
  }

  bool ControlWord(const Control& control) {
    const auto& words = Words();
    const auto found = words.find(control.Word());
    const bool ignorable = ignorable_;
    ignorable_ = false;
    if (found == words.end() || !IsDestination(found->second.word)) {
      // An unknown destination marked \* holds nothing we can show.
      if (ignorable) return SkipGroup();
      if (found == words.end()) {
        ConsumeFallback();
        return true;
      }
    }
    const WordInfo info = found->second;
    Group& group = Top();
    if (!IsDestination(info.word) && info.word != Word::Bin && ConsumeFallback()) return true;
    const bool inText = InText();
    switch (info.word) {
      case Word::Par:
        if (!inText) break;
        if (group.inTable) {
          // A row stays on one line: paragraphs within a cell are joined by
          // a space, and the mark before the cell's end adds nothing.
          FlushBytes();
          Current().cellBreak = true;
        } else {
          EndParagraph(group.story);
        }
        break;
      case Word::Line:
        if (Visible()) Append(group.inTable ? u' ' : u'\n');
        break;
      case Word::Tab:
        if (Visible()) Append(u'\t');
        break;
      case Word::Cell:
      case Word::NestCell:
        if (!inText) break;
        FlushBytes();
        Current().cellBreak = false;
        if (Current().cellEnds.size() < kMaxRtfRowCells) Current().cellEnds.push_back(Current().para.size());
        Append(u'\t');
        break;
      case Word::Row:
      case Word::NestRow: {
        // A nested row ends inside its properties group, an outer row after
        // its last cell; an outer row that only closes nested ones adds no line.
        if (!inText) break;
        FlushBytes();
        StoryText& text = Current();
        text.cellBreak = false;
        while (!text.para.empty() && text.para.back() == u'\t') text.para.pop_back();
        if (text.para.empty() && text.afterRow && !text.continued) {
          text.cellEnds.clear();
          break;
        }
        EndParagraph(group.story, /*row=*/true);
        text.afterRow = true;
        break;
      }
      case Word::Page:
      case Word::Sect:
        if (!inText) break;
        FlushBytes();
        if (!Current().para.empty()) EndParagraph(group.story);
        if (info.word == Word::Page && group.story == Story::Body && emit_ == Story::Body) PageBreak();
        break;
      case Word::Char:
        if (Visible()) Append(info.ch);
        break;
      case Word::NoteNumber:
        // Automatic note numbers: counted at each anchor in the body and
        // repeated at the start of the note itself, in brackets so that an
        // anchor never joins the word before it ("word[1]", not "word1").
        if (!Visible() || group.story == Story::HeaderFooter) break;
        if (group.story == Story::Body) ++noteNumber_;
        if (noteNumber_ > 0) {
          FlushBytes();
          std::u16string& para = Para();
          const size_t start = para.size();
          para.push_back(u'[');
          for (char c : std::to_string(noteNumber_)) para.push_back(char16_t(c));
          para.push_back(u']');
          // In the note itself the mark is its section's label.
          if (group.story == Story::Note) Current().layout.push_back({start, para.size()});
        }
        break;
      case Word::Drop: break;
      case Word::U:
        if (control.hasParam) UnicodeChar(control.param);
        break;
      case Word::Uc: group.uc = std::max(0, control.param); break;
      case Word::Bin:
        if (ConsumeFallback()) break;
        SkipBinary(control);
        break;
      case Word::F:
        if (group.dest == Dest::FontTable) {
          fontEntry_ = control.param;
          fonts_[control.param];
          fontName_.clear();
        } else {
          group.font = control.param;
        }
        break;
      case Word::Fcharset:
        if (group.dest == Dest::FontTable && fontEntry_) fonts_[*fontEntry_].charset = control.param;
        break;
      case Word::Cpg:
        if (group.dest == Dest::FontTable && fontEntry_) fonts_[*fontEntry_].codePage = control.param;
        break;
      case Word::Ansicpg:
        if (control.param > 0) documentCodePage_ = control.param;
        break;
      case Word::Ansi: documentCodePage_ = 1252; break;
      case Word::Mac: documentCodePage_ = 10000; break;
      case Word::Pc: documentCodePage_ = 437; break;
      case Word::Pca: documentCodePage_ = 850; break;
      case Word::Deff: defaultFont_ = control.param; break;
      case Word::Plain:
        group.font = -1;
        group.hidden = false;
        group.deleted = false;
        break;
      case Word::Hidden: group.hidden = !control.hasParam || control.param != 0; break;
      case Word::Deleted: group.deleted = !control.hasParam || control.param != 0; break;
      case Word::InTable: group.inTable = true; break;
      case Word::Itap: group.inTable = control.param > 0; break;
      case Word::Pard:
        group.inTable = false;
        group.listOverride = 0;
        group.listLevel = 0;
        group.outlineLevel = -1;
        break;
      case Word::OutlineLevel:
        if (inText) group.outlineLevel = control.hasParam ? control.param : -1;
        break;
      case Word::Ls:
        if (inText) group.listOverride = control.param;
        else if (group.dest == Dest::ListTable && inOverride_ && !overrides_.empty() &&
                 lsIndex_.size() < kMaxRtfLists)
          lsIndex_[control.param] = overrides_.size() - 1;
        break;
      case Word::Ilvl:
        if (inText) group.listLevel = std::clamp(control.param, 0, kRtfListLevels - 1);
        break;
      case Word::List:
        if (group.dest != Dest::ListTable || lists_.size() >= kMaxRtfLists) break;
        lists_.emplace_back();
        inOverride_ = false;
        listLevel_ = -1;
        break;
      case Word::ListLevel:
        if (group.dest == Dest::ListTable && !inOverride_ && listLevel_ < kRtfListLevels) ++listLevel_;
        break;
      case Word::ListId:
        if (group.dest != Dest::ListTable) break;
        if (inOverride_ && !overrides_.empty()) overrides_.back().listId = control.param;
        else if (!lists_.empty() && listIds_.size() < kMaxRtfLists) listIds_[control.param] = lists_.size() - 1;
        break;
      case Word::LevelNfc:
        if (RtfListLevel* level = CurrentListLevel()) level->style = NumberStyleFromNfc(control.param);
        break;
      case Word::LevelStartAt:
        if (group.dest != Dest::ListTable && group.dest != Dest::LevelText) break;
        if (inOverride_) {
          if (!overrides_.empty() && lfoLevel_ >= 0 && lfoLevel_ < kRtfListLevels)
            overrides_.back().startAt[lfoLevel_] = std::max(1, control.param);
        } else if (RtfListLevel* level = CurrentListLevel()) {
          level->start = std::max(0, control.param);
        }
        break;
      case Word::LevelNoRestart:
        if (RtfListLevel* level = CurrentListLevel()) level->noRestart = !control.hasParam || control.param != 0;
        break;
      case Word::ListOverride:
        if (group.dest != Dest::ListTable || overrides_.size() >= kMaxRtfLists) break;
        overrides_.emplace_back();
        inOverride_ = true;
        lfoLevel_ = -1;
        break;
      case Word::LfoLevel:
        if (group.dest == Dest::ListTable && inOverride_ && lfoLevel_ < kRtfListLevels) ++lfoLevel_;
        break;
      case Word::ListTable:
        if (group.dest != Dest::Text) return SkipGroup();
        group.dest = Dest::ListTable;
        break;
      case Word::LevelText:
        if (group.dest != Dest::ListTable) return SkipGroup();
        group.dest = Dest::LevelText;
        levelText_.clear();
        break;
      case Word::ListText:
        if (group.dest != Dest::Text) return SkipGroup();
        FlushBytes();
        Current().hasListText = true;
        Current().layout.push_back({Current().para.size(), Current().para.size()});
        group.listText = true;
        break;
      case Word::FontTable:
        group.dest = Dest::FontTable;
        fontEntry_.reset();
        break;
      case Word::SkipDest: return SkipGroup();
      case Word::Container:
        if (group.dest == Dest::FontTable) return SkipGroup();
        group.dest = Dest::Container;
        break;
      case Word::TextDest:
        if (group.dest == Dest::FontTable) return SkipGroup();
        group.dest = Dest::Text;
        break;
      case Word::NestedRowProps:
        if (group.dest != Dest::Text) return SkipGroup();
        FlushBytes();
        group.dest = Dest::RowProps;
        break;
      case Word::Footnote:
        if (group.dest != Dest::Text) return SkipGroup();
        FlushBytes();
        group.story = Story::Note;
        group.section = stream::SectionKind::Footnote;
        seen_[int(Story::Note)] = true;
        if (emit_ == Story::Note) BeginNote(group.section);
        break;
      case Word::HeaderFooter:
        if (group.dest != Dest::Text) return SkipGroup();
        FlushBytes();
        group.story = Story::HeaderFooter;
        group.section = control.Word().starts_with("header") ? stream::SectionKind::Header : stream::SectionKind::Footer;
        seen_[int(Story::HeaderFooter)] = true;
        if (emit_ == Story::HeaderFooter) sink_.BeginSection(group.section);
        break;
    }
    return true;
  }

  void UnicodeChar(int32_t param) {
    int64_t value = param;
    if (value < 0) value += 65536;  // written as a signed 16-bit number
    fallbackLeft_ = size_t(Top().uc);
    if (Top().dest == Dest::LevelText) {
      AddLevelTextChar(char16_t(value <= 0xFFFF ? value : 0xFFFD));
      return;
    }
    if (!Visible()) return;
    if (value >= 0xF020 && value <= 0xF0FF) {
      // Symbol-font characters that Word writes in the private-use area.
      const int codePage = CodePageNow();
      const SymbolFont font = codePage == kSymbolFontCodePage ? SymbolFont::Symbol
                              : codePage == kWingdingsCodePage ? SymbolFont::Wingdings
                                                               : SymbolFont::Unknown;
      const char16_t symbol = SymbolFontToUnicode(font, char16_t(value));
      if (symbol) {
        Append(symbol);
        return;
      }
    }
    FlushBytes();
    std::u16string& para = Para();
    if (value <= 0xFFFF)
      para.push_back(char16_t(value));  // surrogates pair with the next \uN
    else
      AppendUtf16(para, char32_t(value > 0x10FFFF ? 0xFFFD : value));
  }

  void PlainChar(uint8_t c) {
    ignorable_ = false;
    if (!groups_.empty() && Top().dest == Dest::FontTable && fontEntry_) {
      // The font's name, to know the symbol fonts by.
      if (c != ';' && fontName_.size() < kMaxFontNameChars) {
        fontName_.push_back(char(c));
        fonts_[*fontEntry_].symbol = SymbolFontOfName(fontName_);
        namedSymbolFont_ = namedSymbolFont_ || fonts_[*fontEntry_].symbol != SymbolFont::None;
      }
      return;
    }
    if (!groups_.empty() && Top().dest == Dest::LevelText) {
      if (!ConsumeFallback()) AddLevelTextChar(char16_t(c));
      return;
    }
    if (ConsumeFallback() || !Visible()) return;
    // Letters in the Symbol font are Greek, in Wingdings pictures.
    const bool symbolLetter = namedSymbolFont_ && c >= 0x20 && c < 0x80 &&
                              (CodePageNow() == kSymbolFontCodePage || CodePageNow() == kWingdingsCodePage);
    if (c >= 0x80 || decoder_.AwaitingTrail() || symbolLetter) {
      const int codePage = decoder_.AwaitingTrail() ? decoder_.PendingCodePage() : CodePageNow();
      decoder_.Push(c, codePage, Para());
      return;
    }
    if (c < 0x20 && c != '\t') return;
    if (c == 0x7F) return;
    Append(char16_t(c));
  }

  void Append(char16_t ch) {
    FlushBytes();
    Para().push_back(ch);
  }

  // The paragraph that text goes to, after a paragraph mark met inside a
  // table cell has been resolved: a space when the cell goes on, a real
  // paragraph end when the table has ended without its row end.
  std::u16string& Para() {
    StoryText& text = Current();
    if (text.cellBreak) {
      text.cellBreak = false;
      if (!Top().inTable) {
        EndParagraph(Top().story);
      } else if (!text.para.empty() && text.para.back() != u' ' && text.para.back() != u'\t') {
        text.para.push_back(u' ');
      }
    }
    return text.para;
  }

  void FlushBytes() {
    if (!groups_.empty()) decoder_.Flush(Current().para);
  }

  int CodePageNow() {
    const int fontNumber = Top().font >= 0 ? Top().font : defaultFont_;
    const auto found = fonts_.find(fontNumber);
    if (found != fonts_.end()) {
      const FontInfo& font = found->second;
      if (font.symbol == SymbolFont::Symbol) return kSymbolFontCodePage;
      if (font.symbol == SymbolFont::Wingdings) return kWingdingsCodePage;
      if (font.codePage > 0) return font.codePage;
      if (font.charset == 0) {
        // Mac writers mark their fonts as ANSI but mean the Mac code page.
        return documentCodePage_ >= 10000 && documentCodePage_ < 10100 ? documentCodePage_ : 1252;
      }
      if (font.charset > 0) {
        const int codePage = CodePageOfFontCharset(font.charset);
        if (codePage) return codePage;
      }
    }
    return documentCodePage_;
  }

  void EndParagraph(Story story, bool row = false) {
    FlushBytes();
    StoryText& text = stories_[int(story)];
    const Group* group = !groups_.empty() && Top().story == story ? &Top() : nullptr;
    // A list paragraph without its own \listtext gets the label its list
    // tables give it, as a word processor would show it; one with it is
    // counted all the same.
    if (group && group->listOverride > 0) {
      const std::u16string label = ListLabel(group->listOverride, group->listLevel);
      if (!text.hasListText && !text.continued && !label.empty()) {
        text.para.insert(0, label);
        for (auto& range : text.layout) range = {range.first + label.size(), range.second + label.size()};
        text.layout.insert(text.layout.begin(), {0, label.size()});
      }
    }
    const bool listItem = group && (group->listOverride > 0 || text.hasListText);
    text.hasListText = false;
    if (story == emit_ && (!text.continued || !text.para.empty())) {
      std::vector<ChunkSink::Marker> markers = Markers(text, row, listItem, group);
      if (!row) CloseTable(text);
      const CHUNK_BREAKTYPE breakType = text.continued ? CHUNK_NO_BREAK : CHUNK_EOP;
      AppendEntry(sink_, {breakType, std::move(text.para), std::move(markers)}, breakType);
    }
    text.continued = false;
    text.para.clear();
    text.layout.clear();
    text.cellEnds.clear();
    text.afterRow = false;
    text.cellBreak = false;
  }

  // What the paragraph is, as events at their places in its text: a row
  // with its cells, a heading or a list item, and the text only the plain
  // layout shows (labels, the TABs between cells).
  std::vector<ChunkSink::Marker> Markers(StoryText& text, bool row, bool listItem, const Group* group) {
    std::vector<ChunkSink::Marker> markers;
    const size_t size = text.para.size();
    auto event = [&](stream::EventKind kind, size_t at) -> stream::Event& {
      stream::Event e;
      e.kind = kind;
      markers.push_back({std::min(at, size), std::move(e)});
      return markers.back().event;
    };
    auto block = [&](stream::EventKind kind, stream::BlockKind block, size_t at) {
      stream::Event& e = event(kind, at);
      e.block = block;
      return &e;
    };
    auto layout = [&](size_t from, size_t to) {
      event(stream::EventKind::BeginLayout, from);
      event(stream::EventKind::EndLayout, to);
    };
    if (row) {
      if (!text.tableOpen) block(stream::EventKind::BeginBlock, stream::BlockKind::Table, 0);
      text.tableOpen = true;
      block(stream::EventKind::BeginBlock, stream::BlockKind::Row, 0);
      size_t start = 0;
      for (const size_t end : text.cellEnds) {
        if (start > size) break;
        block(stream::EventKind::BeginBlock, stream::BlockKind::Cell, start);
        block(stream::EventKind::EndBlock, stream::BlockKind::Cell, end);
        if (end < size) layout(end, end + 1);
        start = end + 1;
      }
      block(stream::EventKind::EndBlock, stream::BlockKind::Row, size);
      return markers;
    }
    if (text.continued) return markers;  // a long paragraph's later pieces
    std::string label;
    if (!text.layout.empty() && listItem) {
      const auto [from, to] = text.layout.front();
      std::u16string_view shown = std::u16string_view(text.para).substr(std::min(from, size), std::min(to, size) - std::min(from, size));
      while (!shown.empty() && (shown.front() == u' ' || shown.front() == u'\t')) shown.remove_prefix(1);
      while (!shown.empty() && (shown.back() == u' ' || shown.back() == u'\t')) shown.remove_suffix(1);
      label = Utf16ToUtf8(shown);
    }
    const bool heading = group && group->outlineLevel >= 0 && group->outlineLevel < kRtfHeadingOutlineLevels;
    stream::Event* begin = nullptr;
    if (heading) {
      begin = block(stream::EventKind::BeginBlock, stream::BlockKind::Heading, 0);
      begin->level = group->outlineLevel + 1;
    } else if (listItem) {
      begin = block(stream::EventKind::BeginBlock, stream::BlockKind::ListItem, 0);
      begin->level = group->listLevel + 1;
      begin->label = label;
    }
    for (const auto& [from, to] : text.layout) layout(from, to);
    if (begin) block(stream::EventKind::EndBlock, heading ? stream::BlockKind::Heading : stream::BlockKind::ListItem, size);
    return markers;
  }

  // A note's section, labelled with its number as the anchor shows it.
  void BeginNote(stream::SectionKind kind) {
    stream::Event e;
    e.kind = stream::EventKind::BeginSection;
    e.section = kind;
    e.label = std::to_string(noteNumber_);
    sink_.Event(std::move(e));
  }

  // A paragraph that is no row ends the table before it.
  void CloseTable(StoryText& text) {
    if (!text.tableOpen) return;
    text.tableOpen = false;
    sink_.EndBlock(stream::BlockKind::Table);
  }

  // An explicit page break: the page section ends, the next begins.
  void PageBreak() {
    CloseTable(stories_[int(Story::Body)]);
    sink_.EndSection(stream::SectionKind::Page);
    sink_.BeginSection(stream::SectionKind::Page, ++page_);
  }

  RtfListLevel* CurrentListLevel() {
    if (inOverride_ || lists_.empty() || listLevel_ < 0 || listLevel_ >= kRtfListLevels) return nullptr;
    return &lists_.back().levels[size_t(listLevel_)];
  }

  void AddLevelTextChar(char16_t ch) {
    if (levelText_.size() < kMaxLevelTextChars) levelText_.push_back(ch);
  }

  // Counts a paragraph of list override `ls` at `level` and gives its label.
  std::u16string ListLabel(long ls, int level) {
    const auto index = lsIndex_.find(ls);
    if (index == lsIndex_.end()) return {};
    RtfListOverride& override = overrides_[index->second];
    const auto listIndex = listIds_.find(override.listId);
    if (listIndex == listIds_.end()) return {};
    RtfList& list = lists_[listIndex->second];
    if (!override.used) {
      override.used = true;
      for (int l = 0; l < kRtfListLevels; ++l)
        if (override.startAt[l] > 0) list.counters.Restart(l);
    }
    auto start = [&](int l) { return override.startAt[l] > 0 ? override.startAt[l] : list.levels[size_t(l)].start; };
    list.counters.Count(level, start, [&](int l) {
      return l < kRtfListLevels && list.levels[size_t(l)].noRestart ? -1 : l - 1;
    });
    const RtfListLevel& def = list.levels[size_t(level)];
    if (def.style == NumberStyle::None) return {};
    const std::u16string& text = def.text;
    const size_t length = text.empty() ? 0 : std::min<size_t>(text[0], text.size() - 1);
    std::u16string label;
    if (def.style == NumberStyle::Bullet) {
      char16_t bullet = length > 0 ? text[1] : u'\u2022';
      if (bullet >= 0xF000 && bullet <= 0xF0FF) bullet = SymbolFontCharacter(uint8_t(bullet & 0xFF));
      else if (bullet >= 0x80 && bullet <= 0xFF && SymbolFontCharacter(uint8_t(bullet))) bullet = SymbolFontCharacter(uint8_t(bullet));
      if (bullet == 0 || bullet < 0x20) bullet = u'\u2022';
      label.push_back(bullet);
    } else {
      for (size_t i = 1; i <= length; ++i) {
        const char16_t ch = text[i];
        if (ch < kRtfListLevels) {
          const RtfListLevel& shown = list.levels[ch];
          const long n = list.counters.At(ch) == 0 ? start(ch) : list.counters.At(ch);
          const NumberStyle style = shown.style == NumberStyle::Bullet || shown.style == NumberStyle::None
                                        ? NumberStyle::Decimal
                                        : shown.style;
          for (char c : FormatListNumber(n, style)) label.push_back(char16_t(c));
        } else if (ch >= 0x20) {
          label.push_back(ch);
        }
      }
      if (length == 0) {  // no number text: the number alone
        for (char c : FormatListNumber(list.counters.At(level), def.style)) label.push_back(char16_t(c));
      }
    }
    return label.empty() ? label : label + u" ";
  }

  // Hands a long paragraph's text to the sink so far, keeping a high
  // surrogate back for its pair.
  void Spill() {
    StoryText& body = stories_[int(emit_)];
    size_t n = body.para.size();
    if (n && body.para[n - 1] >= 0xD800 && body.para[n - 1] <= 0xDBFF) --n;
    sink_.Chunk(body.continued ? CHUNK_NO_BREAK : CHUNK_EOP, std::u16string_view(body.para).substr(0, n));
    body.para.erase(0, n);
    body.continued = true;
    // What was said of the text that went stays with it.
    body.layout.clear();
    for (size_t& end : body.cellEnds) end = end >= n ? end - n : 0;
  }

  void Finish() {
    if (!groups_.empty()) FlushBytes();
    for (int s = 0; s < kStoryCount; ++s) {
      if (!stories_[s].para.empty()) EndParagraph(Story(s));
    }
    CloseTable(stories_[int(emit_)]);
    if (emit_ == Story::Body) sink_.EndSection(stream::SectionKind::Page);
  }

  HRESULT Outcome() const { return result_ == S_OK ? S_FALSE : result_; }

  // True when `count` bytes from pos_ are at hand, reading on as needed; the
  // bytes before pos_ are dropped then, so views into doc_ last only until
  // the next call.
  bool Have(size_t count) {
    if (doc_.size() - pos_ >= count) return true;
    if (atEnd_) return false;
    buffer_.erase(0, pos_);
    pos_ = 0;
    while (buffer_.size() < count && !atEnd_) {
      const size_t old = buffer_.size();
      buffer_.resize(old + kRtfReadBytes);
      const long n = source_.Read(buffer_.data() + old, kRtfReadBytes);
      buffer_.resize(old + (n > 0 ? size_t(n) : 0));
      if (n <= 0) {
        atEnd_ = true;
        readFailed_ = n < 0;
      }
    }
    doc_ = buffer_;
    return doc_.size() >= count;
  }

  RtfByteSource& source_;
  std::string buffer_;   // the bytes read and not yet consumed, from pos_ on
  std::string_view doc_;  // buffer_
  bool atEnd_ = false;
  bool readFailed_ = false;
  bool done_ = false;
  HRESULT result_ = E_FAIL;
  ChunkSink& sink_;
  Story emit_;
  int64_t page_ = 1;
  bool seen_[kStoryCount] = {};
  size_t pos_ = 0;
  std::vector<Group> groups_;
  StoryText stories_[kStoryCount];
  CodePageDecoder decoder_;
  std::unordered_map<int, FontInfo> fonts_;
  std::optional<int> fontEntry_;
  int defaultFont_ = 0;
  int documentCodePage_ = 1252;
  size_t fallbackLeft_ = 0;
  bool ignorable_ = false;
  uint64_t noteNumber_ = 0;
  bool fragment_ = false;
  // List tables.
  std::vector<RtfList> lists_;
  std::unordered_map<long, size_t> listIds_;
  std::vector<RtfListOverride> overrides_;
  std::unordered_map<long, size_t> lsIndex_;
  bool inOverride_ = false;
  int listLevel_ = -1;
  int lfoLevel_ = -1;
  std::u16string levelText_;
  std::string fontName_;  // of the font table entry being read
  bool namedSymbolFont_ = false;  // the font table names Symbol or Wingdings
};


bool LooksLikeRtf(std::string_view document) { return RtfStart(document) != std::string_view::npos; }

RtfReader::RtfReader(RtfByteSource& source, ChunkSink& sink, RtfInput input)
    : parser_(std::make_unique<RtfParser>(source, sink, Story::Body)), source_(source), sink_(sink), input_(input) {}

RtfReader::~RtfReader() = default;

HRESULT RtfReader::Continue(size_t heldChars) {
  for (;;) {
    if (!started_) {
      started_ = true;
      if (!parser_->Start(input_)) return pass_ == 0 ? FILTER_E_UNKNOWNFORMAT : outcome_;
    }
    const HRESULT hr = parser_->Continue(heldChars);
    if (hr == S_OK) return S_OK;
    if (pass_ == 0) {
      // The body's pass decides the outcome; the later passes meet the same
      // bytes, and so the same end, again.
      outcome_ = hr;
      for (int s = 1; s < kStoryCount; ++s) needed_[s] = parser_->Seen(Story(s));
    }
    if (sink_.Full()) return outcome_;
    int next = pass_ + 1;
    while (next < kStoryCount && !needed_[next]) ++next;
    if (next >= kStoryCount) return outcome_;
    // A source that cannot go back (a pipe) keeps the body only.
    if (!source_.Rewind()) return outcome_ == S_FALSE ? E_FAIL : outcome_;
    pass_ = next;
    parser_ = std::make_unique<RtfParser>(source_, sink_, Story(pass_));
    started_ = false;
  }
}

namespace {
class ViewSource final : public RtfByteSource {
 public:
  explicit ViewSource(std::string_view bytes) : whole_(bytes), bytes_(bytes) {}
  long Read(char* buffer, size_t size) override {
    const size_t n = std::min(size, bytes_.size());
    std::copy_n(bytes_.data(), n, buffer);
    bytes_.remove_prefix(n);
    return long(n);
  }
  bool Rewind() override {
    bytes_ = whole_;
    return true;
  }

 private:
  std::string_view whole_;
  std::string_view bytes_;
};
}  // namespace

HRESULT ParseRtf(std::string_view document, ChunkSink& sink, RtfInput input) {
  ViewSource source(document);
  RtfReader reader(source, sink, input);
  const HRESULT hr = reader.Continue(SIZE_MAX);
  return hr == S_FALSE ? S_OK : hr;
}
