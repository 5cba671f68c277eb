// make_large_doc TEMPLATE.doc OUT.doc MEGABYTES: a large Word 97 document for
// whole-process runs against the peers, made from a real one (kept out of
// the repository). The template's main text is repeated, stored one byte a
// character as Word stores Latin text, until the WordDocument stream holds
// about MEGABYTES; its style sheet, fonts, list tables and document
// properties are kept. Everything that points into the old text (fields,
// bookmarks, notes, headers) is dropped, and the new text is one section
// with one run of default paragraph and character properties.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/compound/compound_file.h"

namespace {

uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s.at(at + size_t(i)));
  return v;
}
uint16_t Get16(const std::string& s, size_t at) { return uint16_t(uint8_t(s.at(at)) | (uint8_t(s.at(at + 1)) << 8)); }
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.at(at + size_t(i)) = char((v >> (8 * i)) & 0xFF);
}
void Add32(std::string& s, uint32_t v) {
  s.append(4, '\0');
  Put32(s, s.size() - 4, v);
}
void Add16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}

// Pairs of the FIB kept as they are: the style sheets, the font table, the
// document properties and the list tables.
bool KeptPair(size_t index) { return index == 0 || index == 1 || index == 15 || index == 31 || index == 73 || index == 74; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_large_doc TEMPLATE.doc OUT.doc MEGABYTES\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string file = whole.str();
  const CompoundFile compound(file);
  if (compound.Status() != CompoundFile::OpenStatus::Ok) {
    std::fprintf(stderr, "not a compound file\n");
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> streams;
  for (const std::string& name : compound.List("")) {
    StreamData data;
    if (compound.ReadStream(name, data)) streams.emplace_back(name, std::string(data.bytes.begin(), data.bytes.end()));
  }
  std::string* wd = nullptr;
  for (auto& [name, bytes] : streams)
    if (name == "WordDocument") wd = &bytes;
  if (!wd || Get16(*wd, 0) != 0xA5EC || Get16(*wd, 2) < 0xC1) {
    std::fprintf(stderr, "not a Word 97-2003 document\n");
    return 1;
  }
  const uint16_t flags = Get16(*wd, 0x0A);
  const std::string tableName = (flags & 0x0200) ? "1Table" : "0Table";
  std::string* table = nullptr;
  for (auto& [name, bytes] : streams)
    if (name == tableName) table = &bytes;
  if (!table) return 1;

  // FIB layout: csw shorts, cslw longs (FibRgLw97), cbRgFcLcb pairs.
  const size_t csw = Get16(*wd, 32);
  const size_t lwAt = 34 + csw * 2 + 2;
  const size_t cslw = Get16(*wd, lwAt - 2);
  const size_t pairsAt = lwAt + cslw * 4 + 2;
  const size_t pairs = Get16(*wd, pairsAt - 2);
  auto pairFc = [&](size_t i) { return pairsAt + i * 8; };

  // The main text, through the piece table.
  const uint32_t ccpText = Get32(*wd, lwAt + 3 * 4);
  const uint32_t clxFc = Get32(*wd, pairFc(33)), clxLcb = Get32(*wd, pairFc(33) + 4);
  std::string text;
  size_t at = clxFc;
  while (at < size_t(clxFc) + clxLcb && (*table)[at] == 1) at += 3 + Get16(*table, at + 1);
  const uint32_t lcb = Get32(*table, at + 1);
  const size_t n = (lcb - 4) / 12;
  const size_t cpsAt = at + 5, pcdsAt = cpsAt + (n + 1) * 4;
  uint32_t firstFc = 0xFFFFFFFF;
  for (size_t i = 0; i < n && text.size() < ccpText; ++i) {
    const uint32_t cp = Get32(*table, cpsAt + i * 4), next = Get32(*table, cpsAt + (i + 1) * 4);
    const uint32_t fc = Get32(*table, pcdsAt + i * 8 + 2);
    const bool compressed = fc & 0x40000000u;
    const uint32_t start = compressed ? (fc & 0x3FFFFFFFu) / 2 : fc & 0x3FFFFFFFu;
    firstFc = std::min(firstFc, start);
    for (uint32_t k = 0; k < next - cp && text.size() < ccpText; ++k) {
      const uint16_t ch = compressed ? uint8_t((*wd)[start + k]) : Get16(*wd, start + 2 * k);
      text.push_back(ch < 0x80 ? char(ch) : '?');  // one byte a character
    }
  }
  if (text.empty() || text.back() != '\r') text.push_back('\r');

  // The new WordDocument: the FIB (and what the template keeps before its
  // text), the text repeated, then one FKP page each for paragraphs and
  // characters.
  const size_t target = size_t(std::atof(argv[3]) * 1000 * 1000);
  std::string out = wd->substr(0, std::min<size_t>(firstFc, wd->size()));
  const uint32_t fcMin = uint32_t(out.size());
  while (out.size() < target) out += text;
  const uint32_t fcMac = uint32_t(out.size());
  const uint32_t chars = fcMac - fcMin;
  out.resize((out.size() + 511) / 512 * 512, '\0');
  const uint32_t papxPage = uint32_t(out.size() / 512);
  std::string page(512, '\0');
  Put32(page, 0, fcMin);
  Put32(page, 4, fcMac);
  page[511] = 1;  // one run, offset 0: default properties
  out += page;
  const uint32_t chpxPage = uint32_t(out.size() / 512);
  out += page;

  // FIB: sizes, counts and the pairs that still hold.
  Put32(out, 0x18, fcMin);
  Put32(out, 0x1C, fcMac);
  Put32(out, 0x0A, (flags & ~0x0004u) | (uint32_t(Get16(out, 0x0C)) << 16));  // not fast-saved
  Put32(out, lwAt, uint32_t(out.size()));                                      // cbMac
  Put32(out, lwAt + 3 * 4, chars);                                             // ccpText
  for (size_t i = 4; i <= 10 && i < cslw; ++i) Put32(out, lwAt + i * 4, 0);   // the other stories
  for (size_t i = 0; i < pairs; ++i)
    if (!KeptPair(i)) Put32(out, pairFc(i), 0), Put32(out, pairFc(i) + 4, 0);
  auto setPair = [&](size_t i, size_t fc, size_t length) {
    Put32(out, pairFc(i), uint32_t(fc));
    Put32(out, pairFc(i) + 4, uint32_t(length));
  };
  // Piece table: one 8-bit piece.
  size_t clx = table->size();
  table->push_back(2);
  Add32(*table, 4 * 2 + 8);
  Add32(*table, 0);
  Add32(*table, chars);
  Add16(*table, 0);
  Add32(*table, (fcMin * 2) | 0x40000000u);
  Add16(*table, 0);
  setPair(33, clx, table->size() - clx);
  // Bin tables of the two FKP pages.
  for (auto [index, pn] : {std::pair<size_t, uint32_t>{12, chpxPage}, {13, papxPage}}) {
    const size_t bte = table->size();
    Add32(*table, fcMin);
    Add32(*table, fcMac);
    Add32(*table, pn);
    setPair(index, bte, table->size() - bte);
  }
  // One section over the whole text, with default properties.
  const size_t sed = table->size();
  Add32(*table, 0);
  Add32(*table, chars);
  Add16(*table, 0);
  Add32(*table, 0xFFFFFFFFu);
  Add16(*table, 0);
  Add32(*table, 0);
  setPair(6, sed, table->size() - sed);
  *wd = out;

  std::vector<NamedStream> named;
  for (const auto& [name, bytes] : streams) named.push_back({name, bytes});
  std::string result;
  if (WriteCompoundFile(named, result) != WriteStatus::Ok) {
    std::fprintf(stderr, "cannot write the compound file\n");
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary) << result;
  std::printf("%s: %zu bytes, %u characters of text\n", argv[2], result.size(), chars);
  return 0;
}
