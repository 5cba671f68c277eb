// Builds small Word 97 documents and compound files in memory, so a test can
// show one structure (a piece, a field, a table row) without a real document.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TestPiece {
  std::u16string text;
  bool compressed = false;  // stored one byte a character (the low byte)
};

struct TestDocument {
  std::vector<TestPiece> pieces;  // every sub-document, in character-position order
  // ccpText, ccpFtn, ccpHdd, (macros), ccpAtn, ccpEdn, ccpTxbx, ccpHdrTxbx;
  // all zero: the whole text is main text.
  std::array<uint32_t, 8> ccp{};
  std::vector<uint32_t> rowEndCps;  // 0x07 marks that end a table row
  // Paragraph marks inside a table cell (sprmPFInTable, as Word sets it on
  // every paragraph of a table).
  std::vector<uint32_t> cellParagraphCps;
  // Characters [cpStart, cpEnd) marked deleted by a tracked change
  // (sprmCFRMarkDel on their run).
  std::vector<std::pair<uint32_t, uint32_t>> deletedCps;
  // List paragraphs: characters [cpStart, cpEnd) (with the paragraph mark)
  // get style `istd` and, when `direct`, sprmPIlfo and sprmPIlvl; the list
  // tables go into the table stream.
  struct ListParagraph {
    uint32_t cpStart, cpEnd;
    uint16_t ilfo;
    uint8_t ilvl;
    uint16_t istd = 0;
    bool direct = true;
  };
  std::vector<ListParagraph> listParagraphs;
  // From BuildPlfLst: the PlfLst with the levels after it. Word's length
  // (lcbPlfLst) covers the PlfLst alone; `levelsInsideLength` makes it cover
  // the levels too, a layout Word does not write.
  std::string plfLst, plfLfo;
  bool levelsInsideLength = false;
  // Paragraph styles (istd = index), each based on `base` (0x0FFF: none)
  // and giving sprmPIlfo / sprmPIlvl when not negative.
  struct Style {
    uint16_t base = 0x0FFF;
    int ilfo = -1;
    int ilvl = -1;
  };
  std::vector<Style> styles;
  // Characters given a symbol by sprmCSymbol (font index, character code),
  // and the font table's names.
  struct SymbolRun {
    uint32_t cp;
    uint16_t font;
    uint16_t code;
  };
  std::vector<SymbolRun> symbols;
  std::vector<std::u16string> fonts;
  std::vector<uint32_t> footnoteRefCps;
  std::vector<uint32_t> endnoteRefCps;
  uint16_t flags = 0;  // FIB flags besides the table-stream choice
};

// Word's list tables for TestDocument::plfLst and plfLfo.
struct TestListLevel {
  uint8_t nfc;          // 0 decimal, 4 lower letter, 23 bullet, ...
  std::u16string text;  // level placeholders as \x00..\x08
  int32_t start = 1;
  bool noRestart = false;
};
// Lists by id; a list of one level is a simple list. The PlfLst (count and
// LSTF records) followed by the LVL records of every list, as Word writes it.
std::string BuildPlfLst(const std::vector<std::pair<uint32_t, std::vector<TestListLevel>>>& lists);
// Overrides: the list id, and the levels that start again at a value.
std::string BuildPlfLfo(const std::vector<std::pair<uint32_t, std::vector<std::pair<int, int32_t>>>>& overrides);

// Streams of a compound file, by name.
using StreamList = std::vector<std::pair<std::string, std::string>>;

std::string BuildCompoundFile(const StreamList& streams);
// WordDocument and 1Table streams of `doc`.
StreamList WordStreams(const TestDocument& doc);
std::string BuildWordDocument(const TestDocument& doc);
// The streams of a compound file, read back (empty when it cannot be opened).
StreamList ReadCompoundFile(const std::string& bytes);
