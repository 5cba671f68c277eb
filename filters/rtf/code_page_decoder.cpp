#include "filters/rtf/code_page_decoder.h"

#include "filters/core/symbol_fonts.h"
#include "platform/core/text.h"

namespace {

// Code pages whose characters take one or two bytes, a lead byte first. The
// EUC and GB18030 encodings fit this well enough for their common characters.
bool IsDoubleByteCodePage(int codePage) {
  switch (codePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 1361:
    case 20932:
    case 51932:
    case 51949:
    case 54936: return true;
    default: return false;
  }
}

constexpr int kUtf8CodePage = 65001;

bool IsLeadByte(uint8_t byte, int codePage) {
  if (codePage == 932) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  return byte >= 0x81 && byte <= 0xFE;
}

}  // namespace

char16_t SymbolFontCharacter(uint8_t byte) { return SymbolFontToUnicode(SymbolFont::Unknown, byte); }

int CodePageOfFontCharset(int charset) {
  switch (charset) {
    case 0: return 1252;
    case 2: return kSymbolCodePage;
    case 77: return 10000;
    case 78: return 10001;
    case 79: return 10003;
    case 80: return 10008;
    case 81: return 10002;
    case 83: return 10005;
    case 84: return 10004;
    case 85: return 10006;
    case 86: return 10081;
    case 87: return 10021;
    case 88: return 10029;
    case 89: return 10007;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;  // 1 (default), 3 (OEM) and unknown sets
  }
}

const CodePageDecoder::Table& CodePageDecoder::SingleByteTable(int codePage) {
  // Unknown code pages share one table, so a document naming thousands of
  // them cannot make us build thousands.
  const bool symbolFont = codePage == kSymbolCodePage || codePage == kSymbolFontCodePage || codePage == kWingdingsCodePage;
  if (!symbolFont && (!CharsetOfCodePage(codePage) || codePage == 1200 || codePage == 1201 ||
                      codePage == kUtf8CodePage))
    codePage = kFallbackCodePage;
  auto found = tables_.find(codePage);
  if (found != tables_.end()) return *found->second;
  auto table = std::make_unique<Table>();
  for (int b = 0; b < 0x80; ++b) (*table)[b] = char16_t(b);
  if (symbolFont) {
    const Table& ansi = SingleByteTable(kFallbackCodePage);
    const SymbolFont font = codePage == kSymbolFontCodePage ? SymbolFont::Symbol
                            : codePage == kWingdingsCodePage ? SymbolFont::Wingdings
                                                             : SymbolFont::Unknown;
    // A named symbol font draws its own letters too (Symbol's "a" is alpha).
    for (int b = font == SymbolFont::Unknown ? 0x80 : 0x20; b < 0x100; ++b) {
      const char16_t symbol = SymbolFontToUnicode(font, char16_t(b));
      (*table)[b] = symbol ? symbol : (b < 0x80 ? char16_t(b) : ansi[b]);
    }
  } else {
    const char* charset = CharsetOfCodePage(codePage);
    // One byte at a time: a few single-byte sets (1255, 1258) combine
    // characters when decoded as a run, which would shift the table. For a
    // double-byte code page this gives its single-byte characters.
    for (int b = 0x80; b < 0x100; ++b) {
      const char byte = char(b);
      auto decoded = DecodeCharset(std::string_view(&byte, 1), charset);
      if (!decoded && codePage != kFallbackCodePage) return SingleByteTable(kFallbackCodePage);
      (*table)[b] = decoded && decoded->size() == 1 ? (*decoded)[0] : u'\uFFFD';
    }
  }
  return *tables_.emplace(codePage, std::move(table)).first->second;
}

void CodePageDecoder::DecodePair(uint8_t lead, uint8_t trail, int codePage, std::u16string& out) {
  const uint32_t key = (uint32_t(codePage) << 16) | (uint32_t(lead) << 8) | trail;
  auto found = pairs_.find(key);
  if (found == pairs_.end()) {
    const char bytes[2] = {char(lead), char(trail)};
    const char* charset = CharsetOfCodePage(codePage);
    std::optional<std::u16string> decoded;
    if (charset) decoded = DecodeCharset(std::string_view(bytes, 2), charset);
    if (!decoded) {
      const Table& table = SingleByteTable(kFallbackCodePage);
      decoded = std::u16string{table[lead], table[trail]};
    }
    found = pairs_.emplace(key, std::move(*decoded)).first;
  }
  out.append(found->second);
}

void CodePageDecoder::Push(uint8_t byte, int codePage, std::u16string& out) {
  if (awaitingTrail_) {
    awaitingTrail_ = false;
    if (codePage == pendingCodePage_) {
      DecodePair(lead_, byte, codePage, out);
      return;
    }
    out.push_back(u'\uFFFD');  // a lead byte whose trail never came
  }
  if (codePage == kUtf8CodePage) {
    if (!pendingUtf8_.empty() && (byte & 0xC0) != 0x80) Flush(out);
    pendingUtf8_.push_back(char(byte));
    if (pendingUtf8_.size() >= 4) Flush(out);
    return;
  }
  if (!pendingUtf8_.empty()) Flush(out);
  if (IsDoubleByteCodePage(codePage) && IsLeadByte(byte, codePage)) {
    lead_ = byte;
    pendingCodePage_ = codePage;
    awaitingTrail_ = true;
    return;
  }
  out.push_back(SingleByteTable(codePage)[byte]);
}

void CodePageDecoder::Flush(std::u16string& out) {
  if (awaitingTrail_) {
    out.push_back(u'\uFFFD');
    awaitingTrail_ = false;
  }
  if (!pendingUtf8_.empty()) {
    out.append(Utf8ToUtf16(pendingUtf8_));
    pendingUtf8_.clear();
  }
}
