// The extraction's own cost over a filter that produces text at no cost:
// 10,485,760 code units in 100,000 chunks.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "filters/core/ifilter.h"
#include "filters/core/registry.h"
#include "loader/extract.h"
#include "platform/core/files.h"

namespace {

constexpr uint32_t kChunks = 100'000;
constexpr uint64_t kTotalChars = uint64_t(MaxDocChars);
// Set by Run before each benchmark and read by GetChunk for every chunk after the first, so one
// filter class serves both the break and no-break cases.
CHUNK_BREAKTYPE gBreakType = CHUNK_NO_BREAK;

// Chunk i holds the code units [i*T/N, (i+1)*T/N) of the document: 104 or
// 105 each, exactly T in all.
class GeneratedFilter : public FilterBase {
 public:
  HRESULT Load(std::shared_ptr<const ByteSource>) override { return S_OK; }
  HRESULT Init(uint32_t, uint32_t, const FULLPROPSPEC*, uint32_t*) override { return S_OK; }
  HRESULT GetChunk(STAT_CHUNK* stat) override {
    if (next_ >= kChunks) return FILTER_E_END_OF_CHUNKS;
    // The bounds telescope, so the chunk sizes sum to exactly T. With T 10,485,760 and N 100,000,
    // chunk 0 gets floor(104.8576) = 104 and chunk 1 gets 209 - 104 = 105.
    left_ = (uint64_t(next_ + 1) * kTotalChars / kChunks) - (uint64_t(next_) * kTotalChars / kChunks);
    ++next_;
    std::memset(stat, 0, sizeof *stat);
    stat->idChunk = next_;
    // The first chunk never carries a break, so no separator is put before the text.
    stat->breakType = next_ == 1 ? CHUNK_NO_BREAK : gBreakType;
    stat->flags = CHUNK_TEXT;
    return S_OK;
  }
  HRESULT GetText(uint32_t* count, char16_t* buffer) override {
    // Once the current chunk is drained, the call reports 0 units and FILTER_E_NO_MORE_TEXT, and
    // the caller must move on to GetChunk.
    if (left_ == 0) {
      *count = 0;
      return FILTER_E_NO_MORE_TEXT;
    }
    // *count comes in as the caller's buffer capacity, so one call fills at most that many units.
    const uint32_t n = uint32_t(std::min<uint64_t>(left_, *count));
    for (uint32_t i = 0; i < n; ++i) buffer[i] = char16_t(u'a' + i % 26);
    left_ -= n;
    *count = n;
    return left_ == 0 ? FILTER_S_LAST_TEXT : S_OK;
  }

 private:
  uint32_t next_ = 0;
  uint64_t left_ = 0;
};

FilterBase* MakeGeneratedFilter() { return new GeneratedFilter; }
// Registers the filter under the type qmbench, the extension of the document Run writes; Load
// ignores the source, so that file's contents are never read.
QM_REGISTER_FILTER(u"qmbench", MakeGeneratedFilter);

// Each benchmark writes one temporary document. Each iteration extracts the whole text into a new
// BSTR and frees it, and any result code other than `expected` marks the run as an error.
void Run(benchmark::State& state, CHUNK_BREAKTYPE breakType, int32_t maxChars, HRESULT expected) {
  gBreakType = breakType;
  char pattern[] = "/tmp/qm_bench_XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  std::ofstream(dir / "doc.qmbench") << "generated";
  BSTR path = SysAllocString(PathFromNative((dir / "doc.qmbench").string()).c_str());
  for (auto _ : state) {
    BSTR text = nullptr;
    const HRESULT hr = ExtractDocText(path, maxChars, &text);
    if (hr != expected) state.SkipWithError("unexpected result code");
    benchmark::DoNotOptimize(text);
    SysFreeString(text);
  }
  // Counts two bytes per code unit, assuming every iteration returned all T units.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotalChars) * 2);
  SysFreeString(path);
  std::filesystem::remove_all(dir);
}

// Exactly at the limit: read to the end.
void BM_ExtractAtLimit(benchmark::State& state) { Run(state, CHUNK_NO_BREAK, MaxDocChars, S_OK); }
// Paragraph separators, no limit.
void BM_ExtractParagraphs(benchmark::State& state) { Run(state, CHUNK_EOP, 0, S_OK); }

BENCHMARK(BM_ExtractAtLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractParagraphs)->Unit(benchmark::kMillisecond);

}  // namespace
