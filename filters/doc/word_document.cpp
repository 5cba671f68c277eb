#include "filters/doc/word_document.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "filters/core/symbol_fonts.h"
#include "filters/doc/doc_lists.h"
#include "platform/compound/compound_file.h"
#include "platform/core/byte_cursor.h"
#include "filters/doc/eq_field.h"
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
  FcLcb clx, btePapx, fndRef, endRef, plfLst, plfLfo;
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
  fib.fndRef = pair(2);
  fib.btePapx = pair(13);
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

// What we read of a paragraph's properties: the row-end mark and the list.
struct ParagraphProps {
  bool rowEnd = false;  // sprmPFTtp: the 0x07 mark ends a table row
  uint16_t ilfo = 0;    // sprmPIlfo: the list override, 1-based
  uint8_t ilvl = 0;     // sprmPIlvl
};

// The properties of the paragraph that holds a character, stored in 512-byte
// pages of the WordDocument stream (they tell a row-end mark from a cell end,
// and which list a paragraph is in).
class RowEnds {
 public:
  RowEnds(Bytes wd, Bytes table, FcLcb bte) : wd_(wd) {
    if (bte.lcb < 4 || bte.fc > table.size() || bte.lcb > table.size() - bte.fc || (bte.lcb - 4) % 8 != 0) return;
    const size_t n = (bte.lcb - 4) / 8;
    ByteCursor c(table.subspan(bte.fc, bte.lcb));
    fcs_.resize(n + 1);
    for (auto& fc : fcs_) fc = c.U32();
    pns_.resize(n);
    for (auto& pn : pns_) pn = c.U32() & 0x3FFFFF;
  }

  bool IsRowEnd(uint32_t fc) const { return PropsAt(fc).rowEnd; }

  ParagraphProps PropsAt(uint32_t fc) const {
    ParagraphProps props;
    auto it = std::upper_bound(fcs_.begin(), fcs_.end(), fc);
    if (it == fcs_.begin() || it == fcs_.end()) return props;
    const size_t index = size_t(it - fcs_.begin()) - 1;
    const uint64_t at = uint64_t(pns_[index]) * kFkpPageBytes;
    if (at + kFkpPageBytes > wd_.size()) return props;
    ReadPage(wd_.subspan(size_t(at), kFkpPageBytes), fc, props);
    return props;
  }

  bool Empty() const { return pns_.empty(); }

 private:
  static void ReadPage(Bytes page, uint32_t fc, ParagraphProps& props) {
    const size_t crun = page[kFkpPageBytes - 1];
    if (crun == 0 || (crun + 1) * 4 + crun * 13 > kFkpPageBytes - 1) return;
    ByteCursor c(page);
    size_t run = crun;
    uint32_t start = c.U32();
    for (size_t i = 0; i < crun; ++i) {
      const uint32_t end = c.U32();
      if (fc >= start && fc < end) {
        run = i;
        break;
      }
      start = end;
    }
    if (run == crun) return;
    const size_t offset = size_t(page[(crun + 1) * 4 + run * 13]) * 2;
    if (offset == 0 || offset + 2 > kFkpPageBytes - 1) return;
    size_t grpprlAt, length;
    if (page[offset] != 0) {
      length = size_t(page[offset]) * 2 - 1;
      grpprlAt = offset + 1;
    } else {
      length = size_t(page[offset + 1]) * 2;
      grpprlAt = offset + 2;
    }
    length = std::min(length, kFkpPageBytes - 1 - grpprlAt);
    ByteCursor sprms(page.subspan(grpprlAt, length));
    sprms.Skip(2);  // style index
    while (sprms.Ok() && sprms.Remaining() >= 2) {
      const uint16_t sprm = sprms.U16();
      constexpr uint16_t kSprmPFTtp = 0x2417, kSprmTDefTable = 0xD608, kSprmPChgTabs = 0xC615;
      constexpr uint16_t kSprmPIlvl = 0x260A, kSprmPIlfo = 0x460B;
      if (sprm == kSprmPFTtp) {
        props.rowEnd = sprms.U8() != 0;
        continue;
      }
      if (sprm == kSprmPIlvl) {
        props.ilvl = sprms.U8();
        continue;
      }
      if (sprm == kSprmPIlfo) {
        props.ilfo = sprms.U16();
        continue;
      }
      switch (sprm >> 13) {
        case 0: case 1: sprms.Skip(1); break;
        case 2: case 4: case 5: sprms.Skip(2); break;
        case 3: sprms.Skip(4); break;
        case 7: sprms.Skip(3); break;
        default:
          if (sprm == kSprmTDefTable) {
            const uint16_t cb = sprms.U16();
            sprms.Skip(cb > 0 ? cb - 1u : 0u);
          } else {
            const uint8_t cb = sprms.U8();
            if (sprm == kSprmPChgTabs && cb == 255) return;
            sprms.Skip(cb);
          }
      }
    }
  }

