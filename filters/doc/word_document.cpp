#include "filters/doc/word_document.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "filters/core/symbol_fonts.h"
#include "filters/doc/doc_lists.h"
#include "filters/doc/doc_sprms.h"
#include "filters/doc/doc_styles.h"
#include "filters/doc/eq_field.h"
#include "filters/embedded/embedded_documents.h"
#include "platform/compound/compound_file.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/byte_source.h"
#include "platform/core/text.h"

namespace {

using Bytes = std::span<const uint8_t>;

constexpr uint16_t kWordIdent = 0xA5EC;
constexpr uint16_t kWord6Ident = 0xA5DC;
// nFib of Word 6.0 and Word 95; anything older is not read.
constexpr uint16_t kFirstWord6Fib = 101;
constexpr uint16_t kLastWord6Fib = 105;
constexpr size_t kWord6FibBytes = 0x168;
constexpr size_t kFkpPageBytes = 512;
// A field code kept to interpret it (EQ fields); longer codes are cut.
constexpr size_t kMaxFieldCodeChars = 4096;
// A paragraph longer than this is handed on in parts joined without a break.
constexpr size_t kMaxChunkChars = 64 * 1024;
// Footnotes or endnotes whose reference marks we number.
constexpr size_t kMaxNoteRefs = size_t(1) << 20;
// Bytes at the start of the WordDocument stream we read the FIB from; real
// ones take under 2 KB.
constexpr size_t kMaxFibBytes = 64 * 1024;
// Text bytes read from the WordDocument stream at a time.
constexpr size_t kReadBlockBytes = 64 * 1024;
// Fonts we tell apart in a document's font table.
constexpr size_t kMaxFonts = 4096;

// Sub-documents, in the order of their character positions.
enum Story : int { kMain, kFootnotes, kHeaders, kMacros, kComments, kEndnotes, kTextBoxes, kHeaderTextBoxes, kStories };
// The order a reader expects them in.
constexpr Story kOutputOrder[] = {kMain, kFootnotes, kEndnotes, kTextBoxes, kComments, kHeaders, kHeaderTextBoxes};

struct FcLcb {
  uint32_t fc = 0;
  uint32_t lcb = 0;
};

struct Fib {
  uint16_t nFib = 0;
  uint16_t lid = 0;
  bool word6 = false;
  bool complex = false;
  bool encrypted = false;
  bool obfuscated = false;
  bool table1 = false;
  uint32_t fcMin = 0;
  uint32_t fcMac = 0;
  std::array<uint32_t, kStories> ccp{};
  FcLcb stsh, clx, btePapx, bteChpx, fonts, fndRef, endRef, plfLst, plfLfo;
};

struct Piece {
  uint32_t cpStart;
  uint32_t cpEnd;
  uint32_t fc;  // byte offset in the WordDocument stream
  bool compressed;  // one byte a character
};

// The characters 0x80-0x9F of 8-bit pieces that are not the code point of the
// same value (the Windows-1252 assignments); 0 means the byte value itself.
constexpr char16_t kCompressedHigh[32] = {
    0,      0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0,      0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0,      0x0178};

char16_t CompressedChar(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F && kCompressedHigh[b - 0x80]) return kCompressedHigh[b - 0x80];
  return char16_t(b);
}

// Windows code page of a Word 6/95 document's language.
int CodePageOfLanguage(uint16_t lid) {
  switch (lid & 0x3FF) {
    case 0x19: case 0x02: case 0x22: case 0x23: case 0x2F: return 1251;
    case 0x05: case 0x15: case 0x0E: case 0x1B: case 0x24: case 0x18: case 0x1C: return 1250;
    case 0x1A: return lid == 0x0C1A ? 1251 : 1250;
    case 0x08: return 1253;
    case 0x1F: return 1254;
    case 0x0D: return 1255;
    case 0x01: return 1256;
    case 0x25: case 0x26: case 0x27: return 1257;
    case 0x1E: return 874;
    case 0x11: return 932;
    case 0x04: return (lid == 0x0404 || lid == 0x0C04) ? 950 : 936;
    case 0x12: return 949;
    default: return 1252;
  }
}

enum class FibResult { Ok, Unknown, Password, Corrupt };

FibResult ReadFib(Bytes wd, Fib& fib) {
  ByteCursor c(wd);
  const uint16_t ident = c.U16();
  fib.nFib = c.U16();
  c.Skip(2);
  fib.lid = c.U16();
  c.Skip(2);
  const uint16_t flags = c.U16();
  if (!c.Ok() || (ident != kWordIdent && ident != kWord6Ident) || fib.nFib < kFirstWord6Fib) return FibResult::Unknown;
  fib.complex = flags & 0x0004;
  fib.encrypted = flags & 0x0100;
  fib.table1 = flags & 0x0200;
  fib.obfuscated = flags & 0x8000;
  if (fib.encrypted || fib.obfuscated) return FibResult::Password;
  c.Seek(0x18);
  fib.fcMin = c.U32();
  fib.fcMac = c.U32();
  if (!c.Ok()) return FibResult::Corrupt;

  if (fib.nFib <= kLastWord6Fib) {
    fib.word6 = true;
    if (wd.size() < kWord6FibBytes) return FibResult::Corrupt;
    c.Seek(0x34);
    for (auto& ccp : fib.ccp) ccp = c.U32();
    c.Seek(0x68);
    fib.fndRef = {c.U32(), c.U32()};
    c.Seek(0x160);
    fib.clx = {c.U32(), c.U32()};
    return c.Ok() ? FibResult::Ok : FibResult::Corrupt;
  }

  c.Seek(32);
  const uint16_t csw = c.U16();
  c.Skip(size_t(csw) * 2);
  const uint16_t cslw = c.U16();
  const size_t lwAt = c.Offset();
  c.Skip(size_t(cslw) * 4);
  const uint16_t cbRgFcLcb = c.U16();
  const size_t fcAt = c.Offset();
  c.Skip(size_t(cbRgFcLcb) * 8);
  // ccpHdrTxbx is the 11th long, fcClx the 34th pair.
  if (!c.Ok() || cslw < 11 || cbRgFcLcb < 34) return FibResult::Corrupt;
  c.Seek(lwAt + 3 * 4);
  for (auto& ccp : fib.ccp) ccp = c.U32();
  auto pair = [&](size_t index) {
    if (index >= cbRgFcLcb) return FcLcb{};
    c.Seek(fcAt + index * 8);
    return FcLcb{c.U32(), c.U32()};
  };
  fib.stsh = pair(1);
  fib.fndRef = pair(2);
  fib.bteChpx = pair(12);
  fib.btePapx = pair(13);
  fib.fonts = pair(15);
  fib.clx = pair(33);
  fib.endRef = pair(46);
  fib.plfLst = pair(73);
  fib.plfLfo = pair(74);
  return c.Ok() ? FibResult::Ok : FibResult::Corrupt;
}

