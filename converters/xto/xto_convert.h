// The conversion xto runs: a PDF's pages, in order, into a text file.
#pragma once
#include <string>

#include "converters/xto/xto_options.h"

struct XtoOutcome {
  int exitCode = kExitOk;  // a ConverterExit
  std::string message;     // for standard error when the conversion failed
};

// Converts `options.source` into `options.target` (Action::Convert). On any
// failure the target is left as it was.
XtoOutcome ConvertPdfToText(const XtoOptions& options);
// The same from a source into any text target (a worker's channel);
// options.source and options.target only word the messages.
XtoOutcome ConvertPdfToTarget(const XtoOptions& options, const ByteSource& source, TextTarget& target);
