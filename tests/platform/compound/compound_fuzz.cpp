// libFuzzer entry for the compound-file reader: opens the input, lists the
// root and reads every stream in it and the ones our filters ask for. Build:
//   CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DQM_SANITIZE=ON \
//     -DQM_WITH_QT=OFF -DQM_WITH_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build-fuzz --target compound_fuzz
//   build-fuzz/tests/compound_fuzz -max_len=65536 -timeout=10 CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/compound/compound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CompoundFile file(std::string_view(reinterpret_cast<const char*>(data), size));
  StreamData stream;
  for (const std::string& name : file.List("")) {
    file.ReadStream(name, stream);
    for (const std::string& inner : file.List(name)) file.ReadStream(name + "/" + inner, stream);
  }
  for (const char* path : {"WordDocument", "1Table", "Workbook"}) file.ReadStream(path, stream);
  return 0;
}
