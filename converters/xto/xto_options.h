// xto's command line: `xto [options] -enc UTF-8 SOURCE TARGET`. Options may
// stand anywhere before a "--"; the first two other words are the source and
// the target.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "converters/common/text_output.h"
#include "filters/pdf/pdf_text.h"
#include "platform/core/ocr_options.h"

struct XtoOptions {
  enum class Action { Convert, Help, Version, Refuse };
  Action action = Action::Refuse;
  std::string refusal;  // why the command line was refused (Action::Refuse)

  PdfLayout layout = PdfLayout::Reading;
  int firstPage = 1;  // 1-based; below 1 means the first page
  int lastPage = 0;   // 0 (or past the end) means the last page
  bool pageBreaks = true;
  // Pages without text are read by OCR unless it is off.
  OcrOptions ocr;
  std::string source;  // native paths, as given
  std::string target;

  // Not settable from the command line; tests lower it.
  uint64_t maxOutputBytes = kMaxTextBytes;
};

// `args` without the program name.
XtoOptions ParseXtoArguments(const std::vector<std::string>& args);

// The text of `xto --help`, with the exit codes.
std::string XtoUsage();
