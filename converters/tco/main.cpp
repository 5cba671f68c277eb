// tco MODE SOURCE TARGET: writes the text of a DOCX, ODT, PPTX or RTF document
// to TARGET as UTF-8 with CR LF line ends. See TcoUsage() for the command line
// and the exit codes.
#include <cstdio>

#include "converters/tco/tco_convert.h"
#include "platform/core/output_file.h"

int main(int argc, char** argv) {
  const TcoOptions options = ParseTcoArguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (options.action) {
    case TcoOptions::Action::Help:
      std::fputs(TcoUsage().c_str(), stdout);
      return kExitOk;
    case TcoOptions::Action::Refuse:
      std::fputs(TcoUsage().c_str(), stderr);
      return kExitOther;
    case TcoOptions::Action::Convert: break;
  }
  RemoveOutputsAndExitOnSignals(kExitOther, kMaxConversionSeconds);
  const TcoOutcome outcome = ConvertTcoDocument(options);
  return EndWith(outcome.exitCode, "tco", outcome.exitCode == kExitOk ? std::string() : outcome.message);
}