enum class PieceResult { Ok, Corrupt };

// The piece table from the CLX: any number of property records, then one
// piece table.
PieceResult ReadPieces(Bytes table, FcLcb clx, bool word6, std::vector<Piece>& pieces) {
  if (clx.fc > table.size() || clx.lcb > table.size() - clx.fc) return PieceResult::Corrupt;
  ByteCursor c(table.subspan(clx.fc, clx.lcb));
  while (c.Ok() && c.Remaining() > 0) {
    const uint8_t clxt = c.U8();
    if (clxt == 1) {
      c.Skip(c.U16());
      continue;
    }
    if (clxt != 2) return PieceResult::Corrupt;
    const uint32_t lcb = c.U32();
    if (!c.Ok() || lcb < 4 || lcb > c.Remaining() || (lcb - 4) % 12 != 0) return PieceResult::Corrupt;
    const size_t n = (lcb - 4) / 12;
    if (n == 0 || n > kMaxPieces) return PieceResult::Corrupt;
    const Bytes plc = c.Bytes(lcb);
    ByteCursor cps(plc);
    ByteCursor pcds(plc, (n + 1) * 4);
    pieces.reserve(n);
    uint32_t cp = cps.U32();
    for (size_t i = 0; i < n; ++i) {
      const uint32_t next = cps.U32();
      pcds.Skip(2);
      const uint32_t fc = pcds.U32();
      pcds.Skip(2);
      if (!cps.Ok() || !pcds.Ok()) return PieceResult::Corrupt;
      // Pieces must follow each other; a table that goes back is damaged
      // from there on.
      if (next <= cp) break;
      if (word6) pieces.push_back({cp, next, fc, true});
      else if (fc & 0x40000000u) pieces.push_back({cp, next, (fc & 0x3FFFFFFFu) / 2, true});
      else pieces.push_back({cp, next, fc & 0x3FFFFFFFu, false});
      cp = next;
    }
    return pieces.empty() ? PieceResult::Corrupt : PieceResult::Ok;
  }
  return PieceResult::Corrupt;
}

// What we read of a paragraph's properties: the row-end mark, the style and
// the list.
struct ParagraphProps {
  bool rowEnd = false;  // sprmPFTtp: the 0x07 mark ends a table row
  bool inTable = false;  // sprmPFInTable: the paragraph is in a table cell
  int outline = -1;      // sprmPOutLvl; -1: not said
  bool found = false;   // the paragraph has properties of its own
  uint16_t istd = 0;    // its style
  bool hasIlfo = false;
  bool hasIlvl = false;
  uint16_t ilfo = 0;    // sprmPIlfo: the list override, 1-based
  uint8_t ilvl = 0;     // sprmPIlvl
};

// A symbol character set by run formatting (sprmCSymbol).
struct SymbolChar {
  bool present = false;
  uint16_t font = 0;
  char16_t code = 0;
};

// Paragraph or character properties, stored in 512-byte pages (FKPs) of the
// WordDocument stream and found through a bin table in the table stream. The
// last page read is kept: neighbouring characters share a page.
class FkpIndex {
 public:
  enum Kind { kParagraphs, kCharacters };

  FkpIndex() = default;
  FkpIndex(const CompoundStream* wd, Bytes table, FcLcb bte, Kind kind) : wd_(wd), kind_(kind) {
    if (bte.lcb < 4 || bte.fc > table.size() || bte.lcb > table.size() - bte.fc || (bte.lcb - 4) % 8 != 0) return;
    const size_t n = (bte.lcb - 4) / 8;
    ByteCursor c(table.subspan(bte.fc, bte.lcb));
    fcs_.resize(n + 1);
    for (auto& fc : fcs_) fc = c.U32();
    pns_.resize(n);
    for (auto& pn : pns_) pn = c.U32() & 0x3FFFFF;
  }

  bool Empty() const { return pns_.empty(); }

  // The property bytes of the run holding the character at `fc` (for a
  // paragraph, the style index and then its sprms); empty when there are
  // none. Valid until the next call.
  // `runEnd`, when given, receives the end of the run (fc + 1 where no run
  // is found), so a caller can keep the answer for the characters before it.
  Bytes GrpprlAt(uint32_t fc, uint32_t* runEnd = nullptr) {
    if (runEnd) *runEnd = fc + 1;
    auto it = std::upper_bound(fcs_.begin(), fcs_.end(), fc);
    if (it == fcs_.begin() || it == fcs_.end()) return {};
    const uint32_t pn = pns_[size_t(it - fcs_.begin()) - 1];
    if (pn != cachedPage_) {
      cachedPage_ = kNoPage;
      if (wd_->ReadAt(uint64_t(pn) * kFkpPageBytes, page_.data(), kFkpPageBytes) != kFkpPageBytes) return {};
      cachedPage_ = pn;
    }
    return Find(Bytes(page_.data(), kFkpPageBytes), fc, runEnd);
  }

