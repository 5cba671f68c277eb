// ODF's white space in paragraph text, shared by the text and presentation
// filters: runs of space, tab, CR and LF are one space, and none is kept at
// the start of a paragraph. text:s, text:tab and text:line-break stand for
// the spaces, tabs and breaks that are kept.
#pragma once
#include <string>
#include <string_view>

class OdfWhiteSpace {
 public:
  void StartParagraph() {
    atParagraphStart_ = true;
    collapse_ = false;
  }
  // White space right after a line break is dropped.
  void AfterLineBreak() { collapse_ = true; }
  // After text placed whole (a field's value) the next space counts again.
  void AfterText() {
    atParagraphStart_ = false;
    collapse_ = false;
  }

  std::string Collapse(std::string_view utf8) {
    std::string collapsed;
    collapsed.reserve(utf8.size());
    for (char c : utf8) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (!collapse_ && !atParagraphStart_) collapsed.push_back(' ');
        collapse_ = true;
      } else {
        collapsed.push_back(c);
        AfterText();
      }
    }
    return collapsed;
  }

 private:
  bool atParagraphStart_ = true;
  bool collapse_ = false;
};
