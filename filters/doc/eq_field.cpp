#include "filters/doc/eq_field.h"

#include <vector>

namespace {
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0; }
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

// The arguments of the parenthesised group opening at `open`, split at the
// commas of its own level.
std::vector<std::u16string_view> Arguments(std::u16string_view code, size_t open) {
  std::vector<std::u16string_view> args;
  int depth = 0;
  size_t start = open + 1;
  for (size_t i = open; i < code.size(); ++i) {
    const char16_t c = code[i];
    if (c == u'\\') {
      ++i;  // an escaped character, such as "\," or "\(", is text
      continue;
    }
    if (c == u'(') {
      ++depth;
    } else if (c == u')') {
      if (--depth == 0) {
        args.push_back(code.substr(start, i - start));
        return args;
      }
    } else if ((c == u',' || c == u';') && depth == 1) {
      args.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  return {};
}

// Text of an argument without switches (\s, \up 9, ...) and brackets.
std::u16string Plain(std::u16string_view arg) {
  std::u16string out;
  for (size_t i = 0; i < arg.size(); ++i) {
    const char16_t c = arg[i];
    if (c == u'\\') {
      if (i + 1 < arg.size() && !((Lower(arg[i + 1]) >= u'a' && Lower(arg[i + 1]) <= u'z'))) {
        out.push_back(arg[++i]);
        continue;
      }
      ++i;
      while (i < arg.size() && Lower(arg[i]) >= u'a' && Lower(arg[i]) <= u'z') ++i;
      while (i < arg.size() && (IsSpace(arg[i]) || (arg[i] >= u'0' && arg[i] <= u'9'))) ++i;
      --i;
      continue;
    }
    if (c == u'(' || c == u')') continue;
    out.push_back(c);
  }
  size_t b = 0, e = out.size();
  while (b < e && IsSpace(out[b])) ++b;
  while (e > b && IsSpace(out[e - 1])) --e;
  return out.substr(b, e - b);
}
}  // namespace

std::u16string EqFieldText(std::u16string_view code) {
  size_t i = 0;
  while (i < code.size() && IsSpace(code[i])) ++i;
  if (code.size() < i + 2 || Lower(code[i]) != u'e' || Lower(code[i + 1]) != u'q') return {};
  // The overstrike switch: "\o" followed by its own options and a group.
  for (size_t at = i + 2; at + 1 < code.size(); ++at) {
    if (code[at] != u'\\' || Lower(code[at + 1]) != u'o') continue;
    if (at + 2 < code.size() && Lower(code[at + 2]) >= u'a' && Lower(code[at + 2]) <= u'z') continue;
    const size_t open = code.find(u'(', at);
    if (open == std::u16string_view::npos) return {};
    const auto args = Arguments(code, open);
    if (args.empty()) return {};
    return Plain(args.back());
  }
  return {};
}
