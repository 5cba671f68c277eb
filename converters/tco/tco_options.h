// tco's command line: `tco MODE SOURCE TARGET` or `tco --help`.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "converters/common/text_output.h"

struct TcoOptions {
  enum class Action { Convert, Help, Refuse };
  Action action = Action::Refuse;

  std::string mode;    // one of the four mode words
  std::string source;  // native paths, as given
  std::string target;
};

// True for the four mode words: docx, odt, pptx, rtf.
bool IsTcoMode(std::string_view mode);

// `args` without the program name.
TcoOptions ParseTcoArguments(const std::vector<std::string>& args);

// The text of `tco --help`, with the exit codes; a refused command line
// prints it on standard error.
std::string TcoUsage();
