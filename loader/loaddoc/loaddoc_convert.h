// The conversion loaddoc runs: a document's text through the library's
// extraction.
//
// Streams the text, as the library's joiner gives it, as UTF-8 without a
// byte-order mark and with CR LF line ends, to OUT (through the one writer,
// so a failure leaves any old OUT as it was) or to standard output, up to
// 1 GiB; the library's own limit belongs to its string and does not apply
// here. Exit codes as the converters': 0 written whole, 4 written in part (a
// failure after some text, or the bound), 1 a failure without text (nothing
// written), 2 OUT cannot be written.
#pragma once
#include <string>

#include "loader/loaddoc/loaddoc_options.h"
#include "platform/winapi/hresult.h"

struct LoaddocOutcome {
  int exitCode = 0;     // a ConverterExit
  std::string message;  // for standard error, when there is one
  HRESULT code = S_OK;  // the extraction's result (S_FALSE when the bound cut the text)
};

LoaddocOutcome ConvertWithLoaddoc(const LoaddocOptions& options);