 private:
  static constexpr uint32_t kNoPage = 0xFFFFFFFFu;

  Bytes Find(Bytes page, uint32_t fc, uint32_t* runEnd) const {
    const size_t crun = page[kFkpPageBytes - 1];
    const size_t entryBytes = kind_ == kParagraphs ? 13 : 1;
    if (crun == 0 || (crun + 1) * 4 + crun * entryBytes > kFkpPageBytes - 1) return {};
    ByteCursor c(page);
    size_t run = crun;
    uint32_t start = c.U32();
    for (size_t i = 0; i < crun; ++i) {
      const uint32_t end = c.U32();
      if (fc >= start && fc < end) {
        run = i;
        if (runEnd) *runEnd = end;
        break;
      }
      start = end;
    }
    if (run == crun) return {};
    const size_t offset = size_t(page[(crun + 1) * 4 + run * entryBytes]) * 2;
    if (offset == 0 || offset + 2 > kFkpPageBytes - 1) return {};
    size_t at, length;
    if (kind_ == kCharacters) {
      length = page[offset];
      at = offset + 1;
    } else if (page[offset] != 0) {
      length = size_t(page[offset]) * 2 - 1;
      at = offset + 1;
    } else {
      length = size_t(page[offset + 1]) * 2;
      at = offset + 2;
    }
    return page.subspan(at, std::min(length, kFkpPageBytes - 1 - at));
  }

  const CompoundStream* wd_ = nullptr;
  Kind kind_ = kParagraphs;
  std::vector<uint32_t> fcs_;
  std::vector<uint32_t> pns_;
  std::array<uint8_t, kFkpPageBytes> page_{};
  uint32_t cachedPage_ = kNoPage;
};

ParagraphProps ReadParagraphProps(Bytes grpprl) {
  ParagraphProps props;
  if (grpprl.size() < 2) return props;
  ByteCursor c(grpprl);
  props.found = true;
  props.istd = c.U16();
  doc_sprms::Walk(c, [&](uint16_t sprm, ByteCursor operand) {
    switch (sprm) {
      case doc_sprms::kPFTtp: props.rowEnd = operand.U8() != 0; break;
      case doc_sprms::kPFInTable: props.inTable = operand.U8() != 0; break;
      case doc_sprms::kPOutLvl: props.outline = operand.U8(); break;
      case doc_sprms::kPIlvl:
        props.hasIlvl = true;
        props.ilvl = operand.U8();
        break;
      case doc_sprms::kPIlfo:
        props.hasIlfo = true;
        props.ilfo = operand.U16();
        break;
      default: break;
    }
  });
  return props;
}

SymbolChar ReadSymbol(Bytes grpprl) {
  SymbolChar symbol;
  doc_sprms::Walk(ByteCursor(grpprl), [&](uint16_t sprm, ByteCursor operand) {
    if (sprm != doc_sprms::kCSymbol) return;
    symbol.font = operand.U16();
    symbol.code = char16_t(operand.U16());
    symbol.present = operand.Ok();
  });
  return symbol;
}

// Whether a run is a tracked deletion: the text as Word shows it once the
// changes are accepted leaves it out.
bool ReadDeleted(Bytes grpprl) {
  bool deleted = false;
  doc_sprms::Walk(ByteCursor(grpprl), [&](uint16_t sprm, ByteCursor operand) {
    if (sprm == doc_sprms::kCFRMarkDel) deleted = operand.U8() != 0;
  });
  return deleted;
}

// The font a run sets for itself (sprmCRgFtc0), or -1.
int ReadRunFont(Bytes grpprl) {
  int font = -1;
  doc_sprms::Walk(ByteCursor(grpprl), [&](uint16_t sprm, ByteCursor operand) {
    if (sprm == doc_sprms::kCRgFtc0) font = operand.U16();
  });
  return font;
}

// Which symbol font each entry of the font table (SttbfFfn) is.
std::vector<SymbolFont> ReadFontKinds(Bytes table, FcLcb where) {
  std::vector<SymbolFont> kinds;
  if (where.lcb < 4 || where.fc > table.size() || where.lcb > table.size() - where.fc) return kinds;
  ByteCursor c(table.subspan(where.fc, where.lcb));
  const size_t count = std::min<size_t>(c.U16(), kMaxFonts);
  c.Skip(2);  // cbExtra
  for (size_t i = 0; i < count && c.Ok(); ++i) {
    const uint8_t cb = c.U8();
    ByteCursor ffn(c.Bytes(cb));
    if (!c.Ok()) break;
    // FFN: flags, weight, charset, alternative index, PANOSE, font signature,
    // then the name, NUL-terminated UTF-16.
    ffn.Skip(1 + 2 + 1 + 1 + 10 + 24);
    std::string name;
    while (ffn.Remaining() >= 2) {
      const uint16_t ch = ffn.U16();
      if (ch == 0) break;
      name.push_back(ch < 0x80 ? char(ch) : '?');
    }
    kinds.push_back(SymbolFontOfName(name));
  }
  return kinds;
}

// The character positions of note reference marks, from a PLC of notes.
std::vector<uint32_t> NoteRefPositions(Bytes table, FcLcb plc) {
  std::vector<uint32_t> cps;
  if (plc.lcb < 4 || plc.fc > table.size() || plc.lcb > table.size() - plc.fc || (plc.lcb - 4) % 6 != 0) return cps;
  const size_t n = std::min<size_t>((plc.lcb - 4) / 6, kMaxNoteRefs);
  ByteCursor c(table.subspan(plc.fc, plc.lcb));
  cps.resize(n);
  for (auto& cp : cps) cp = c.U32();
  return cps;
}

