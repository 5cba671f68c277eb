#include "platform/core/json_text.h"

#include <cstdio>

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

void AppendJsonBytes(std::string& out, std::string_view bytes) {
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
}

std::string JsonBytes(std::string_view bytes) {
  std::string out = "\"";
  AppendJsonBytes(out, bytes);
  out += '"';
  return out;
}
