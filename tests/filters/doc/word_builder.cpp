/*
 * Builds a Word 97 document in memory from a TestDocument. WordStreams lays out the WordDocument
 * stream in three parts: a fixed header, the text from byte 1024, then 512-byte property pages.
 * Each structure in the 1Table stream (piece table, bin tables, fonts, styles, lists, note
 * references) is appended to `table`, and SetPair records its offset and length in a header pair.
 * BuildCompoundFile wraps the two streams, and ReadCompoundFile reads them back. BuildPlfLst and
 * BuildPlfLfo produce the list bytes a test stores in TestDocument::plfLst and plfLfo.
 */
#include "tests/filters/doc/word_builder.h"

#include <algorithm>
#include <cstring>

#include "platform/compound/compound_file.h"

namespace {
// The pairs end at 154 + 0x5D * 8 = 154 + 744 = 898 bytes, so a 900-byte header holds every pair.
constexpr size_t kFibBytes = 900;
// Text starts at this fixed offset and the bytes before it are zero; each property page's first
// bound and its bin-table entry also start here.
constexpr size_t kTextAt = 1024;
// 32 header bytes plus the 2-byte count and 14 words give 62 for the long count, and 2 more give
// 64.
constexpr size_t kLwAt = 64;     // after csw and its 14 words
// 64 + 22 * 4 = 152 holds the pair count, and the pairs begin two bytes later.
constexpr size_t kFcLcbAt = 154;  // after cslw and its 22 longs
// Written as the pair count; the indices passed to SetPair here run from 1 to 74, all below it.
constexpr size_t kPairs = 0x5D;

// Little-endian write of the low 16 bits; the string grows with zero bytes when short, so writing
// at s.size() appends.
void Put16(std::string& s, size_t at, uint32_t v) {
  if (s.size() < at + 2) s.resize(at + 2);
  s[at] = char(v & 0xFF);
  s[at + 1] = char((v >> 8) & 0xFF);
}
// Low half at `at`, high half two bytes later, giving a little-endian 32-bit value.
void Put32(std::string& s, size_t at, uint32_t v) {
  Put16(s, at, v & 0xFFFF);
  Put16(s, at + 2, v >> 16);
}
void Add16(std::string& s, uint32_t v) { Put16(s, s.size(), v); }
void Add32(std::string& s, uint32_t v) { Put32(s, s.size(), v); }
// Pair `index` sits at kFcLcbAt + 8 * index, offset first, then length; pair 33 lands at 154 + 264
// = 418.
void SetPair(std::string& wd, size_t index, uint32_t fc, uint32_t lcb) {
  Put32(wd, kFcLcbAt + index * 8, fc);
  Put32(wd, kFcLcbAt + index * 8 + 4, lcb);
}
// A property run over WordDocument byte offsets [fcStart, fcEnd).
struct Run {
  uint32_t fcStart, fcEnd;
  std::string grpprl;  // the property record as the page stores it
};

// One FKP page of property runs (bin table at FIB pair `pairIndex`; entries
// of `entryBytes` after the run bounds: 13 for paragraphs, 1 for characters).
void AddFkpPage(std::string& wd, std::string& table, std::vector<Run> runs, size_t pairIndex, size_t entryBytes) {
  // With no runs no page is written and the pair stays zero.
  if (runs.empty()) return;
  // Runs come by value, so sorting leaves the caller's list as it is; bounds must rise for the
  // page to be read in order.
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.fcStart < b.fcStart; });
  // Pad to a 512-byte boundary, because the bin table names the page by pageAt / 512.
  wd.resize((wd.size() + 511) / 512 * 512, '\0');
  const size_t pageAt = wd.size();
  std::string page(512, '\0');
  // Bounds start at the text; a run starting past the last bound gets a property-less gap run
  // first, and a last property-less run reaches to the page's own offset. Example: one run
  // 1030..1032 gives bounds 1024, 1030, 1032, pageAt and runs null, run, null, so crun is 3.
  std::vector<uint32_t> bounds{uint32_t(kTextAt)};
  std::vector<const Run*> runOf;
  for (const Run& run : runs) {
    if (run.fcStart > bounds.back()) {
      bounds.push_back(run.fcStart);
      runOf.push_back(nullptr);
    }
    bounds.push_back(run.fcEnd);
    runOf.push_back(&run);
  }
  bounds.push_back(uint32_t(pageAt));
  runOf.push_back(nullptr);
  const size_t crun = runOf.size();
  for (size_t i = 0; i < bounds.size(); ++i) Put32(page, i * 4, bounds[i]);
  // Property records are stored from byte 300 upward, past the bounds and entries.
  size_t at = 300;
  for (size_t i = 0; i < crun; ++i) {
    if (!runOf[i]) continue;
    // Entries follow the crun + 1 bounds, and an entry's first byte is its record's offset in
    // 2-byte units, so each record's advance is rounded up to even. In the example the run's
    // paragraph entry is at 16 + 13 = 29; property-less runs keep 0.
    page[(crun + 1) * 4 + i * entryBytes] = char(at / 2);
    std::memcpy(page.data() + at, runOf[i]->grpprl.data(), runOf[i]->grpprl.size());
    at += (runOf[i]->grpprl.size() + 1) / 2 * 2;
  }
  // The page's last byte holds the run count.
  page[511] = char(crun);
  wd += page;
  // A bin table of one 12-byte entry: text start and page offset as bounds, then the page number.
  const size_t bteAt = table.size();
  Add32(table, uint32_t(kTextAt));
  Add32(table, uint32_t(pageAt));
  Add32(table, uint32_t(pageAt / 512));
  SetPair(wd, pairIndex, uint32_t(bteAt), uint32_t(table.size() - bteAt));
}

