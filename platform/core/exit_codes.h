// The exit codes of the per-document programs (xto, tco, loaddoc): the
// engine reads them back to tell what became of a document, so they are
// defined here once for both sides.
#pragma once
#include <string>
#include <string_view>

enum ConverterExit : int {
  kExitOk = 0,                // the text was written
  kExitCannotOpenSource = 1,  // nothing could be read; no target written
  kExitCannotWriteTarget = 2,
  kExitNotPermitted = 3,  // the document needs a password or forbids copying
  kExitPartial = 4,       // damaged: the text before the damage was written
  kExitOther = 99,        // anything else, a time-out or a signal among them
};

// How one conversion ended: its code, and for a failure the sentence for
// standard error.
struct ConversionOutcome {
  int exitCode = kExitOk;
  std::string message;  // empty: nothing to say
};

// The end of a converter program's main: prints "PROGRAM: MESSAGE" on
// standard error when there is a message and returns the code.
int EndWith(std::string_view program, const ConversionOutcome& outcome);
