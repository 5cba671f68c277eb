// libFuzzer entry for the Word document reader. Built only with clang and the
// sanitizers; the filter code needs the coverage instrumentation too:
//   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DQM_SANITIZE=ON \
//     -DQM_WITH_QT=OFF -DQM_WITH_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build-fuzz --target doc_fuzz
//   build-fuzz/tests/doc_fuzz -max_len=300000 -timeout=10 CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "filters/doc/word_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ChunkSink sink;
  ExtractWordDocument(std::string_view(reinterpret_cast<const char*>(data), size), sink);
  return 0;
}
