#include "tests/filters/doc/word_builder.h"

#include <algorithm>
#include <cstring>

#include "platform/compound/compound_file.h"

namespace {
constexpr size_t kFibBytes = 900;
constexpr size_t kTextAt = 1024;
constexpr size_t kLwAt = 64;     // after csw and its 14 words
constexpr size_t kFcLcbAt = 154;  // after cslw and its 22 longs
constexpr size_t kPairs = 0x5D;

void Put16(std::string& s, size_t at, uint32_t v) {
  if (s.size() < at + 2) s.resize(at + 2);
  s[at] = char(v & 0xFF);
  s[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  Put16(s, at, v & 0xFFFF);
  Put16(s, at + 2, v >> 16);
}
void Add16(std::string& s, uint32_t v) { Put16(s, s.size(), v); }
void Add32(std::string& s, uint32_t v) { Put32(s, s.size(), v); }
void SetPair(std::string& wd, size_t index, uint32_t fc, uint32_t lcb) {
  Put32(wd, kFcLcbAt + index * 8, fc);
  Put32(wd, kFcLcbAt + index * 8 + 4, lcb);
}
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
  Put16(wd, 0, 0xA5EC);
  Put16(wd, 2, 0xC1);
  Put16(wd, 6, 0x0409);
  Put16(wd, 0x0A, doc.flags | 0x0200);  // 1Table
  Put16(wd, 32, 14);
  Put16(wd, 62, 22);
  Put16(wd, 152, kPairs);

  // Text, piece by piece, and where each character sits.
  wd.resize(kTextAt, '\0');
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
  if (std::all_of(ccp.begin(), ccp.end(), [](uint32_t v) { return v == 0; })) ccp[0] = uint32_t(fcOfCp.size());
  for (size_t i = 0; i < 8; ++i) Put32(wd, kLwAt + (3 + i) * 4, ccp[i]);

  std::string table;
  // Piece table.
  const size_t clxAt = table.size();
  table.push_back('\x02');
  Add32(table, uint32_t(cps.size() * 4 + doc.pieces.size() * 8));
  for (uint32_t cp : cps) Add32(table, cp);
  for (size_t i = 0; i < doc.pieces.size(); ++i) {
    Add16(table, 0);
    Add32(table, doc.pieces[i].compressed ? (fcs[i] * 2) | 0x40000000u : fcs[i]);
    Add16(table, 0);
  }
  SetPair(wd, 33, uint32_t(clxAt), uint32_t(table.size() - clxAt));

  // One page of paragraph properties: a run for each row-end mark, holding a
  // table definition (variable length) before the row-end property.
  if (!doc.rowEndCps.empty()) {
    wd.resize((wd.size() + 511) / 512 * 512, '\0');
    const size_t pageAt = wd.size();
    std::string page(512, '\0');
    std::vector<uint32_t> bounds{uint32_t(kTextAt)};
    std::vector<bool> isRowEnd;
    for (uint32_t cp : doc.rowEndCps) {
      const uint32_t fc = fcOfCp.at(cp);
      if (fc > bounds.back()) {
        bounds.push_back(fc);
        isRowEnd.push_back(false);
      }
      const bool compressed = cp + 1 < fcOfCp.size() ? fcOfCp[cp + 1] == fc + 1 : false;
      bounds.push_back(fc + (compressed ? 1 : 2));
      isRowEnd.push_back(true);
    }
    bounds.push_back(uint32_t(pageAt));
    isRowEnd.push_back(false);
    const size_t crun = isRowEnd.size();
    for (size_t i = 0; i < bounds.size(); ++i) Put32(page, i * 4, bounds[i]);
    constexpr size_t kPapxAt = 400;
    for (size_t i = 0; i < crun; ++i)
      if (isRowEnd[i]) page[(crun + 1) * 4 + i * 13] = char(kPapxAt / 2);
    const unsigned char papx[] = {0, 8, 0, 0,  // cb form 0: 16 bytes; style 0
                                  0x08, 0xD6, 5, 0, 1, 2, 3, 4,  // table definition
                                  0x16, 0x24, 1, 0x17, 0x24, 1};  // in table; row end
    std::memcpy(page.data() + kPapxAt, papx, sizeof papx);
    page[511] = char(crun);
    wd += page;
    const size_t bteAt = table.size();
    Add32(table, uint32_t(kTextAt));
    Add32(table, uint32_t(pageAt));
    Add32(table, uint32_t(pageAt / 512));
    SetPair(wd, 13, uint32_t(bteAt), uint32_t(table.size() - bteAt));
  }
  AddNoteRefs(wd, table, 2, doc.footnoteRefCps);
  AddNoteRefs(wd, table, 46, doc.endnoteRefCps);
  return {{"WordDocument", wd}, {"1Table", table}};
}

std::string BuildWordDocument(const TestDocument& doc) { return BuildCompoundFile(WordStreams(doc)); }

std::string BuildCompoundFile(const StreamList& streams) {
  std::vector<NamedStream> named;
  for (const auto& [name, data] : streams) named.push_back({name, data});
  std::string out;
  WriteCompoundFile(named, out);
  return out;
}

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
