#include "program/engine/json_line.h"

#include <charconv>
#include <cstdio>

#include "platform/core/files.h"
#include "platform/core/text.h"

namespace {
// Length of the UTF-8 sequence a lead byte starts (0 for a byte that starts none).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}
}  // namespace

std::string JsonBytes(std::string_view bytes) {
  std::string out = "\"";
  char escape[8];
  for (size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const size_t length = SequenceLength(u);
      if (length > 0 && i + length <= bytes.size() && IsValidUtf8(bytes.substr(i, length))) {
        out.append(bytes.substr(i, length));
        i += length;
      } else {
        // A byte of no valid sequence: the lone surrogate that Python's
        // surrogateescape gives it, so os.fsencode gets the byte back.
        std::snprintf(escape, sizeof escape, "\\udc%02x", u);
        out += escape;
        ++i;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string JsonString(std::u16string_view text) { return JsonBytes(PathToNative(text)); }

namespace {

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
  // A string after its opening quote, as UTF-16; escapes go in as code units,
  // so "\udcXX" becomes the U+DCXX that stands for byte XX.
  std::optional<std::u16string> String() {
    std::u16string out;
    size_t run = i;
    auto flushRun = [&] {
      out += Utf8ToUtf16(s.substr(run, i - run));
    };
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        flushRun();
        ++i;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        ++i;
        continue;
      }
      flushRun();
      if (++i >= s.size()) return std::nullopt;
      const char e = s[i++];
      switch (e) {
        case '"': out += u'"'; break;
        case '\\': out += u'\\'; break;
        case '/': out += u'/'; break;
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': {
          const int v = Hex4();
          if (v < 0) return std::nullopt;
          out += char16_t(v);
          break;
        }
        default: return std::nullopt;
      }
      run = i;
    }
    return std::nullopt;
  }
};

}  // namespace

std::optional<std::map<std::string, JsonValue>> ParseFlatJsonObject(std::string_view line) {
  Cursor c{line};
  std::map<std::string, JsonValue> object;
  if (!c.Take('{')) return std::nullopt;
  if (c.Take('}')) return object;
  for (;;) {
    if (!c.Take('"')) return std::nullopt;
    const auto key = c.String();
    if (!key || !c.Take(':')) return std::nullopt;
    c.Space();
    JsonValue value;
    if (c.Take('"')) {
      auto text = c.String();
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
      const size_t first = c.i;
      if (c.i < line.size() && line[c.i] == '-') ++c.i;
      while (c.i < line.size() && line[c.i] >= '0' && line[c.i] <= '9') ++c.i;
      int64_t n = 0;
      const auto [end, error] = std::from_chars(line.data() + first, line.data() + c.i, n);
      if (error != std::errc() || end != line.data() + c.i) return std::nullopt;
      value.kind = JsonValue::Kind::Number;
      value.number = n;
    }
    object[Utf16ToUtf8(*key)] = std::move(value);
    if (c.Take('}')) break;
    if (!c.Take(',')) return std::nullopt;
  }
  c.Space();
  if (c.i != line.size()) return std::nullopt;
  return object;
}
