/*
 * Works out which encoding an HTML document's bytes are in and converts them to UTF-8.
 * DecodeHtmlToUtf8 tries these in order: a byte-order mark, an undeclared UTF-16 zero-byte
 * pattern, valid UTF-8, a meta declaration found by PrescanMetaCharset, a uchardet guess and
 * finally windows-1252. Declared and detected labels both go through IconvNameForLabel, which maps
 * browser labels to iconv names, and are used only if DecodeCharset accepts that name. Decoded
 * converts through UTF-16, and when the named conversion fails it reads the bytes as UTF-8
 * instead.
 */
#include "filters/html/html_charset.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/core/text.h"

namespace {

// The HTML space characters; vertical tab is not one of them.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Lowers ASCII only, so non-ASCII bytes of a label pass unchanged.
std::string LowerTrimmed(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// prefix must already be lower case, because only the text side is lowered; it is false when fewer
// than prefix.size() bytes remain.
bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view prefix) {
  if (pos + prefix.size() > s.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[pos + i]) != prefix[i]) return false;
  return true;
}

// One attribute of a tag at `pos`; false at the tag's end.
bool NextAttribute(std::string_view s, size_t& pos, std::string& name, std::string& value) {
  name.clear();
  value.clear();
  while (pos < s.size() && (IsSpace(s[pos]) || s[pos] == '/')) ++pos;
  if (pos >= s.size() || s[pos] == '>') return false;
  // Names and values are lowered as they are read, so the callers compare against lower-case
  // literals.
  while (pos < s.size() && s[pos] != '=' && !IsSpace(s[pos]) && s[pos] != '/' && s[pos] != '>')
    name.push_back(Lower(s[pos++]));
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  // An attribute without '=' has an empty value, and pos is left at what follows it.
  if (pos >= s.size() || s[pos] != '=') return true;
  ++pos;
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
    const char quote = s[pos++];
    while (pos < s.size() && s[pos] != quote) value.push_back(Lower(s[pos++]));
    // An unterminated quote takes the rest of the input as the value.
    if (pos < s.size()) ++pos;
  } else {
    while (pos < s.size() && !IsSpace(s[pos]) && s[pos] != '>') value.push_back(Lower(s[pos++]));
  }
  return true;
}

// The charset named in a Content-Type value: "text/html; charset=koi8-r".
std::optional<std::string> CharsetFromContent(std::string_view content) {
  size_t pos = 0;
  // The value was lowered by NextAttribute, so this case-sensitive find also catches "CHARSET". An
  // occurrence not followed by '=' is passed over, and the search goes on after it; e.g. "charset;
  // charset=utf-8" gives "utf-8".
  while ((pos = content.find("charset", pos)) != std::string_view::npos) {
    pos += 7;
    while (pos < content.size() && IsSpace(content[pos])) ++pos;
    if (pos >= content.size() || content[pos] != '=') continue;
    ++pos;
    while (pos < content.size() && IsSpace(content[pos])) ++pos;
    if (pos >= content.size()) return std::nullopt;
    std::string value;
    if (content[pos] == '"' || content[pos] == '\'') {
      const char quote = content[pos++];
      const size_t end = content.find(quote, pos);
      // An unterminated quoted value gives no charset.
      if (end == std::string_view::npos) return std::nullopt;
      value = content.substr(pos, end - pos);
    } else {
      while (pos < content.size() && !IsSpace(content[pos]) && content[pos] != ';') value.push_back(content[pos++]);
    }
    // charset="" gives nullopt rather than an empty name.
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// A name counts as valid when converting empty input with it succeeds.
bool IsValidIconvName(const std::string& name) { return DecodeCharset("", name.c_str()).has_value(); }

// Two-byte text without a byte-order mark shows itself by a zero in every
// other byte of its markup.
std::optional<const char*> GuessBomlessUtf16(std::string_view bytes) {
  // Looks only at the first kMetaPrescanBytes, rounded down to an even count so every pair is
  // whole; under 8 bytes (4 pairs) no guess is made.
  const size_t n = std::min(bytes.size(), kMetaPrescanBytes) & ~size_t(1);
  if (n < 8) return std::nullopt;
  size_t evenZeros = 0, oddZeros = 0;
  for (size_t i = 0; i < n; i += 2) {
    evenZeros += bytes[i] == 0;
    oddZeros += bytes[i + 1] == 0;
  }
  const size_t pairs = n / 2;
  // Little-endian needs zeros in more than half of the odd bytes and in under a twentieth of the
  // even ones; e.g. 512 pairs of ASCII markup in UTF-16LE give about 512 odd zeros and none even.
  if (oddZeros * 2 > pairs && evenZeros * 20 < pairs) return "UTF-16LE";
  if (evenZeros * 2 > pairs && oddZeros * 20 < pairs) return "UTF-16BE";
  return std::nullopt;
}

std::optional<std::string> DetectStatistically(std::string_view bytes) {
  // The detector is released through uchardet_delete on every return path.
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
  if (!detector) return std::nullopt;
  const std::string_view sample = bytes.substr(0, kDetectorSampleBytes);
  if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0) return std::nullopt;
  uchardet_data_end(detector.get());
  const char* found = uchardet_get_charset(detector.get());
  // An empty answer means no guess.
  if (!found || !*found) return std::nullopt;
  // The detector's label goes through the same mapping as a declared one, so a detected UTF-16
  // name also becomes UTF-8.
  return IconvNameForLabel(found);
}

std::string Decoded(std::string_view bytes, const char* charset) {
  if (auto text = DecodeCharset(bytes, charset)) return Utf16ToUtf8(*text);
  return Utf16ToUtf8(Utf8ToUtf16(bytes));
}

}  // namespace

