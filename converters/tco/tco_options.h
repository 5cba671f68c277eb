// tco's command line: `tco MODE SOURCE TARGET`, or `tco --help`.
#pragma once
#include <string>
#include <vector>

struct TcoOptions {
  enum class Action { Convert, Help, Refuse };
  Action action = Action::Refuse;
  std::string mode;    // docx, odt, pptx or rtf: the type the caller expects
  std::string source;  // native paths, as given
  std::string target;
};

// `args` without the program name.
TcoOptions ParseTcoArguments(const std::vector<std::string>& args);

// The text of `tco --help`, with the exit codes.
const std::string& TcoUsage();
