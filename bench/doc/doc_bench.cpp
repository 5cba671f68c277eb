// In-process cost of reading a Word document's text (compound file, piece
// table, chunks), without process start-up, for each DOC file of the corpus.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "filters/core/chunk_filter.h"
#include "filters/doc/word_document.h"

namespace {

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void ExtractDocument(benchmark::State& state, const std::string& bytes) {
  size_t chars = 0;
  for (auto _ : state) {
    ChunkSink sink;
    benchmark::DoNotOptimize(ExtractWordDocument(bytes, sink));
    chars = sink.TotalChars();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["chars"] = double(chars);
}

const bool registered = [] {
  const std::filesystem::path corpus = QM_CORPUS_DIR;
  for (const char* dir : {"doc", "mixed-case"}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(corpus / dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.size() < 4 || (name.substr(name.size() - 4) != ".doc" && name.substr(name.size() - 4) != ".DOC"))
        continue;
      benchmark::RegisterBenchmark(name.c_str(), ExtractDocument, ReadBytes(entry.path()));
    }
  }
  return true;
}();

}  // namespace
