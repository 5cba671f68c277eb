// The extract programs of the benchmarks (doc_extract, ppt_extract,
// rtf_extract, xls_extract): one document's text through one filter, written
// as our text files hold it, the way the converters do; for quality scores and
// whole-process timings against peers. Each program links only its filter, so
// its start-up is that of a converter.
#pragma once
#include <cstdint>

#include "filters/core/ifilter.h"

// The flags a search indexer passes to Init.
constexpr uint32_t kIndexerInitFlags = IFILTER_INIT_CANON_PARAGRAPHS | IFILTER_INIT_CANON_HYPHENS |
                                       IFILTER_INIT_CANON_SPACES | IFILTER_INIT_APPLY_INDEX_ATTRIBUTES |
                                       IFILTER_INIT_INDEXING_ONLY | IFILTER_INIT_FILTER_OWNED_VALUE_OK;

// Runs `PROGRAM DOCUMENT OUTPUT` with the filter for `type`, initialised with
// `initFlags`; returns main's exit code: 0 ok, 1 cannot open or read the
// document, 2 cannot write the output, 3 the document needs a password, 99
// other. Text read before damage is written, and the damage's code returned.
int ExtractWithFilter(int argc, char** argv, const char* program, const char16_t* type, uint32_t initFlags);