std::u16string LowerRoman(uint32_t n) {
  static const std::pair<uint32_t, const char16_t*> kNumerals[] = {
      {1000, u"m"}, {900, u"cm"}, {500, u"d"}, {400, u"cd"}, {100, u"c"}, {90, u"xc"}, {50, u"l"},
      {40, u"xl"},  {10, u"x"},   {9, u"ix"},  {5, u"v"},    {4, u"iv"},  {1, u"i"}};
  std::u16string out;
  n = std::min<uint32_t>(n, 3999);
  for (const auto& [value, numeral] : kNumerals)
    while (n >= value) {
      out += numeral;
      n -= value;
    }
  return out;
}

std::u16string Decimal(uint32_t n) {
  std::u16string out;
  do {
    out.insert(out.begin(), char16_t(u'0' + n % 10));
    n /= 10;
  } while (n);
  return out;
}

// Turns the characters of a story into chunks: paragraphs, cells, rows and
// line breaks become breaks; field codes are left out and their results kept.
class TextWriter {
 public:
  explicit TextWriter(ChunkSink& sink) : sink_(sink) {}

  void StartStory(Story story) {
    pendingTabs_ = 0;
    pendingSpace_ = false;
    EndStory();
    EndChunk();
    Raise(CHUNK_EOP);
    story_ = story;
    fields_.clear();
    codeDepth_ = 0;
    noteNumber_ = 0;
    if (story_ == kMain) Section(stream::EventKind::BeginSection, stream::SectionKind::Page, ++page_);
  }

  // What the paragraph about to begin is: in a table or not (its row-end
  // mark, which holds no text, neither), a heading, a list item.
  struct ParagraphKind {
    bool inTable = false;
    bool rowEnd = false;
    int heading = 0;
    int listLevel = 0;  // 1.. for a list item
    std::u16string label;
  };
  void StartParagraph(const ParagraphKind& kind) {
    if (codeDepth_ > 0) return;
    if (!kind.inTable) CloseTable();
    if (pageDue_ && !tableOpen_ && story_ == kMain) PageBreak();
    if (kind.inTable) {
      if (!tableOpen_) Block(stream::EventKind::BeginBlock, stream::BlockKind::Table);
      tableOpen_ = true;
      if (kind.rowEnd) return;
      if (!rowOpen_) Block(stream::EventKind::BeginBlock, stream::BlockKind::Row);
      rowOpen_ = true;
      if (!cellOpen_) Block(stream::EventKind::BeginBlock, stream::BlockKind::Cell);
      cellOpen_ = true;
    }
    stream::Event e;
    e.kind = stream::EventKind::BeginBlock;
    if (kind.heading > 0) {
      e.block = stream::BlockKind::Heading;
      e.level = kind.heading;
    } else if (kind.listLevel > 0) {
      e.block = stream::BlockKind::ListItem;
      e.level = kind.listLevel;
      std::u16string_view shown = kind.label;
      while (!shown.empty() && (shown.back() == u' ' || shown.back() == u'\t')) shown.remove_suffix(1);
      e.label = Utf16ToUtf8(shown);
    } else {
      return;
    }
    block_ = e.block;
    Mark(std::move(e));
  }

  // `rowEnd` matters only for 0x07; `noteRef` for 0x02 in the main text:
  // 1 footnote, 2 endnote; `inCell` for 0x0D, a paragraph inside a cell.
  void Char(char16_t c, bool rowEnd = false, int noteRef = 0, bool inCell = false) {
    switch (c) {
      case 0x13: FieldBegin(); return;
      case 0x14: FieldSeparator(); return;
      case 0x15: FieldEnd(); return;
      default: break;
    }
    if (codeDepth_ > 0) {
      if (!fields_.empty() && fields_.back().code.size() < kMaxFieldCodeChars) fields_.back().code.push_back(c);
      return;
    }
    switch (c) {
      case 0x0D:
        EndBlock();
        if (inCell) CellParagraph();
        else Paragraph();
        return;
      case 0x07:
        EndBlock();
        if (rowEnd && rowOpen_) {
          if (cellOpen_) Block(stream::EventKind::EndBlock, stream::BlockKind::Cell);
          Block(stream::EventKind::EndBlock, stream::BlockKind::Row);
          rowOpen_ = cellOpen_ = false;
        } else if (cellOpen_) {
          Block(stream::EventKind::EndBlock, stream::BlockKind::Cell);
          cellOpen_ = false;
        }
        // Cells are separated by a TAB and rows end a line, as the other word
        // processing formats give them. The TAB waits for the next cell's
        // text, so the cells of a row's end leave no trailing TABs.
        if (rowEnd) {
          EndRow();
        } else {
          ++pendingTabs_;
          pendingSpace_ = false;
        }
        return;
      case 0x0B: case 0x0A:
        EndChunk();
        Raise(CHUNK_EOS);
        return;
      case 0x0C: case 0x0E:
        // A page break ends its page where no block is open.
        if (c == 0x0C && story_ == kMain) pageDue_ = true;
        EndChunk();
        Raise(CHUNK_EOP);
        return;
      case 0x09: Text(u'\t'); return;
      case 0x1E: Text(u'-'); return;
      case 0x02: NoteMark(noteRef); return;
      default: break;
    }
    if (c < 0x20) return;  // anchors of pictures and objects, optional hyphens, separators
    Text(c);
  }

  void Finish() {
    EndStory();
    EndChunk();
  }

  // A list paragraph's label, before its first character: plain layout.
  void Label(std::u16string_view label) {
    if (codeDepth_ > 0 || label.empty()) return;
    Layout(label);
  }