// A PLC: each reference CP, then one past the last as the closing bound, then a 2-byte 1 per
// reference.
void AddNoteRefs(std::string& wd, std::string& table, size_t index, const std::vector<uint32_t>& cps) {
  if (cps.empty()) return;
  const size_t at = table.size();
  for (uint32_t cp : cps) Add32(table, cp);
  Add32(table, cps.back() + 1);
  for (size_t i = 0; i < cps.size(); ++i) Add16(table, 1);
  SetPair(wd, index, uint32_t(at), uint32_t(table.size() - at));
}
}  // namespace

StreamList WordStreams(const TestDocument& doc) {
  std::string wd(kFibBytes, '\0');
  // Fixed words at offsets 0, 2 and 6; the flags word always carries 0x0200 on top of doc.flags.
  Put16(wd, 0, 0xA5EC);
  Put16(wd, 2, 0xC1);
  Put16(wd, 6, 0x0409);
  Put16(wd, 0x0A, doc.flags | 0x0200);  // 1Table
  // Counts before each array: 14 words, 22 longs and kPairs pairs, matching what kLwAt and
  // kFcLcbAt assume.
  Put16(wd, 32, 14);
  Put16(wd, 62, 22);
  Put16(wd, 152, kPairs);

  // Text, piece by piece, and where each character sits.
  wd.resize(kTextAt, '\0');
  // fcOfCp gives each CP's byte offset, cps the piece bounds in CPs from 0, fcs each piece's first
  // byte. Pieces "ab" (compressed) and "c" give fcOfCp 1024, 1025, 1026, cps 0, 2, 3, fcs 1024,
  // 1026.
  std::vector<uint32_t> fcOfCp;
  std::vector<uint32_t> cps{0};
  std::vector<uint32_t> fcs;
  for (const TestPiece& piece : doc.pieces) {
    fcs.push_back(uint32_t(wd.size()));
    for (char16_t c : piece.text) {
      fcOfCp.push_back(uint32_t(wd.size()));
      if (piece.compressed) wd.push_back(char(c & 0xFF));
      else Add16(wd, c);
    }
    cps.push_back(uint32_t(fcOfCp.size()));
  }
  std::array<uint32_t, 8> ccp = doc.ccp;
  // With every count zero the whole text is main text, so ccp[0] becomes the character count.
  if (std::all_of(ccp.begin(), ccp.end(), [](uint32_t v) { return v == 0; })) ccp[0] = uint32_t(fcOfCp.size());
  // The counts start at the fourth long: ccp[0] at 64 + 12 = 76.
  for (size_t i = 0; i < 8; ++i) Put32(wd, kLwAt + (3 + i) * 4, ccp[i]);

  std::string table;
  // Piece table.
  const size_t clxAt = table.size();
  // One piece table marked 0x02, then its length: n + 1 CPs of 4 bytes and n 8-byte descriptors.
  table.push_back('\x02');
  Add32(table, uint32_t(cps.size() * 4 + doc.pieces.size() * 8));
  for (uint32_t cp : cps) Add32(table, cp);
  for (size_t i = 0; i < doc.pieces.size(); ++i) {
    Add16(table, 0);
    // A compressed piece's offset is stored doubled with 0x40000000 set: a piece at 1024 is
    // written as 2048 | 0x40000000.
    Add32(table, doc.pieces[i].compressed ? (fcs[i] * 2) | 0x40000000u : fcs[i]);
    Add16(table, 0);
  }
  SetPair(wd, 33, uint32_t(clxAt), uint32_t(table.size() - clxAt));

  // One page of paragraph properties: a run for each row-end mark, holding a
  // table definition (variable length) before the row-end property, and one
  // for each list paragraph.
  std::vector<Run> runs;
  // Byte offset past the character at cp: one byte when the next character sits one byte later,
  // else two. The text's last character counts as two bytes, and .at throws for a CP past the
  // text.
  auto fcAfter = [&](uint32_t cp) {
    const uint32_t fc = fcOfCp.at(cp);
    const bool compressed = cp + 1 < fcOfCp.size() ? fcOfCp[cp + 1] == fc + 1 : false;
    return fc + (compressed ? 1 : 2);
  };
  for (uint32_t cp : doc.rowEndCps) {
    const unsigned char papx[] = {0, 8, 0, 0,  // cb form 0: 16 bytes; style 0
                                  0x08, 0xD6, 5, 0, 1, 2, 3, 4,  // table definition
                                  0x16, 0x24, 1, 0x17, 0x24, 1};  // in table; row end
    runs.push_back({fcOfCp.at(cp), fcAfter(cp), std::string(reinterpret_cast<const char*>(papx), sizeof papx)});
  }
  for (uint32_t cp : doc.cellParagraphCps) {
    const unsigned char papx[] = {3, 0, 0, 0x16, 0x24, 1};  // cb 3: 5 bytes; style 0; in table
    runs.push_back({fcOfCp.at(cp), fcAfter(cp), std::string(reinterpret_cast<const char*>(papx), sizeof papx)});
  }
  for (const auto& list : doc.listParagraphs) {
    std::string papx;
    if (list.direct) {
      const unsigned char bytes[] = {0, 5, uint8_t(list.istd & 0xFF), uint8_t(list.istd >> 8),  // cb form 0: 10 bytes
                                     0x0A, 0x26, list.ilvl, 0x0B, 0x46, uint8_t(list.ilfo & 0xFF), uint8_t(list.ilfo >> 8), 0};
      papx.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
    } else {
      const unsigned char bytes[] = {2, uint8_t(list.istd & 0xFF), uint8_t(list.istd >> 8), 0};  // 3 bytes: the style
      papx.assign(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    // The run spans [cpStart, cpEnd), paragraph mark included.
    runs.push_back({fcOfCp.at(list.cpStart), fcAfter(list.cpEnd - 1), papx});
  }
  // Paragraph page: pair 13, 13-byte entries.
  AddFkpPage(wd, table, runs, 13, 13);

  // Character properties: sprmCFSpec and sprmCSymbol on each symbol,
  // sprmCFRMarkDel on each deleted run.
  std::vector<Run> symbolRuns;
  for (const auto& symbol : doc.symbols) {
    // Length byte 9, then two sprms: one with a 1-byte flag, one with the 2-byte font and 2-byte
    // code.
    const unsigned char chpx[] = {9, 0x55, 0x08, 1, 0x09, 0x6A, uint8_t(symbol.font & 0xFF), uint8_t(symbol.font >> 8),
                                  uint8_t(symbol.code & 0xFF), uint8_t(symbol.code >> 8)};
    symbolRuns.push_back({fcOfCp.at(symbol.cp), fcAfter(symbol.cp), std::string(reinterpret_cast<const char*>(chpx), sizeof chpx)});
  }
  for (const auto& [cpStart, cpEnd] : doc.deletedCps) {
    const unsigned char chpx[] = {3, 0x00, 0x08, 1};  // sprmCFRMarkDel
    symbolRuns.push_back({fcOfCp.at(cpStart), fcAfter(cpEnd - 1), std::string(reinterpret_cast<const char*>(chpx), sizeof chpx)});
  }
  // Character page at pair 12 with 1-byte entries; symbol and deleted runs share it, sorted by
  // start.
  AddFkpPage(wd, table, symbolRuns, 12, 1);
  if (!doc.fonts.empty()) {
    const size_t at = table.size();
    // Font table: count, a zero word, then per font a length byte and the record.
    Add16(table, uint32_t(doc.fonts.size()));
    Add16(table, 0);
    for (const std::u16string& name : doc.fonts) {
      // 38 zero bytes, then the name in UTF-16 with a terminator: "Symbol" gives 38 + 12 + 2 = 52,
      // the length byte.
      std::string ffn(1 + 2 + 1 + 1 + 10 + 24, '\0');
      for (char16_t c : name) Add16(ffn, c);
      Add16(ffn, 0);
      table.push_back(char(ffn.size()));
      table += ffn;
    }
    SetPair(wd, 15, uint32_t(at), uint32_t(table.size() - at));
  }
  if (!doc.styles.empty()) {
    // The style sheet: its header (Stshif), then each style: StdfBase, the
    // name, and the paragraph and character UPX.
    const size_t at = table.size();
    // Header length 18, then 18 bytes: style count, 10, 1 and twelve zeros.
    Add16(table, 18);
    Add16(table, uint32_t(doc.styles.size()));
    Add16(table, 10);
    Add16(table, 1);
    table.append(12, '\0');
    for (size_t i = 0; i < doc.styles.size(); ++i) {
      const auto& style = doc.styles[i];
      std::string record;
      Add16(record, 0x0FFE);
      Add16(record, 1 | (uint32_t(style.base) << 4));  // a paragraph style
      Add16(record, 2 | (uint32_t(i) << 4));           // two UPX
      Add16(record, 0);
      Add16(record, 0);
      // Names cycle through A..Z, so a 27th style is again "Style A".
      const std::u16string name = u"Style " + std::u16string(1, char16_t(u'A' + i % 26));
      Add16(record, uint32_t(name.size()));
      for (char16_t c : name) Add16(record, c);
      Add16(record, 0);
      std::string upx;
      // The paragraph UPX starts with the style index, then sprmPIlvl (1 byte) and sprmPIlfo (2
      // bytes) when given.
      Add16(upx, uint32_t(i));
      if (style.ilvl >= 0) {
        Add16(upx, 0x260A);
        upx.push_back(char(style.ilvl));
      }
      if (style.ilfo >= 0) {
        Add16(upx, 0x460B);
        Add16(upx, uint32_t(style.ilfo));
      }
      Add16(record, uint32_t(upx.size()));
      record += upx;
      // An odd UPX gets a pad byte: istd plus ilvl is 5 bytes and gets one, istd plus ilfo is 6
      // and gets none.
      if (upx.size() % 2) record.push_back('\0');
      Add16(record, 0);  // no character properties
      Add16(table, uint32_t(record.size()));
      table += record;
    }
    SetPair(wd, 1, uint32_t(at), uint32_t(table.size() - at));
  }
  if (!doc.plfLst.empty()) {
    // Word's length is the count word plus 28 bytes per list, count read little-endian from the
    // first two bytes; fewer than two bytes are taken whole. One list gives 30, though the string
    // also holds its LVLs.
    const size_t lstfBytes = doc.plfLst.size() < 2 ? doc.plfLst.size()
                                                   : 2 + 28 * size_t(uint8_t(doc.plfLst[0]) | (uint8_t(doc.plfLst[1]) << 8));
    const size_t length = doc.levelsInsideLength ? doc.plfLst.size() : std::min(lstfBytes, doc.plfLst.size());
    SetPair(wd, 73, uint32_t(table.size()), uint32_t(length));
    table += doc.plfLst;
  }
  if (!doc.plfLfo.empty()) {
    SetPair(wd, 74, uint32_t(table.size()), uint32_t(doc.plfLfo.size()));
    table += doc.plfLfo;
  }
  // Footnote references go to pair 2, endnote references to pair 46; empty lists leave both zero.
  AddNoteRefs(wd, table, 2, doc.footnoteRefCps);
  AddNoteRefs(wd, table, 46, doc.endnoteRefCps);
  return {{"WordDocument", wd}, {"1Table", table}};
}

std::string BuildWordDocument(const TestDocument& doc) { return BuildCompoundFile(WordStreams(doc)); }

// Each name and data pair is copied into a NamedStream for WriteCompoundFile.
std::string BuildCompoundFile(const StreamList& streams) {
  std::vector<NamedStream> named;
  for (const auto& [name, data] : streams) named.push_back({name, data});
  std::string out;
  WriteCompoundFile(named, out);
  return out;
}

// Lists the root's streams; one that fails to read or comes back damaged is left out.
StreamList ReadCompoundFile(const std::string& bytes) {
  StreamList out;
  const CompoundFile file(bytes);
  for (const std::string& name : file.List("")) {
    StreamData data;
    if (file.ReadStream(name, data) && !data.damaged)
      out.emplace_back(name, std::string(data.bytes.begin(), data.bytes.end()));
  }
  return out;
}

namespace {
// LVL: start, nfc, a flag byte (0x08 for noRestart) and 22 zero bytes, 28 fixed bytes, then the
// text's unit count and its UTF-16 units.
std::string Lvl(const TestListLevel& level) {
  std::string out;
  Add32(out, uint32_t(level.start));
  out.push_back(char(level.nfc));
  out.push_back(char(level.noRestart ? 0x08 : 0));
  out.append(9 + 1 + 4 + 4, '\0');
  out.append(4, '\0');  // no property lists, no restart limit
  Add16(out, uint32_t(level.text.size()));
  for (char16_t c : level.text) Add16(out, c);
  return out;
}
}  // namespace

// Lists by id; a list of one level is a simple list.
std::string BuildPlfLst(const std::vector<std::pair<uint32_t, std::vector<TestListLevel>>>& lists) {
  std::string out;
  // Count, then a 28-byte LSTF per list: id, zero long, nine 0x0FFF words, simple flag, zero byte;
  // 4 + 4 + 18 + 1 + 1 = 28, the size WordStreams uses for lcbPlfLst.
  Add16(out, uint32_t(lists.size()));
  for (const auto& [lsid, levels] : lists) {
    Add32(out, lsid);
    Add32(out, 0);
    for (int i = 0; i < 9; ++i) Add16(out, 0x0FFF);
    out.push_back(char(levels.size() == 1 ? 1 : 0));
    out.push_back('\0');
  }
  for (const auto& [lsid, levels] : lists) {
    // A simple list gets one LVL, others nine; missing levels become a decimal level whose text is
    // placeholder 0 and a dot. The explicit length 2 keeps the leading zero unit.
    for (size_t l = 0; l < (levels.size() == 1 ? 1 : 9); ++l) out += Lvl(l < levels.size() ? levels[l] : TestListLevel{0, std::u16string(u"\x00" u".", 2)});
  }
  return out;
}
// Overrides: the list id and levels that start again at a value.
std::string BuildPlfLfo(const std::vector<std::pair<uint32_t, std::vector<std::pair<int, int32_t>>>>& overrides) {
  std::string out;
  // Count, then a 16-byte LFO per override: id, two zero longs, override count, three zero bytes.
  // Then per LFO a zero long and its 8-byte level entries.
  Add32(out, uint32_t(overrides.size()));
  for (const auto& [lsid, starts] : overrides) {
    Add32(out, lsid);
    Add32(out, 0);
    Add32(out, 0);
    out.push_back(char(starts.size()));
    out.append(3, '\0');
  }
  for (const auto& [lsid, starts] : overrides) {
    Add32(out, 0);
    for (const auto& [level, start] : starts) {
      Add32(out, uint32_t(start));
      // Level index in the low bits with 0x10 set.
      out.push_back(char(level | 0x10));
      out.append(3, '\0');
    }
  }
  return out;
}