std::optional<std::string> PrescanMetaCharset(std::string_view head) {
  // A declaration past the first kMetaPrescanBytes is not found.
  head = head.substr(0, kMetaPrescanBytes);
  size_t pos = 0;
  std::string name, value;
  while (pos < head.size()) {
    if (head.compare(pos, 4, "<!--") == 0) {
      const size_t end = head.find("-->", pos + 2);
      // An unterminated comment ends the prescan with no charset.
      if (end == std::string_view::npos) return std::nullopt;
      pos = end + 3;
    } else if (StartsWithNoCase(head, pos, "<meta") && pos + 5 < head.size() &&
               (IsSpace(head[pos + 5]) || head[pos + 5] == '/')) {
      pos += 5;
      bool gotPragma = false;
      // needPragma records which attribute gave the charset: true for content, which then needs
      // http-equiv content-type, and false for charset, which stands alone. Once one of them has
      // given a charset, the other is ignored.
      std::optional<bool> needPragma;
      std::optional<std::string> charset;
      while (NextAttribute(head, pos, name, value)) {
        if (name == "http-equiv" && value == "content-type") {
          gotPragma = true;
        } else if (name == "content" && !charset) {
          if (auto c = CharsetFromContent(value)) {
            charset = std::move(c);
            needPragma = true;
          }
        } else if (name == "charset" && !needPragma.has_value()) {
          charset = value;
          needPragma = false;
        }
      }
      // A meta without a usable declaration lets the scan go on. For example, content="text/html;
      // charset=koi8-r" alone is ignored, but with http-equiv="Content-Type" it yields "koi8-r".
      if (charset && needPragma.has_value() && (!*needPragma || gotPragma)) return LowerTrimmed(*charset);
    } else if (head[pos] == '<' && pos + 1 < head.size() &&
               (std::isalpha(static_cast<unsigned char>(head[pos + 1])) ||
                (head[pos + 1] == '/' && pos + 2 < head.size() &&
                 std::isalpha(static_cast<unsigned char>(head[pos + 2]))))) {
      // Another tag: skip its name and attributes, quotes respected.
      while (pos < head.size() && !IsSpace(head[pos]) && head[pos] != '>') ++pos;
      while (NextAttribute(head, pos, name, value)) {
      }
    } else if (head.compare(pos, 2, "<!") == 0 || head.compare(pos, 2, "</") == 0 ||
               head.compare(pos, 2, "<?") == 0) {
      // Reached for "<!", for "</" not followed by a letter, and for "<?"; these are skipped to
      // the next '>', and if there is none the scan ends.
      const size_t end = head.find('>', pos);
      if (end == std::string_view::npos) return std::nullopt;
      pos = end + 1;
    } else {
      // Any other byte, including a '<' that starts no tag, is stepped over.
      ++pos;
    }
  }
  return std::nullopt;
}

namespace {
// Labels of the UTF-16 and UTF-32 families, in any spelling ("UTF-16LE",
// "ucs_4", "UnicodeLittle", "x-utf-32be", iconv's "wchar_t"): compared with
// separators dropped.
bool IsWideEncodingLabel(std::string_view lower) {
  // Drops separators and then an x or cs prefix, so "x-UTF-16LE" (already lowered) becomes
  // "utf16le" before the family test.
  std::string key;
  for (char c : lower)
    if (c != '-' && c != '_' && c != ' ' && c != '.' && c != ':') key.push_back(c);
  if (key.starts_with("x")) key.erase(0, 1);
  if (key.starts_with("cs")) key.erase(0, 2);
  if (key.starts_with("iso10646")) return true;
  for (std::string_view family : {"utf16", "utf32", "ucs2", "ucs4", "wchart", "internal"})
    if (key.starts_with(family)) return true;
  // "unicode", "unicodelittle", "unicodefffe", but not "unicode-1-1-utf-8"
  // nor "unicode-1-1-utf-7".
  return key.starts_with("unicode") && key.find("utf") == std::string::npos;
}
}  // namespace

