// In-process cost of reading a Word document's text (compound file, piece
// table, chunks), without process start-up, for each DOC file of the corpus.
#include "bench/common/extract_bench.h"
#include "filters/doc/word_document.h"

namespace {
const bool registered = RegisterExtractBenchmarks({"doc", "mixed-case"}, {".doc", ".DOC"}, ExtractWordDocument);
}  // namespace
