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
  std::vector<uint32_t> footnoteRefCps;
  std::vector<uint32_t> endnoteRefCps;
  uint16_t flags = 0;  // FIB flags besides the table-stream choice
};

// Streams of a compound file, by name.
using StreamList = std::vector<std::pair<std::string, std::string>>;

std::string BuildCompoundFile(const StreamList& streams);
// WordDocument and 1Table streams of `doc`.
StreamList WordStreams(const TestDocument& doc);
std::string BuildWordDocument(const TestDocument& doc);
// The streams of a compound file, read back (empty when it cannot be opened).
StreamList ReadCompoundFile(const std::string& bytes);
