// libFuzzer entry: one input through the sniffer and every package
// filter. Built only with clang (see CMakeLists.txt); run it as
//   build-fuzz/tests/fuzz_packages -max_total_time=600 CORPUS_DIR
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filters/docx/docx_filter.h"
#include "filters/ods/ods_filter.h"
#include "filters/odp/odp_filter.h"
#include "filters/odt/odt_filter.h"
#include "filters/pptx/pptx_filter.h"
#include "filters/xlsx/xlsx_filter.h"
#include "filters/zipxml/sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  SniffDocument(bytes);
  for (auto extract : {ExtractDocx, ExtractOdp, ExtractOds, ExtractOdt, ExtractPptx, ExtractXlsx}) {
    ChunkSink sink;
    extract(bytes, sink);
  }
  return 0;
}
