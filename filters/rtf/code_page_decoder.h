// Turns the 8-bit bytes of an RTF document (\'hh escapes and raw bytes) into
// UTF-16 in the code page in force where each byte stands. Bytes are gathered
// and decoded a run at a time, so a double-byte character split over two
// escapes (\'82\'a0) comes out whole.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

// What "the code page" is when a font names none or iconv cannot decode it.
constexpr int kFallbackCodePage = 1252;
// Pseudo code pages of symbol fonts: one we cannot name (\fcharset2), the
// Symbol font, and Wingdings.
constexpr int kSymbolCodePage = 42;
constexpr int kSymbolFontCodePage = 43;
constexpr int kWingdingsCodePage = 44;

// The Windows code page of an RTF font character set (\fcharsetN), or 0 when
// the set names none (the document's code page applies).
int CodePageOfFontCharset(int charset);

// The Unicode character Word means by a high byte in a symbol font it cannot
// name (list bullets, arrows, maths signs), or 0 when we keep no mapping.
char16_t SymbolFontCharacter(uint8_t byte);

class CodePageDecoder {
 public:
  // Decodes one byte in `codePage` into `out`; the lead byte of a double-byte
  // character waits for its trail byte, and bytes of UTF-8 for the rest of
  // their sequence.
  void Push(uint8_t byte, int codePage, std::u16string& out);
  // True when the last byte pushed opens a double-byte character, so the next
  // byte (even a plain ASCII one) completes it.
  bool AwaitingTrail() const { return awaitingTrail_; }
  int PendingCodePage() const { return pendingCodePage_; }
  // Ends whatever character is open (an unfinished one becomes U+FFFD).
  void Flush(std::u16string& out);

 private:
  using Table = std::array<char16_t, 256>;
  const Table& SingleByteTable(int codePage);
  void DecodePair(uint8_t lead, uint8_t trail, int codePage, std::u16string& out);

  std::string pendingUtf8_;
  uint8_t lead_ = 0;
  int pendingCodePage_ = 0;
  bool awaitingTrail_ = false;
  std::unordered_map<int, std::unique_ptr<Table>> tables_;
  // Each double-byte character asks iconv once: documents repeat characters,
  // and a hostile one cannot make us open a converter per byte.
  std::unordered_map<uint32_t, std::u16string> pairs_;
};
