// The conversion tco runs: a DOCX, ODT, PPTX or RTF document's text into a
// text file, streamed through the filters' joiner.
//
// MODE names the type the caller expects. A document whose content clearly is
// another of the four types (a DOCX named .odt, an RTF named .docx) is read as
// what it is; one whose type cannot be told is handed to MODE's filter, which
// refuses what it cannot read. A damaged document that yielded text before
// the damage is written and reported apart (kExitPartial), so a caller can
// tell a partial result from a file that was never written.
#pragma once
#include "converters/tco/tco_options.h"
#include "platform/core/exit_codes.h"

// Converts `options.source` into `options.target` (Action::Convert) with the
// filters the program links. A failure before any text leaves the target as
// it was.
ConversionOutcome ConvertWithTco(const TcoOptions& options);
