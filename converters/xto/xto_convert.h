// The conversion xto runs: a PDF's pages, in order, into a text file.
#pragma once
#include <string>

#include "converters/xto/xto_options.h"

// Converts `options.source` into `options.target` (Action::Convert). On any
// failure the target is left as it was.
ConversionOutcome ConvertPdfToText(const XtoOptions& options);
