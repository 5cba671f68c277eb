// libFuzzer entry for the PowerPoint record walk: the first four bytes are
// the current edit's offset (as the Current User stream gives it), the rest
// the PowerPoint Document stream. Built only with clang and the sanitizers;
// the filter code needs the coverage instrumentation too:
//   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DQM_SANITIZE=ON \
//     -DQM_WITH_QT=OFF -DQM_WITH_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build-fuzz --target ppt_fuzz
//   build-fuzz/tests/ppt_fuzz -max_len=200000 -timeout=10 CORPUS_DIR
// Seeds: the PowerPoint Document streams of real files, each behind the four
// bytes of its Current User offset.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "filters/ppt/ppt_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t edit = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  ChunkSink sink;
  ExtractPptDocumentStream(std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4), edit, sink);
  ChunkSink fallback;
  ExtractPptDocumentStream(std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4), std::nullopt, fallback);
  return 0;
}
