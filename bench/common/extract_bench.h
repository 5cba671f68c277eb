// In-process benchmarks of one filter's extraction over corpus documents: one
// benchmark a document, named by its file, reporting the bytes read and the
// characters of text.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "filters/core/chunk_filter.h"

using ExtractFunction = HRESULT (*)(std::string_view fileBytes, ChunkSink& sink);

inline std::string ReadBenchBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Registers a benchmark for each file of the corpus folders `dirs` whose
// extension is one of `extensions`; a missing folder registers none.
inline bool RegisterExtractBenchmarks(std::initializer_list<const char*> dirs,
                                      std::initializer_list<std::string_view> extensions, ExtractFunction extract) {
  const std::filesystem::path corpus = QM_CORPUS_DIR;
  for (const char* dir : dirs) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / dir, ec)) {
      const std::string extension = entry.path().extension().string();
      if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
      benchmark::RegisterBenchmark(
          entry.path().filename().string().c_str(),
          [extract](benchmark::State& state, const std::string& bytes) {
            size_t chars = 0;
            for (auto _ : state) {
              ChunkSink sink;
              benchmark::DoNotOptimize(extract(bytes, sink));
              chars = sink.TotalChars();
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
            state.counters["chars"] = double(chars);
          },
          ReadBenchBytes(entry.path()));
    }
  }
  return true;
}
