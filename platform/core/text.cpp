/*
 * Converts text between UTF-8, UTF-16 and legacy charsets, and rewrites line ends. Every UTF-8
 * decode goes through DecodeUtf8At, shared by Utf8ToUtf16, IsValidUtf8 and ValidUtf8 so that they
 * agree on what is invalid; every encode goes through AppendUtf8 or AppendUtf16, which turn
 * surrogates and values above U+10FFFF into U+FFFD. DecodeCharset uses a Mac table where
 * MacCharsetHighHalf has one, and iconv otherwise.
 */
#include "platform/core/text.h"

#include "platform/core/mac_charsets.h"
#include "platform/core/valid_utf8.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr char32_t kReplacement = 0xFFFD;
constexpr size_t kIconvChunk = 64 * 1024;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
}  // namespace

// Example: U+00E9 takes the two-byte branch: 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) =
// 0xA9, giving C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// Example: U+1F600 becomes 0xF600 after the subtraction; its top ten bits 0x3D give D83D and its
// low ten bits 0x200 give DE00.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
  if (c < 0x10000) {
    out.push_back(char16_t(c));
  } else {
    c -= 0x10000;
    out.push_back(char16_t(0xD800 + (c >> 10)));
    out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      out.push_back(char(c));
      continue;
    }
    // Only a high surrogate directly followed by a low one forms a pair; a low surrogate first, or
    // a high one at the end, goes on unpaired.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}

namespace {
// Decodes one UTF-8 sequence at `i`; returns the code point and advances `i`
// past it, or past the maximal invalid subpart with U+FFFD.
char32_t DecodeUtf8At(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  char32_t c;
  // lo and hi bound only the second byte: E0 needs A0 or more and F0 needs 90 or more to reject
  // overlong forms, ED stops at 9F to reject surrogates, and F4 stops at 8F to stay within
  // U+10FFFF. C0, C1 and F5 to FF are never leads.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  ++i;
  for (int k = 0; k < need; ++k) {
    if (i >= s.size()) return kReplacement;
    const auto b = static_cast<unsigned char>(s[i]);
    // A bad continuation byte is not consumed and starts the next decode: for E2 82 41 this
    // returns U+FFFD with i on 41, which then decodes as 'A'.
    if (b < lo || b > hi) return kReplacement;
    lo = 0x80;
    hi = 0xBF;
    c = (c << 6) | (b & 0x3F);
    ++i;
  }
  return c;
}
}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // One UTF-16 unit per byte is enough: no sequence yields more units than it has bytes, a
  // four-byte one two.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    AppendUtf16(out, DecodeUtf8At(text, i));
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t start = i;
    const char32_t c = DecodeUtf8At(text, i);
    if (c == kReplacement) {
      // A literal U+FFFD (EF BF BD) is valid; anything else that decoded to it is not.
      if (i - start != 3 || text.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

std::string ValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 2);
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    // Only U+FFFD results are rewritten; a literal EF BF BD also decodes to it and is re-encoded
    // to the same three bytes, and every other sequence is copied as it stood.
    const char32_t c = DecodeUtf8At(text, i);
    if (c == kReplacement)
      AppendUtf8(out, c);
    else
      out.append(text.substr(start, i - start));
  }
  return out;
}

std::optional<std::u16string> DecodeCharset(std::string_view bytes, const char* charset) {
  if (!charset) return std::nullopt;
  // Bytes below 0x80 stay ASCII; 0x80 to 0xFF index the table from 0 to 127 through b - 0x80.
  if (const char16_t* high = MacCharsetHighHalf(charset)) {
    std::u16string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      out.push_back(b < 0x80 ? char16_t(b) : high[b - 0x80]);
    }
    return out;
  }
  iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::u16string out;
  out.reserve(bytes.size());
  char buffer[kIconvChunk];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  auto flush = [&](char* end) {
    const size_t n = size_t(end - buffer) / 2;
    const size_t old = out.size();
    out.resize(old + n);
    std::memcpy(out.data() + old, buffer, n * 2);
  };
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    const size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    // Flushing before the error check keeps the units iconv produced ahead of the stop; on E2BIG
    // the buffer is then empty and the next call resumes where the input stopped.
    flush(o);
    if (rc == size_t(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated at the end): one replacement, skip a byte.
      out.push_back(char16_t(kReplacement));
      ++in;
      --inLeft;
      // Resetting drops any shift state the bad byte left, so the following bytes decode from the
      // initial state.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* o = buffer;
  size_t oLeft = sizeof buffer;
  // With no input this call writes whatever ends the converter's current shift state, flushed like
  // any other output.
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  flush(o);
  iconv_close(cd);
  return out;
}

const char* CharsetOfCodePage(int codePage) {
  switch (codePage) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 852: return "CP852";
    case 866: return "CP866";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 1250: return "WINDOWS-1250";
    case 1251: return "WINDOWS-1251";
    case 1252: return "WINDOWS-1252";
    case 1253: return "WINDOWS-1253";
    case 1254: return "WINDOWS-1254";
    case 1255: return "WINDOWS-1255";
    case 1256: return "WINDOWS-1256";
    case 1257: return "WINDOWS-1257";
    case 1258: return "WINDOWS-1258";
    case 10000: return "MACINTOSH";
    case 10006: return "x-mac-greek";
    case 10007: return "x-mac-cyrillic";
    case 10017: return "x-mac-ukrainian";
    case 10029: return "x-mac-ce";
    case 10079: return "x-mac-icelandic";
    case 10081: return "x-mac-turkish";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 20932: return "EUC-JP";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 65001: return "UTF-8";
    default: return nullptr;
  }
}

// Example: "a\r\nb\n" gives a, CR, LF, b, CR, LF, as an LF right after a CR is written alone. A
// piece ending in CR followed by one starting with LF gives the same bytes, since pendingCr
// carries across; callers start it false.
void AppendWithCrLf(std::string& out, std::string_view utf8, bool& pendingCr) {
  for (const char ch : utf8) {
    if (ch == '\n') {
      out += pendingCr ? "\n" : "\r\n";
      pendingCr = false;
      continue;
    }
    pendingCr = ch == '\r';
    out.push_back(ch);
  }
}

std::string WithCrLf(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 16);
  bool pendingCr = false;
  AppendWithCrLf(out, utf8, pendingCr);
  return out;
}
