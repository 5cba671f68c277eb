// loaddoc FILE [OUT]: a document's text through the library's extraction. See
// LoaddocUsage() for the command line and the exit codes.
#include <cstdio>

#include "loader/loaddoc/loaddoc_convert.h"
#include "platform/core/exit_codes.h"
#include "platform/core/output_file.h"

int main(int argc, char** argv) {
  const LoaddocOptions options = ParseLoaddocArguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (options.action) {
    case LoaddocOptions::Action::Help:
      std::fputs(LoaddocUsage(), stdout);
      return kExitOk;
    case LoaddocOptions::Action::Refuse:
      std::fputs(LoaddocUsage(), stderr);
      return kExitCannotOpenSource;
    case LoaddocOptions::Action::Convert: break;
  }
  RemoveOutputsAndExitOnSignals(kExitOther, 0);
  const LoaddocOutcome outcome = ConvertWithLoaddoc(options);
  std::fprintf(stderr, "0x%08X\n", static_cast<unsigned>(outcome.code));
  return EndWith(outcome.exitCode, "loaddoc", outcome.message);
}