 private:
  struct Field {
    bool inCode = true;
    std::u16string code;
  };

  void Text(char16_t c) {
    if (pendingTabs_ > 0 || pendingSpace_) {
      const bool space = pendingSpace_ && pendingTabs_ == 0 && open_;
      const size_t tabs = pendingTabs_;
      pendingTabs_ = 0;
      pendingSpace_ = false;
      if (tabs > 0) Layout(std::u16string(tabs, u'\t'));
      if (space) Text(u' ');
    }
    buffer_.push_back(c);
    open_ = true;
    if (buffer_.size() >= kMaxChunkChars) {
      // Keep a surrogate pair in one chunk.
      std::u16string rest;
      if (c >= 0xD800 && c <= 0xDBFF) {
        rest.push_back(c);
        buffer_.pop_back();
      }
      EndChunk();
      buffer_ = std::move(rest);
      open_ = !buffer_.empty();
    }
  }
  void Text(std::u16string_view s) {
    for (char16_t c : s) Text(c);
  }

  void EndRow() {
    pendingTabs_ = 0;
    pendingSpace_ = false;
    EndChunk();
    Raise(CHUNK_EOP);
  }

  // The paragraphs of one cell are joined by a space, so a row stays a line.
  void CellParagraph() {
    if (pendingTabs_ == 0) pendingSpace_ = true;
  }

  void Paragraph() {
    pendingTabs_ = 0;
    pendingSpace_ = false;
    // Empty paragraphs keep their line in the main text; elsewhere they are
    // mostly the padding of notes and headers.
    if (story_ == kMain) open_ = true;
    EndChunk();
    Raise(CHUNK_EOP);
  }

  void NoteMark(int noteRef) {
    if (story_ == kFootnotes || story_ == kEndnotes) {
      // A note begins at its mark; the mark is its section's label.
      const std::u16string mark = story_ == kFootnotes ? Decimal(++noteNumber_) : LowerRoman(++noteNumber_);
      const stream::SectionKind kind = story_ == kFootnotes ? stream::SectionKind::Footnote : stream::SectionKind::Endnote;
      EndNote();
      CloseTable();
      stream::Event e;
      e.kind = stream::EventKind::BeginSection;
      e.section = kind;
      e.label = Utf16ToUtf8(mark);
      Mark(std::move(e));
      noteOpen_ = true;
      Layout(mark);
    }
    else if (noteRef == 1) Text(Decimal(++footnoteRefs_));
    else if (noteRef == 2) Text(LowerRoman(++endnoteRefs_));
  }

  void FieldBegin() {
    if (fields_.size() < kMaxFieldDepth) fields_.push_back({});
    else ++overflowDepth_;
    ++codeDepth_;
  }
  void FieldSeparator() {
    if (overflowDepth_ > 0 || fields_.empty() || !fields_.back().inCode) return;
    fields_.back().inCode = false;
    --codeDepth_;
  }
  void FieldEnd() {
    if (overflowDepth_ > 0) {
      --overflowDepth_;
      --codeDepth_;
      return;
    }
    if (fields_.empty()) return;
    Field field = std::move(fields_.back());
    fields_.pop_back();
    if (!field.inCode) return;
    --codeDepth_;
    // A field with no result shows nothing, except the EQ fields Word uses for
    // phonetic guides and the like, which show their base text.
    std::u16string shown = EqFieldText(field.code);
    if (shown.empty()) return;
    if (codeDepth_ > 0) {
      if (!fields_.empty() && fields_.back().code.size() < kMaxFieldCodeChars) fields_.back().code += shown;
    } else {
      Text(shown);
    }
  }

  void Raise(CHUNK_BREAKTYPE b) {
    if (b > pending_) pending_ = b;
  }

  void EndChunk() {
    if (!open_) {
      // No text to go with: what was said goes after the text before.
      for (ChunkSink::Marker& marker : markers_) sink_.Event(std::move(marker.event));
      markers_.clear();
      return;
    }
    const CHUNK_BREAKTYPE breakType = started_ ? pending_ : CHUNK_NO_BREAK;
    AppendEntry(sink_, {breakType, std::move(buffer_), std::move(markers_)}, breakType);
    buffer_.clear();
    markers_.clear();
    open_ = false;
    started_ = true;
    pending_ = CHUNK_NO_BREAK;
  }

  void Mark(stream::Event event) { markers_.push_back({buffer_.size(), std::move(event)}); }
  void Block(stream::EventKind kind, stream::BlockKind block) {
    stream::Event e;
    e.kind = kind;
    e.block = block;
    Mark(std::move(e));
  }
  void Section(stream::EventKind kind, stream::SectionKind section, int64_t number = 0) {
    stream::Event e;
    e.kind = kind;
    e.section = section;
    e.number = number;
    Mark(std::move(e));
  }
  void Layout(std::u16string_view text) {
    stream::Event begin;
    begin.kind = stream::EventKind::BeginLayout;
    Mark(std::move(begin));
    Text(text);
    stream::Event end;
    end.kind = stream::EventKind::EndLayout;
    Mark(std::move(end));
  }
  void EndBlock() {
    if (!block_) return;
    Block(stream::EventKind::EndBlock, *block_);
    block_.reset();
  }
  void CloseTable() {
    EndBlock();
    if (!tableOpen_) return;
    if (cellOpen_) Block(stream::EventKind::EndBlock, stream::BlockKind::Cell);
    if (rowOpen_) Block(stream::EventKind::EndBlock, stream::BlockKind::Row);
    Block(stream::EventKind::EndBlock, stream::BlockKind::Table);
    tableOpen_ = rowOpen_ = cellOpen_ = false;
  }
  void PageBreak() {
    pageDue_ = false;
    Section(stream::EventKind::EndSection, stream::SectionKind::Page);
    Section(stream::EventKind::BeginSection, stream::SectionKind::Page, ++page_);
  }
  void EndNote() {
    if (!noteOpen_) return;
    CloseTable();
    Section(stream::EventKind::EndSection, story_ == kFootnotes ? stream::SectionKind::Footnote : stream::SectionKind::Endnote);
    noteOpen_ = false;
  }
  // Whatever the story left open ends with it.
  void EndStory() {
    CloseTable();
    EndNote();
    pageDue_ = false;
    if (story_ == kMain && page_ > 0 && !pageEnded_) {
      Section(stream::EventKind::EndSection, stream::SectionKind::Page);
      pageEnded_ = true;
    }
  }