  Bytes wd_;
  std::vector<uint32_t> fcs_;
  std::vector<uint32_t> pns_;
};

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
    EndChunk();
    Raise(CHUNK_EOP);
    story_ = story;
    fields_.clear();
    codeDepth_ = 0;
    noteNumber_ = 0;
  }

  // `rowEnd` matters only for 0x07; `noteRef` for 0x02 in the main text:
  // 1 footnote, 2 endnote.
  void Char(char16_t c, bool rowEnd = false, int noteRef = 0) {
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
      case 0x0D: Paragraph(); return;
      case 0x07:
        EndChunk();
        Raise(rowEnd ? CHUNK_EOP : CHUNK_EOW);
        return;
      case 0x0B: case 0x0A:
        EndChunk();
        Raise(CHUNK_EOS);
        return;
      case 0x0C: case 0x0E:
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

  void Finish() { EndChunk(); }

  // A list paragraph's label, before its first character.
  void Label(std::u16string_view label) {
    if (codeDepth_ == 0) Text(label);
  }

 private:
  struct Field {
    bool inCode = true;
    std::u16string code;
  };

  void Text(char16_t c) {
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

  void Paragraph() {
    // Empty paragraphs keep their line in the main text; elsewhere they are
    // mostly the padding of notes and headers.
    if (story_ == kMain) open_ = true;
    EndChunk();
    Raise(CHUNK_EOP);
  }

  void NoteMark(int noteRef) {
    if (story_ == kFootnotes) Text(Decimal(++noteNumber_));
    else if (story_ == kEndnotes) Text(LowerRoman(++noteNumber_));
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
    if (!open_) return;
    sink_.Begin(started_ ? pending_ : CHUNK_NO_BREAK);
    sink_.Append(buffer_);
    buffer_.clear();
    open_ = false;
    started_ = true;
    pending_ = CHUNK_NO_BREAK;
  }

  ChunkSink& sink_;
  std::u16string buffer_;
  bool open_ = false;
  bool started_ = false;
  CHUNK_BREAKTYPE pending_ = CHUNK_NO_BREAK;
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

class Extractor {
 public:
  Extractor(const Fib& fib, Bytes wd, bool wdDamaged, Bytes table, std::vector<Piece> pieces, ChunkSink& sink)
      : fib_(fib),
        wd_(wd),
        wdDamaged_(wdDamaged),
        pieces_(std::move(pieces)),
        rowEnds_(wd, table, fib.word6 ? FcLcb{} : fib.btePapx),
        footnoteRefs_(NoteRefPositions(table, fib.word6 ? FcLcb{} : fib.fndRef)),
        endnoteRefs_(NoteRefPositions(table, fib.word6 ? FcLcb{} : fib.endRef)),
        lists_(TableSlice(table, fib.word6 ? FcLcb{} : fib.plfLst), TableSlice(table, fib.word6 ? FcLcb{} : fib.plfLfo)),
        writer_(sink),
        sink_(sink) {
    const int codePage = fib.word6 ? CodePageOfLanguage(fib.lid) : 1252;
    if (codePage != 1252) charset_ = CharsetOfCodePage(codePage);
  }

  HRESULT Run() {
    std::array<uint64_t, kStories + 1> starts{};
    for (int s = 0; s < kStories; ++s) starts[s + 1] = starts[s] + fib_.ccp[s];
    // Every character takes at least a byte of the stream, unless the stream
    // was cut short; more is a hostile document amplifying a few bytes.
    if (starts[kStories] > kMaxDocChars || (!wdDamaged_ && starts[kStories] > wd_.size())) return E_FILE_CORRUPT;
    HRESULT hr = S_OK;
    for (Story story : kOutputOrder) {
      if (fib_.ccp[story] == 0) continue;
      writer_.StartStory(story);
      paragraphStart_ = true;
      hr = ReadStory(story, uint32_t(starts[story]), uint32_t(starts[story + 1]));
      if (hr != S_OK) break;
      if (sink_.Full()) {
        hr = E_OUTOFMEMORY;
        break;
      }
    }
    writer_.Finish();
    return hr;
  }

 private:
  HRESULT ReadStory(Story story, uint32_t cpStart, uint32_t cpEnd) {
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), cpStart,
                               [](uint32_t cp, const Piece& p) { return cp < p.cpEnd; });
    uint32_t cp = cpStart;
    while (cp < cpEnd) {
      if (it == pieces_.end() || it->cpStart > cp) return E_FILE_CORRUPT;
      const Piece& piece = *it;
      const uint32_t end = std::min(cpEnd, piece.cpEnd);
      if (!ReadRun(story, piece, cp, end)) return E_FILE_CORRUPT;
      if (sink_.Full()) return E_OUTOFMEMORY;
      cp = end;
      ++it;
    }
    return S_OK;
  }

  // Characters [cp, end) of one piece; false when the stream ends before them.
  bool ReadRun(Story story, const Piece& piece, uint32_t cp, uint32_t end) {
    const uint64_t width = piece.compressed ? 1 : 2;
    const uint64_t first = uint64_t(piece.fc) + (cp - piece.cpStart) * width;
    const uint64_t wanted = uint64_t(end - cp) * width;
    const uint64_t available = first >= wd_.size() ? 0 : std::min<uint64_t>(wanted, wd_.size() - first);
    const size_t count = size_t(available / width);
    const uint8_t* p = wd_.data() + (first >= wd_.size() ? 0 : first);
    if (charset_ && count > 0) {
      auto text = DecodeCharset(std::string_view(reinterpret_cast<const char*>(p), count), charset_);
      if (text)
        for (char16_t c : *text) writer_.Char(c);
    } else {
      for (size_t i = 0; i < count; ++i) {
        const char16_t c = width == 1 ? CompressedChar(p[i]) : char16_t(p[2 * i] | (p[2 * i + 1] << 8));
        if (paragraphStart_) {
          paragraphStart_ = false;
          if (!lists_.Empty()) {
            const ParagraphProps props = rowEnds_.PropsAt(uint32_t(first + i * width));
            if (props.ilfo > 0) writer_.Label(lists_.Label(props.ilfo, props.ilvl));
          }
        }
        if (c == 0x0D || c == 0x07) paragraphStart_ = true;
        if (c >= 0xF020 && c <= 0xF0FF) {
          // A character of a symbol font, as Word keeps it.
          const char16_t mapped = SymbolFontToUnicode(SymbolFont::Unknown, c);
          writer_.Char(mapped ? mapped : c);
          continue;
        }
        if (c >= 0x20) {
          writer_.Char(c);
          continue;
        }
        const uint32_t at = cp + uint32_t(i);
        bool rowEnd = false;
        int noteRef = 0;
        if (c == 0x07) rowEnd = rowEnds_.IsRowEnd(uint32_t(first + i * width));
        if (c == 0x02 && story == kMain) noteRef = NoteRefAt(at);
        writer_.Char(c, rowEnd, noteRef);
      }
    }
    return available == wanted;
  }

  int NoteRefAt(uint32_t cp) const {
    if (std::binary_search(footnoteRefs_.begin(), footnoteRefs_.end(), cp)) return 1;
    if (std::binary_search(endnoteRefs_.begin(), endnoteRefs_.end(), cp)) return 2;
    return 0;
  }

  const Fib& fib_;
  Bytes wd_;
  bool wdDamaged_;
  std::vector<Piece> pieces_;
  RowEnds rowEnds_;
  std::vector<uint32_t> footnoteRefs_;
  std::vector<uint32_t> endnoteRefs_;
  DocLists lists_;
  bool paragraphStart_ = true;
  const char* charset_ = nullptr;
  TextWriter writer_;
  ChunkSink& sink_;
};

}  // namespace

