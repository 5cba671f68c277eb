// loaddoc's command line: `loaddoc FILE [OUT]`, or `loaddoc --help`.
#pragma once
#include <optional>
#include <string>
#include <vector>

struct LoaddocOptions {
  enum class Action { Convert, Help, Refuse };
  Action action = Action::Refuse;
  std::string source;  // native paths, as given
  std::optional<std::string> target;  // none: standard output
};

// `args` without the program name.
LoaddocOptions ParseLoaddocArguments(const std::vector<std::string>& args);

// The text of `loaddoc --help`, with the exit codes; the manual page is made
// from it at build time.
const char* LoaddocUsage();
