// Word recall of an extracted text against a corpus reference, as the
// corpus tools count it: words are runs of letters and digits, each CJK or
// hangul character a word of its own, compared without regard to case.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/text.h"

inline std::vector<std::u16string> Words(std::string_view utf8) {
  const std::u16string text = Utf8ToUtf16(utf8);
  std::vector<std::u16string> words;
  std::u16string word;
  auto flush = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (char16_t c : text) {
    const bool cjk = (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF);
    const bool punctuation = (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F) ||
                             c == 0xA0 || c == 0xAB || c == 0xBB || c == 0xB7 || c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF);
    const bool letter = (c < 0x80 && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) ||
                        (c >= 0xC0 && !punctuation && !cjk);
    if (cjk) {
      flush();
      words.push_back(std::u16string(1, c));
    } else if (letter) {
      char16_t lower = c;
      if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x410 && c <= 0x42F)) lower = char16_t(c + 0x20);
      word.push_back(lower);
    } else {
      flush();
    }
  }
  flush();
  return words;
}

// Shared words / reference words.
inline double Recall(std::string_view output, std::string_view reference) {
  std::map<std::u16string, long> counts;
  for (const auto& w : Words(output)) ++counts[w];
  const std::vector<std::u16string> ref = Words(reference);
  if (ref.empty()) return 1.0;
  long shared = 0;
  for (const auto& w : ref)
    if (counts[w]-- > 0) ++shared;
  return double(shared) / double(ref.size());
}
