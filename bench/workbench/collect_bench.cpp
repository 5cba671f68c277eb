// The directory collection against a plain recursive walk of the same tree
// (std::filesystem), to see what the type test and the cycle guard cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/text.h"
#include "program/engine/collect.h"

namespace fs = std::filesystem;

namespace {

// 20 directories of 10 subdirectories, each holding 25 files of mixed types.
const fs::path& Tree() {
  // Built once per process on first use: 200 leaf directories of 25 files each, 5,000 files in
  // all. The atexit handler removes the whole tree when the process ends.
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "qm-collect-bench-XXXXXX").string();
    fs::path dir = ::mkdtemp(pattern.data());
    // Files cycle through these five extensions by f % 5, so each leaf directory holds five files
    // of each extension, 1,000 of each across the tree.
    const char* extensions[] = {"doc", "docx", "pdf", "txt", "DOC"};
    for (int a = 0; a < 20; ++a)
      for (int b = 0; b < 10; ++b) {
        fs::path sub = dir / ("d" + std::to_string(a)) / ("s" + std::to_string(b));
        fs::create_directories(sub);
        for (int f = 0; f < 25; ++f) std::ofstream(sub / ("f" + std::to_string(f) + "." + extensions[f % 5]));
      }
    std::atexit([] { fs::remove_all(root); });
    return dir;
  }();
  return root;
}

void BM_CollectSources(benchmark::State& state) {
  const std::string root = Tree().string();
  SourceList list;
  for (auto _ : state) {
    // The same list object is passed to every iteration, and the documents counter reports its
    // size after the last one.
    CollectSources(root, list, TypeFilter(), true);
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["documents"] = double(list.size());
}
BENCHMARK(BM_CollectSources)->Unit(benchmark::kMillisecond);

void BM_FilesystemWalk(benchmark::State& state) {
  size_t documents = 0;
  for (auto _ : state) {
    std::vector<std::string> found;
    // The plain walk skips directories and keeps exact lowercase matches of three extensions. It
    // finds 3,000 files, and .DOC is not among them.
    for (const auto& entry : fs::recursive_directory_iterator(Tree())) {
      if (entry.is_directory()) continue;
      const std::string ext = entry.path().extension().string();
      // The comparison is case-sensitive, so the uppercase DOC files are left out of the 3,000.
      if (ext == ".doc" || ext == ".docx" || ext == ".pdf") found.push_back(entry.path().string());
    }
    documents = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["documents"] = double(documents);
}
BENCHMARK(BM_FilesystemWalk)->Unit(benchmark::kMillisecond);

}  // namespace
