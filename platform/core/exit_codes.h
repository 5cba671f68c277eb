// The exit codes of the per-document programs (xto, tco, loaddoc): the
// engine reads them back to tell what became of a document, so they are
// defined here once for both sides.
#pragma once
#include <string>

enum ConverterExit : int {
  kExitOk = 0,                // the text was written
  kExitCannotOpenSource = 1,  // nothing could be read; no target written
  kExitCannotWriteTarget = 2,
  kExitNotPermitted = 3,  // the document needs a password or forbids copying
  kExitPartial = 4,       // damaged: the text before the damage was written
  kExitOther = 99,        // anything else, a time-out or a signal among them
};

// How the per-document programs end on a failure: "PROGRAM: MESSAGE" and a
// line end on standard error (nothing for an empty message), then `code` for
// main to return.
int EndWith(int code, const char* program, const std::string& message);