  ChunkSink& sink_;
  std::u16string buffer_;
  std::vector<ChunkSink::Marker> markers_;  // events in buffer_, by offset
  std::optional<stream::BlockKind> block_;  // the paragraph's heading or list item
  bool tableOpen_ = false, rowOpen_ = false, cellOpen_ = false;
  bool noteOpen_ = false;
  bool pageDue_ = false;
  bool pageEnded_ = false;
  int64_t page_ = 0;
  bool open_ = false;
  bool started_ = false;
  CHUNK_BREAKTYPE pending_ = CHUNK_NO_BREAK;
  size_t pendingTabs_ = 0;     // cells ended since the last text of the row
  bool pendingSpace_ = false;  // a paragraph of a cell ended
  Story story_ = kMain;
  std::vector<Field> fields_;
  size_t codeDepth_ = 0;
  size_t overflowDepth_ = 0;
  uint32_t noteNumber_ = 0;
  uint32_t footnoteRefs_ = 0;
  uint32_t endnoteRefs_ = 0;
};

Bytes TableSlice(Bytes table, FcLcb where) {
  if (where.lcb == 0 || where.fc > table.size() || where.lcb > table.size() - where.fc) return {};
  return table.subspan(where.fc, where.lcb);
}

// The table stream after a structure: where Word appends the list levels.
Bytes TableAfter(Bytes table, FcLcb where) {
  if (where.lcb == 0 || where.fc > table.size() || where.lcb > table.size() - where.fc) return {};
  return table.subspan(size_t(where.fc) + where.lcb);
}

}  // namespace

struct WordDocumentReader::State {
  Fib fib;
  std::unique_ptr<CompoundFile> file;
  CompoundStream wd;
  StreamData tableStream;  // the table stream (for Word 6, the WordDocument stream)
  std::vector<Piece> pieces;
  FkpIndex paragraphs;
  FkpIndex characters;
  DocStyles styles;
  std::vector<SymbolFont> fonts;
  std::vector<uint32_t> footnoteRefs;
  std::vector<uint32_t> endnoteRefs;
  DocLists lists;
  const char* charset = nullptr;
  std::array<uint64_t, kStories + 1> starts{};

  // Where the reading is.
  size_t storyIndex = 0;  // into kOutputOrder
  bool inStory = false;
  uint32_t cp = 0;
  uint32_t storyEnd = 0;
  bool paragraphStart = true;
  bool done = false;
  std::unique_ptr<TextWriter> writer;

  // The character run whose deletion mark was read last: [from, until).
  uint32_t markedFrom = 1;
  uint32_t markedUntil = 0;
  bool markedDeleted = false;

  // Text bytes read ahead from the WordDocument stream.
  std::vector<uint8_t> block;
  uint64_t blockAt = 0;

  HRESULT Open(const ByteSource& source);
  HRESULT Step(ChunkSink& sink);
  HRESULT ReadStory(Story story, ChunkSink& sink);
  bool ReadRun(Story story, const Piece& piece, uint32_t cp, uint32_t end);
  void ParagraphStart(uint32_t fc);
  char16_t Symbol(uint32_t fc, char16_t c);
  char16_t SymbolFontChar(uint32_t fc, char16_t c);
  bool Deleted(uint32_t fc);
  // The bytes [at, at + count) of the WordDocument stream, or fewer where it
  // ends; valid until the next call.
  Bytes Text(uint64_t at, size_t count);

  int NoteRefAt(uint32_t cpAt) const {
    if (std::binary_search(footnoteRefs.begin(), footnoteRefs.end(), cpAt)) return 1;
    if (std::binary_search(endnoteRefs.begin(), endnoteRefs.end(), cpAt)) return 2;
    return 0;
  }
};

