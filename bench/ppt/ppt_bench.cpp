// In-process cost of reading a presentation's text (compound file, persist
// directory, record walk, chunks), without process start-up, for each PPT
// file of the corpus.
#include "bench/common/extract_bench.h"
#include "filters/ppt/ppt_filter.h"

namespace {
const bool registered = RegisterExtractBenchmarks({"ppt"}, {".ppt"}, ExtractPpt);
}  // namespace
