/*
 * Writes JSON strings for UTF-16 text and reads back one flat JSON object per line. A Cursor walks
 * the line byte by byte, and its String method decodes a quoted string into UTF-8.
 * ParseFlatJsonObject calls String for keys, where byte escapes stay off, and for string values,
 * where they are on. Beside strings it reads null, true, false and signed whole numbers. Any error
 * gives nullopt, never a partial map.
 */
#include "program/engine/json_line.h"

#include <charconv>
#include <cstdio>

#include "platform/core/text.h"
#include "platform/core/valid_utf8.h"

std::string JsonString(std::u16string_view text) { return JsonBytes(Utf16ToUtf8(text)); }

namespace {

bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool ok = true;

  void Space() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  }
  bool Take(char c) {
    Space();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // Reads exactly four hex digits of either case and advances only on success: "00e9" gives 233,
  // while a short or bad run gives -1 and leaves i where it was.
  int Hex4() {
    if (i + 4 > s.size()) return -1;
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s[i + size_t(k)];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return -1;
    }
    i += 4;
    return v;
  }
  // A string after its opening quote, as UTF-8 bytes. Text that is not UTF-8
  // becomes U+FFFD; "\uXXXX" escapes pair up as surrogates do, and with
  // `escapedBytes` a lone "\udcXX" (XX from 80) is the byte XX, as
  // JsonBytes wrote it. Any other lone surrogate becomes U+FFFD.
  std::optional<std::string> String(bool escapedBytes) {
    std::string out;
    int high = -1;  // an escaped high surrogate waiting for its low half
    auto endHigh = [&] {
      if (high >= 0) AppendUtf8(out, 0xFFFD);
      high = -1;
    };
    // run marks where the plain bytes not yet copied begin; they are checked as UTF-8 in one piece
    // when an escape or the closing quote is reached.
    size_t run = i;
    auto flushRun = [&] {
      if (run == i) return;
      endHigh();
      const std::string_view text = s.substr(run, i - run);
      out += ValidUtf8(text);
    };
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        flushRun();
        endHigh();
        ++i;
        return out;
      }
      // A raw control byte may not appear inside a JSON string.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        ++i;
        continue;
      }
      flushRun();
      if (++i >= s.size()) return std::nullopt;
      const char e = s[i++];
      if (e == 'u') {
        const int v = Hex4();
        if (v < 0) return std::nullopt;
        if (high >= 0 && IsLowSurrogate(v)) {
          AppendUtf8(out, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
          high = -1;
        } else {
          endHigh();
          if (IsHighSurrogate(v))
            high = v;
          else if (escapedBytes && v >= 0xDC80 && v <= 0xDCFF)
            out += char(v - 0xDC00);
          else
            AppendUtf8(out, char32_t(v));  // a lone low surrogate becomes U+FFFD there
        }
        run = i;
        continue;
      }
      // Any other escape first turns a waiting high surrogate into U+FFFD.
      endHigh();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return std::nullopt;
      }
      run = i;
    }
    // The input ended before the closing quote, so the string is torn.
    return std::nullopt;
  }
};

}  // namespace

std::optional<std::map<std::string, JsonValue>> ParseFlatJsonObject(std::string_view line) {
  Cursor c{line};
  std::map<std::string, JsonValue> object;
  if (!c.Take('{')) return std::nullopt;
  // An empty object {} is accepted as an empty map.
  if (c.Take('}')) return object;
  for (;;) {
    if (!c.Take('"')) return std::nullopt;
    const auto key = c.String(false);
    if (!key || !c.Take(':')) return std::nullopt;
    c.Space();
    JsonValue value;
    if (c.Take('"')) {
      auto text = c.String(true);
      if (!text) return std::nullopt;
      value.kind = JsonValue::Kind::String;
      value.text = std::move(*text);
    } else if (line.substr(c.i, 4) == "null") {
      c.i += 4;
    } else if (line.substr(c.i, 4) == "true" || line.substr(c.i, 5) == "false") {
      value.kind = JsonValue::Kind::Bool;
      value.flag = line[c.i] == 't';
      c.i += value.flag ? 4 : 5;
    } else {
      // A number is only an optional minus and digits, with no fraction or exponent; from_chars
      // rejects a bare "-", an empty run and any value outside int64_t.
      const size_t first = c.i;
      if (c.i < line.size() && line[c.i] == '-') ++c.i;
      while (c.i < line.size() && line[c.i] >= '0' && line[c.i] <= '9') ++c.i;
      int64_t n = 0;
      const auto [end, error] = std::from_chars(line.data() + first, line.data() + c.i, n);
      if (error != std::errc() || end != line.data() + c.i) return std::nullopt;
      value.kind = JsonValue::Kind::Number;
      value.number = n;
    }
    // A key given twice keeps its last value.
    object[std::move(*key)] = std::move(value);
    if (c.Take('}')) break;
    if (!c.Take(',')) return std::nullopt;
  }
  c.Space();
  // Only whitespace may follow the closing brace.
  if (c.i != line.size()) return std::nullopt;
  return object;
}
