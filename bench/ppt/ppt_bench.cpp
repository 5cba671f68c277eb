// In-process cost of reading a presentation's text (compound file, persist
// directory, record walk, chunks), without process start-up, for each PPT
// file of the corpus.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "filters/core/chunk_filter.h"
#include "filters/ppt/ppt_filter.h"

namespace {

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void ExtractPresentation(benchmark::State& state, const std::string& bytes) {
  size_t chars = 0;
  for (auto _ : state) {
    ChunkSink sink;
    benchmark::DoNotOptimize(ExtractPpt(bytes, sink));
    chars = sink.TotalChars();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["chars"] = double(chars);
}

const bool registered = [] {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(QM_CORPUS_DIR) / "ppt", ec))
    if (entry.path().extension() == ".ppt")
      benchmark::RegisterBenchmark(entry.path().filename().string().c_str(), ExtractPresentation,
                                   ReadBytes(entry.path()));
  return true;
}();

}  // namespace
