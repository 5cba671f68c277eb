// libFuzzer entry for the Word document reader. Built only with clang and the
// sanitizers (configure with CXX=clang++ -DQM_SANITIZE=ON); run it as
//   build-fuzz/tests/doc_fuzz -max_len=300000 CORPUS_DIR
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
