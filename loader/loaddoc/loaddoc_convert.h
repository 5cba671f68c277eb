// The conversion loaddoc runs: a document's text through the library's
// LoadDoc, written as UTF-8 without a byte-order mark and with CR LF line
// ends, to OUT (through the one writer, so a failure leaves any old OUT as it
// was) or to standard output. The library's result code goes to standard
// error in hex: 0 for S_OK and S_FALSE (text cut at the limit), 4 for a
// failure code that came with text (written), 1 for a failure code without
// text (nothing written), 2 when OUT cannot be written.
#pragma once
#include "loader/loaddoc/loaddoc_options.h"
#include "platform/core/exit_codes.h"

ConversionOutcome ConvertWithLoadDoc(const LoaddocOptions& options);