std::string IconvNameForLabel(std::string_view label) {
  // The label is trimmed and lowered before any comparison.
  const std::string l = LowerTrimmed(label);
  // A declared two- or four-byte encoding cannot be right for bytes that
  // could be read this far as ASCII: browsers take it as UTF-8, and so does
  // the validation after it.
  if (IsWideEncodingLabel(l)) return "UTF-8";
  struct Alias {
    const char* label;
    const char* iconvName;
  };
  static constexpr Alias kAliases[] = {
      {"utf-8", "UTF-8"},         {"utf8", "UTF-8"},           {"unicode-1-1-utf-8", "UTF-8"},
      {"us-ascii", "WINDOWS-1252"}, {"ascii", "WINDOWS-1252"}, {"ansi_x3.4-1968", "WINDOWS-1252"},
      {"iso-8859-1", "WINDOWS-1252"}, {"iso8859-1", "WINDOWS-1252"}, {"iso_8859-1", "WINDOWS-1252"},
      {"latin1", "WINDOWS-1252"}, {"l1", "WINDOWS-1252"},      {"cp819", "WINDOWS-1252"},
      {"ibm819", "WINDOWS-1252"}, {"x-cp1252", "WINDOWS-1252"}, {"x-user-defined", "WINDOWS-1252"},
      {"iso-8859-9", "WINDOWS-1254"}, {"latin5", "WINDOWS-1254"}, {"iso-8859-11", "CP874"},
      {"tis-620", "CP874"},       {"windows-874", "CP874"},
      {"gb2312", "GB18030"},      {"gbk", "GB18030"},          {"x-gbk", "GB18030"},
      {"chinese", "GB18030"},     {"csgb2312", "GB18030"},     {"gb_2312-80", "GB18030"},
      {"gb_2312", "GB18030"},     {"iso-ir-58", "GB18030"},    {"cp936", "GB18030"},
      {"shift_jis", "CP932"},     {"shift-jis", "CP932"},      {"sjis", "CP932"},
      {"x-sjis", "CP932"},        {"ms_kanji", "CP932"},       {"windows-31j", "CP932"},
      {"csshiftjis", "CP932"},    {"ms932", "CP932"},
      {"euc-kr", "CP949"},        {"ks_c_5601-1987", "CP949"}, {"windows-949", "CP949"},
      {"korean", "CP949"},        {"uhc", "CP949"},
      {"big5", "BIG5-HKSCS"},     {"big5-hkscs", "BIG5-HKSCS"}, {"x-x-big5", "BIG5-HKSCS"},
      {"cn-big5", "BIG5-HKSCS"},  {"csbig5", "BIG5-HKSCS"},
  };
  // Exact match against the lowered label; the first entry that matches wins.
  for (const Alias& alias : kAliases)
    if (l == alias.label) return alias.iconvName;
  // A label not in the table is returned upper-cased, whatever it is; DecodeHtmlToUtf8 tests it
  // with IsValidIconvName before using it.
  std::string upper = l;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return upper;
}

std::string DecodeHtmlToUtf8(std::string_view bytes) {
  // Bytes after a UTF-8 mark are not tested with IsValidUtf8; they go through the UTF-16 round
  // trip instead.
  if (bytes.starts_with("\xEF\xBB\xBF")) return Utf16ToUtf8(Utf8ToUtf16(bytes.substr(3)));
  if (bytes.starts_with("\xFF\xFE")) return Decoded(bytes.substr(2), "UTF-16LE");
  if (bytes.starts_with("\xFE\xFF")) return Decoded(bytes.substr(2), "UTF-16BE");
  // Tried before the UTF-8 test because ASCII text in UTF-16, zero bytes and all, is also valid
  // UTF-8.
  if (auto utf16 = GuessBomlessUtf16(bytes)) return Decoded(bytes, *utf16);
  // Valid UTF-8 is returned unchanged, whatever its meta declaration says.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  // A declared UTF-8 is not trusted here: the bytes were just found not to
  // be UTF-8 (a page saved in its author's code page under a template's
  // declaration). The detector decides, and only when it too finds nothing
  // but UTF-8 is the declaration kept, stray bytes becoming U+FFFD.
  bool declaredUtf8 = false;
  if (auto label = PrescanMetaCharset(bytes)) {
    const std::string name = IconvNameForLabel(*label);
    declaredUtf8 = name == "UTF-8";
    // A declared non-UTF-8 name that iconv accepts decides without the detector; one it rejects
    // falls through to detection.
    if (!declaredUtf8 && IsValidIconvName(name)) return Decoded(bytes, name.c_str());
  }
  const std::optional<std::string> guess = DetectStatistically(bytes);
  // A guess of UTF-8 is not used, since the bytes have already failed the UTF-8 test.
  if (guess && *guess != "UTF-8" && IsValidIconvName(*guess)) return Decoded(bytes, guess->c_str());
  if (declaredUtf8) return Utf16ToUtf8(Utf8ToUtf16(bytes));
  // With no usable declaration and no guess, the bytes are read as windows-1252.
  return Decoded(bytes, "WINDOWS-1252");
}