HRESULT ExtractWordDocument(std::string_view fileBytes, ChunkSink& sink) {
  if (fileBytes.size() > kMaxDocFileBytes) return E_OUTOFMEMORY;
  CompoundFile file(fileBytes);
  switch (file.Status()) {
    case CompoundFile::OpenStatus::NotCompound: return FILTER_E_UNKNOWNFORMAT;
    case CompoundFile::OpenStatus::Damaged: return E_FILE_CORRUPT;
    case CompoundFile::OpenStatus::Ok: break;
  }
  StreamData wd;
  if (!file.ReadStream("WordDocument", wd)) return FILTER_E_UNKNOWNFORMAT;
  Fib fib;
  switch (ReadFib(wd.bytes, fib)) {
    case FibResult::Unknown: return FILTER_E_UNKNOWNFORMAT;
    case FibResult::Password: return FILTER_E_PASSWORD;
    case FibResult::Corrupt: return E_FILE_CORRUPT;
    case FibResult::Ok: break;
  }
  for (uint32_t ccp : fib.ccp)
    if (ccp > kMaxDocChars) return E_FILE_CORRUPT;

  // Word 6/95 keep everything in one stream; later versions put the piece
  // table and the other tables into 0Table or 1Table.
  StreamData tableStream;
  Bytes table = wd.bytes;
  bool tableDamaged = wd.damaged;
  if (!fib.word6) {
    if (!file.ReadStream(fib.table1 ? "1Table" : "0Table", tableStream)) return E_FILE_CORRUPT;
    table = tableStream.bytes;
    tableDamaged = tableStream.damaged;
  }

  std::vector<Piece> pieces;
  if (fib.clx.lcb > 0) {
    if (ReadPieces(table, fib.clx, fib.word6, pieces) != PieceResult::Ok) return E_FILE_CORRUPT;
  } else if (fib.word6 || !fib.complex) {
    // No piece table: the text is one 8-bit run from fcMin (Word 6 files that
    // were not fast-saved, and files from some old converters).
    uint64_t total = 0;
    for (uint32_t ccp : fib.ccp) total += ccp;
    if (total == 0 || total > kMaxDocChars) return total == 0 ? S_OK : E_FILE_CORRUPT;
    pieces.push_back({0, uint32_t(total + 1), fib.fcMin, true});
  } else {
    return tableDamaged ? E_FILE_CORRUPT : FILTER_E_UNKNOWNFORMAT;
  }

  Extractor extractor(fib, wd.bytes, wd.damaged, table, std::move(pieces), sink);
  return extractor.Run();
}