HRESULT WordDocumentReader::State::Open(const ByteSource& source) {
  if (source.Size() > kMaxDocFileBytes) return E_OUTOFMEMORY;
  file = std::make_unique<CompoundFile>(source);
  switch (file->Status()) {
    case CompoundFile::OpenStatus::NotCompound: return FILTER_E_UNKNOWNFORMAT;
    case CompoundFile::OpenStatus::Damaged: return E_FILE_CORRUPT;
    case CompoundFile::OpenStatus::Ok: break;
  }
  if (!file->OpenStream("WordDocument", wd)) return FILTER_E_UNKNOWNFORMAT;
  std::vector<uint8_t> fibBytes(size_t(std::min<uint64_t>(wd.Size(), kMaxFibBytes)));
  fibBytes.resize(wd.ReadAt(0, fibBytes.data(), fibBytes.size()));
  switch (ReadFib(fibBytes, fib)) {
    case FibResult::Unknown: return FILTER_E_UNKNOWNFORMAT;
    case FibResult::Password: return FILTER_E_PASSWORD;
    case FibResult::Corrupt: return E_FILE_CORRUPT;
    case FibResult::Ok: break;
  }
  for (uint32_t ccp : fib.ccp)
    if (ccp > kMaxWordDocumentChars) return E_FILE_CORRUPT;

  // Word 6/95 keep everything in one stream; later versions put the piece
  // table and the other tables into 0Table or 1Table.
  if (!file->ReadStream(fib.word6 ? "WordDocument" : fib.table1 ? "1Table" : "0Table", tableStream))
    return E_FILE_CORRUPT;
  const Bytes table = tableStream.bytes;
  const bool tableDamaged = tableStream.damaged;

  if (fib.clx.lcb > 0) {
    if (ReadPieces(table, fib.clx, fib.word6, pieces) != PieceResult::Ok) return E_FILE_CORRUPT;
  } else if (fib.word6 || !fib.complex) {
    // No piece table: the text is one 8-bit run from fcMin (Word 6 files that
    // were not fast-saved, and files from some old converters).
    uint64_t total = 0;
    for (uint32_t ccp : fib.ccp) total += ccp;
    if (total == 0) {
      done = true;
      return S_OK;
    }
    if (total > kMaxWordDocumentChars) return E_FILE_CORRUPT;
    pieces.push_back({0, uint32_t(total + 1), fib.fcMin, true});
  } else {
    return tableDamaged ? E_FILE_CORRUPT : FILTER_E_UNKNOWNFORMAT;
  }

  for (int s = 0; s < kStories; ++s) starts[s + 1] = starts[s] + fib.ccp[s];
  // Every character takes at least a byte of the stream, unless the stream
  // was cut short; more is a hostile document amplifying a few bytes.
  if (starts[kStories] > kMaxWordDocumentChars || (!wd.Damaged() && starts[kStories] > wd.Size())) return E_FILE_CORRUPT;

  if (!fib.word6) {
    paragraphs = FkpIndex(&wd, table, fib.btePapx, FkpIndex::kParagraphs);
    characters = FkpIndex(&wd, table, fib.bteChpx, FkpIndex::kCharacters);
    styles = DocStyles(TableSlice(table, fib.stsh));
    fonts = ReadFontKinds(table, fib.fonts);
    footnoteRefs = NoteRefPositions(table, fib.fndRef);
    endnoteRefs = NoteRefPositions(table, fib.endRef);
    lists = DocLists(TableSlice(table, fib.plfLst), TableAfter(table, fib.plfLst), TableSlice(table, fib.plfLfo));
  }
  const int codePage = fib.word6 ? CodePageOfLanguage(fib.lid) : 1252;
  if (codePage != 1252) charset = CharsetOfCodePage(codePage);
  return S_OK;
}

HRESULT WordDocumentReader::State::Step(ChunkSink& sink) {
  if (done) return S_FALSE;
  if (!writer) writer = std::make_unique<TextWriter>(sink);
  for (;;) {
    if (!inStory) {
      while (storyIndex < std::size(kOutputOrder) && fib.ccp[kOutputOrder[storyIndex]] == 0) ++storyIndex;
      if (storyIndex == std::size(kOutputOrder)) {
        writer->Finish();
        done = true;
        // Embedded documents last, after the host's own text.
        if (!sink.Full()) EmitObjectPool(*file, "ObjectPool", sink);
        return sink.Full() ? E_OUTOFMEMORY : S_FALSE;
      }
      const Story story = kOutputOrder[storyIndex];
      writer->StartStory(story);
      paragraphStart = true;
      cp = uint32_t(starts[story]);
      storyEnd = uint32_t(starts[story + 1]);
      inStory = true;
    }
    const HRESULT hr = ReadStory(kOutputOrder[storyIndex], sink);
    if (FAILED(hr)) {
      writer->Finish();
      done = true;
      return hr;
    }
    if (cp >= storyEnd) {
      inStory = false;
      ++storyIndex;
    }
    // One step's characters at most, however few chunks they made: a run of
    // empty paragraphs must not pile up chunks either.
    return S_OK;
  }
}

// Reads on in the current story until its end or one step's worth of text.
HRESULT WordDocumentReader::State::ReadStory(Story story, ChunkSink& sink) {
  auto it = std::upper_bound(pieces.begin(), pieces.end(), cp, [](uint32_t at, const Piece& p) { return at < p.cpEnd; });
  size_t read = 0;
  while (cp < storyEnd && read < kDocStepChars) {
    if (it == pieces.end() || it->cpStart > cp) return E_FILE_CORRUPT;
    const Piece& piece = *it;
    uint32_t end = std::min(storyEnd, piece.cpEnd);
    // A code page of two-byte characters is decoded a piece at a time, so a
    // character is never split.
    if (!charset) end = uint32_t(std::min<uint64_t>(end, uint64_t(cp) + (kDocStepChars - read)));
    if (!ReadRun(story, piece, cp, end)) return E_FILE_CORRUPT;
    if (sink.Full()) return E_OUTOFMEMORY;
    read += end - cp;
    cp = end;
    if (cp == piece.cpEnd) ++it;
  }
  return S_OK;
}

Bytes WordDocumentReader::State::Text(uint64_t at, size_t count) {
  if (at >= blockAt && at + count <= blockAt + block.size()) return Bytes(block).subspan(size_t(at - blockAt), count);
  block.resize(std::max(count, kReadBlockBytes));
  block.resize(wd.ReadAt(at, block.data(), block.size()));
  blockAt = at;
  return Bytes(block).first(std::min(count, block.size()));
}

void WordDocumentReader::State::ParagraphStart(uint32_t fc) {
  ParagraphProps props = ReadParagraphProps(paragraphs.GrpprlAt(fc));
  TextWriter::ParagraphKind kind;
  kind.inTable = props.inTable;
  kind.rowEnd = props.rowEnd;
  std::u16string label;
  if (props.found) {
    // The paragraph's own settings win over those of its style.
    const StyleList style = styles.ListOf(props.istd);
    if (!props.hasIlfo && style.hasIlfo) props.ilfo = style.ilfo;
    if (!props.hasIlvl && style.hasIlvl) props.ilvl = style.ilvl;
    kind.heading = props.outline >= 0 ? (props.outline < kDocHeadingLevels ? props.outline + 1 : 0) : style.heading;
    if (props.ilfo > 0 && !lists.Empty()) label = lists.Label(props.ilfo, props.ilvl);
    if (!label.empty()) {
      kind.listLevel = props.ilvl + 1;
      kind.label = label;
    }
  }
  writer->StartParagraph(kind);
  writer->Label(label);
}

