// loaddoc's command line: `loaddoc FILE [OUT]` or `loaddoc --help`.
#pragma once
#include <optional>
#include <string>
#include <vector>

struct LoaddocOptions {
  enum class Action { Convert, Help, Refuse };
  Action action = Action::Refuse;

  std::string source;                 // native paths, as given
  std::optional<std::string> target;  // none: standard output
};

// `args` without the program name.
LoaddocOptions ParseLoaddocArguments(const std::vector<std::string>& args);

// The text of `loaddoc --help`, with the exit codes; a refused command line
// prints it on standard error. The manual page is made from it.
const char* LoaddocUsage();
