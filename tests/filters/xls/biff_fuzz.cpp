// libFuzzer entry for the BIFF cell reader: the input is a workbook stream
// (records, not a compound file), so the fuzzer spends its time in the
// records. Built only with clang and the sanitizers; the filter code needs
// the coverage instrumentation too:
//   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DQM_SANITIZE=ON \
//     -DQM_WITH_QT=OFF -DQM_WITH_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build-fuzz --target biff_fuzz
//   build-fuzz/tests/biff_fuzz -max_len=65536 -timeout=10 CORPUS_DIR
// Seeds: the "Workbook" streams of the corpus's .xls files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "filters/xls/biff_cells.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ChunkSink sink;
  ExtractBiffStream(std::string_view(reinterpret_cast<const char*>(data), size), sink);
  return 0;
}