char16_t WordDocumentReader::State::Symbol(uint32_t fc, char16_t c) {
  const SymbolChar symbol = ReadSymbol(characters.GrpprlAt(fc));
  if (!symbol.present || symbol.code < 0x20) return c;
  // Word keeps a symbol font's characters at F020..F0FF; any other code is
  // Unicode already.
  if (symbol.code < 0xF020 || symbol.code > 0xF0FF) return symbol.code;
  SymbolFont font = symbol.font < fonts.size() ? fonts[symbol.font] : SymbolFont::Unknown;
  if (font == SymbolFont::None) font = SymbolFont::Unknown;
  const char16_t mapped = SymbolFontToUnicode(font, symbol.code);
  return mapped ? mapped : symbol.code;
}

// A character Word keeps at F020..F0FF for a symbol font: what it draws in
// the run's font when that is one we know.
char16_t WordDocumentReader::State::SymbolFontChar(uint32_t fc, char16_t c) {
  SymbolFont font = SymbolFont::Unknown;
  if (!characters.Empty()) {
    const int index = ReadRunFont(characters.GrpprlAt(fc));
    if (index >= 0 && size_t(index) < fonts.size() && fonts[size_t(index)] != SymbolFont::None)
      font = fonts[size_t(index)];
  }
  const char16_t mapped = SymbolFontToUnicode(font, c);
  return mapped ? mapped : c;
}

bool WordDocumentReader::State::Deleted(uint32_t fc) {
  if (fc < markedFrom || fc >= markedUntil) {
    markedFrom = fc;
    markedDeleted = ReadDeleted(characters.GrpprlAt(fc, &markedUntil));
  }
  return markedDeleted;
}

// Characters [cpFrom, end) of one piece; false when the stream ends before them.
bool WordDocumentReader::State::ReadRun(Story story, const Piece& piece, uint32_t cpFrom, uint32_t end) {
  const uint64_t width = piece.compressed ? 1 : 2;
  const uint64_t first = uint64_t(piece.fc) + (cpFrom - piece.cpStart) * width;
  const uint64_t wanted = uint64_t(end - cpFrom) * width;
  uint64_t availableTotal = 0;
  if (charset) {
    const Bytes bytes = Text(first, size_t(wanted));
    availableTotal = bytes.size();
    if (!bytes.empty()) {
      auto text = DecodeCharset(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), charset);
      if (text)
        for (char16_t c : *text) writer->Char(c);
    }
    return availableTotal == wanted;
  }
  uint64_t done = 0;
  while (done < wanted) {
    const size_t want = size_t(std::min<uint64_t>(wanted - done, kReadBlockBytes));
    const Bytes bytes = Text(first + done, want);
    const size_t count = size_t(bytes.size() / width);
    const uint8_t* p = bytes.data();
    const uint32_t cpBase = cpFrom + uint32_t(done / width);
    for (size_t i = 0; i < count; ++i) {
      const char16_t c = width == 1 ? CompressedChar(p[i]) : char16_t(p[2 * i] | (p[2 * i + 1] << 8));
      const uint32_t fc = uint32_t(first + done + i * width);
      // Deleted text goes whole, marks included: a deleted paragraph mark
      // joins its paragraph to the next, as accepting the change does.
      if (!characters.Empty() && Deleted(fc)) continue;
      if (paragraphStart) {
        paragraphStart = false;
        if (!paragraphs.Empty()) ParagraphStart(fc);
      }
      if (c == 0x0D || c == 0x07) paragraphStart = true;
      if (c == 0x28 && !characters.Empty()) {
        writer->Char(Symbol(fc, c));
        continue;
      }
      if (c >= 0xF020 && c <= 0xF0FF) {
        writer->Char(SymbolFontChar(fc, c));
        continue;
      }
      if (c >= 0x20) {
        writer->Char(c);
        continue;
      }
      bool rowEnd = false;
      bool inCell = false;
      int noteRef = 0;
      if (c == 0x07) rowEnd = ReadParagraphProps(paragraphs.GrpprlAt(fc)).rowEnd;
      if (c == 0x0D && !paragraphs.Empty()) inCell = ReadParagraphProps(paragraphs.GrpprlAt(fc)).inTable;
      if (c == 0x02 && story == kMain) noteRef = NoteRefAt(cpBase + uint32_t(i));
      writer->Char(c, rowEnd, noteRef, inCell);
    }
    done += uint64_t(count) * width;
    if (bytes.size() < want) break;  // the stream ends here
  }
  return done == wanted;
}

WordDocumentReader::WordDocumentReader() : state_(std::make_unique<State>()) {}
WordDocumentReader::~WordDocumentReader() = default;

HRESULT WordDocumentReader::Open(const ByteSource& source) { return state_->Open(source); }

HRESULT WordDocumentReader::Step(ChunkSink& sink) { return state_->Step(sink); }

HRESULT ExtractWordDocument(std::string_view fileBytes, ChunkSink& sink) {
  if (fileBytes.size() > kMaxDocFileBytes) return E_OUTOFMEMORY;
  const MemorySource source(fileBytes);
  WordDocumentReader reader;
  if (const HRESULT hr = reader.Open(source); hr != S_OK) return hr;
  for (;;) {
    const HRESULT hr = reader.Step(sink);
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
  }
}
