// The extract programs of the benchmarks (doc_extract, ppt_extract,
// rtf_extract, xls_extract): one document's text through one filter, written
// as our text files hold it, the way the converters do; for quality scores and
// whole-process timings against peers. Each program links only its filter, so
// its start-up is that of a converter.
#pragma once
#include <cstdint>

#include "filters/core/ifilter.h"

// Runs `PROGRAM DOCUMENT OUTPUT` with the filter for `type`, initialised with
// `initFlags`; returns main's exit code: 0 ok, 1 cannot open or read the
// document, 2 cannot write the output, 3 the document needs a password, 99
// other. Text read before damage is written, and the damage's code returned.
int ExtractWithFilter(int argc, char** argv, const char* program, const char16_t* type, uint32_t initFlags);
