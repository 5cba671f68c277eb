// xto: writes the text of a PDF document to a text file. See XtoUsage() for
// the command line and the exit codes.
#include <cstdio>
#include <poppler-version.h>

#include "converters/xto/xto_convert.h"
#include "platform/core/output_file.h"
#include "platform/core/version.h"

int main(int argc, char** argv) {
  const XtoOptions options = ParseXtoArguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (options.action) {
    case XtoOptions::Action::Help:
      std::fputs(XtoUsage().c_str(), stdout);
      return kExitOk;
    case XtoOptions::Action::Version:
      std::printf("xto %s (poppler %s)\n", kQuillmereVersion, poppler::version_string().c_str());
      return kExitOk;
    case XtoOptions::Action::Refuse:
      return EndWith(kExitOther, "xto", options.refusal + "\nRun 'xto --help' for the command line.");
    case XtoOptions::Action::Convert: break;
  }
  RemoveOutputsAndExitOnSignals(kExitOther, kMaxConversionSeconds);
  const XtoOutcome outcome = ConvertPdfToText(options);
  return EndWith(outcome.exitCode, "xto", outcome.message);
}
