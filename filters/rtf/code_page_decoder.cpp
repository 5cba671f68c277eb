#include "filters/rtf/code_page_decoder.h"

#include "platform/core/text.h"

namespace {

bool IsDoubleByteCodePage(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
}

// Code pages iconv decodes in runs: the double-byte ones and the other
// multi-byte encodings a document may name.
bool IsMultiByteCodePage(int codePage) {
  return IsDoubleByteCodePage(codePage) || codePage == 65001 || codePage == 54936 || codePage == 20932 ||
         codePage == 51932 || codePage == 51949;
}

bool IsLeadByte(uint8_t byte, int codePage) {
  if (codePage == 932) return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
  return byte >= 0x81 && byte <= 0xFE;
}

}  // namespace

char16_t SymbolFontCharacter(uint8_t byte) {
  switch (byte) {
    case 0xB7: return u'•';
    case 0xA7: return u'▪';
    case 0xA8: return u'♦';
    case 0xA9: return u'♥';
    case 0xAA: return u'♠';
    case 0xAE: return u'→';
    case 0xB0: return u'°';
    case 0xB1: return u'±';
    case 0xB4: return u'×';
    case 0xB8: return u'÷';
    case 0xA3: return u'≤';
    case 0xB3: return u'≥';
    case 0xB9: return u'≠';
    case 0xBB: return u'≈';
    case 0xA5: return u'∞';
    case 0xD6: return u'√';
    case 0xD8: return u'➢';
    case 0xE5: return u'∑';
    case 0xFC: return u'✓';
    default: return 0;
  }
}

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
  auto found = tables_.find(codePage);
  if (found != tables_.end()) return *found->second;
  auto table = std::make_unique<Table>();
  for (int b = 0; b < 0x80; ++b) (*table)[b] = char16_t(b);
  if (codePage == kSymbolCodePage) {
    const Table& ansi = SingleByteTable(kFallbackCodePage);
    for (int b = 0x80; b < 0x100; ++b) {
      const char16_t symbol = SymbolFontCharacter(uint8_t(b));
      (*table)[b] = symbol ? symbol : ansi[b];
    }
  } else {
    const char* charset = CharsetOfCodePage(codePage);
    if (!charset || IsMultiByteCodePage(codePage) || codePage == 1200 || codePage == 1201) charset = "WINDOWS-1252";
    // One byte at a time: a few single-byte sets (1255, 1258) combine
    // characters when decoded as a run, which would shift the table.
    for (int b = 0x80; b < 0x100; ++b) {
      const char byte = char(b);
      auto decoded = DecodeCharset(std::string_view(&byte, 1), charset);
      if (!decoded) {
        table.reset();
        return SingleByteTable(kFallbackCodePage);
      }
      (*table)[b] = decoded->size() == 1 ? (*decoded)[0] : u'\uFFFD';
    }
  }
  return *tables_.emplace(codePage, std::move(table)).first->second;
}

void CodePageDecoder::Push(uint8_t byte, int codePage, std::u16string& out) {
  if (!IsMultiByteCodePage(codePage)) {
    if (!pending_.empty()) Flush(out);
    out.push_back(SingleByteTable(codePage)[byte]);
    return;
  }
  if (!pending_.empty() && codePage != pendingCodePage_) Flush(out);
  pendingCodePage_ = codePage;
  pending_.push_back(char(byte));
  if (!IsDoubleByteCodePage(codePage)) return;
  awaitingTrail_ = awaitingTrail_ ? false : IsLeadByte(byte, codePage);
}

void CodePageDecoder::Flush(std::u16string& out) {
  awaitingTrail_ = false;
  if (pending_.empty()) return;
  const char* charset = CharsetOfCodePage(pendingCodePage_);
  std::optional<std::u16string> decoded;
  if (charset) decoded = DecodeCharset(pending_, charset);
  if (decoded) {
    out.append(*decoded);
  } else {
    const Table& table = SingleByteTable(kFallbackCodePage);
    for (char c : pending_) out.push_back(table[uint8_t(c)]);
  }
  pending_.clear();
}
