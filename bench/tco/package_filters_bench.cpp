// Throughput of the package filters in one process (no start-up): a large
// generated document per format, and the largest corpus documents.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "filters/docx/docx_filter.h"
#include "filters/odt/odt_filter.h"
#include "filters/pptx/pptx_filter.h"
#include "tests/filters/zipxml/package_builder.h"

namespace {

// The same count feeds all three documents; the presentation spreads it over 200 slides, 100
// points each.
constexpr int kParagraphs = 20000;

// Each paragraph has two runs: a bold one, and one marked xml:space="preserve" so its leading
// space is kept.
std::string LargeDocx() {
  std::string body;
  for (int i = 0; i < kParagraphs; ++i)
    body += "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Paragraph " + std::to_string(i) +
            " with some ordinary words in it,</w:t></w:r><w:r><w:t xml:space=\"preserve\"> and a second run.</w:t></w:r></w:p>";
  return BuildDocx(body);
}

// Each paragraph holds a styled span and a <text:s/> space element, so the filter handles inline
// markup as well as plain text.
std::string LargeOdt() {
  std::string text;
  for (int i = 0; i < kParagraphs; ++i)
    text += "<text:p text:style-name=\"P1\">Paragraph " + std::to_string(i) +
            " with some <text:span text:style-name=\"T1\">ordinary</text:span> words<text:s/>in it.</text:p>";
  return BuildOdt(text);
}

// Builds 200 slides, each with one shape of 100 paragraphs and one notes text, so both slide and
// notes parts are read.
std::string LargePptx() {
  PptxSpec spec;
  for (int s = 0; s < 200; ++s) {
    std::vector<std::string> paragraphs;
    for (int i = 0; i < kParagraphs / 200; ++i) paragraphs.push_back("Point " + std::to_string(i) + " of slide " + std::to_string(s));
    spec.slides.push_back(PptxShape(paragraphs));
    spec.notes.push_back("Notes of slide " + std::to_string(s));
  }
  return BuildPptx(spec);
}

// A fresh sink per iteration keeps the text from accumulating. Passing TotalChars through
// DoNotOptimize keeps the counted text alive, and throughput is measured against the package's
// size, not the text's.
void Run(benchmark::State& state, ExtractFunction extract, const std::string& bytes) {
  for (auto _ : state) {
    ChunkSink sink;
    benchmark::DoNotOptimize(extract(bytes, sink));
    benchmark::DoNotOptimize(sink.TotalChars());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// If the file cannot be opened, the result is an empty string; the corpus benchmarks test for that
// emptiness.
std::string CorpusFile(const char* relative) {
  std::ifstream in(std::filesystem::path(QM_CORPUS_DIR) / relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_LargeDocx(benchmark::State& state) {
  // The document is generated once per process, on the first call, so its building cost is outside
  // every timed loop.
  static const std::string doc = LargeDocx();
  Run(state, ExtractDocx, doc);
}
void BM_LargeOdt(benchmark::State& state) {
  static const std::string doc = LargeOdt();
  Run(state, ExtractOdt, doc);
}
void BM_LargePptx(benchmark::State& state) {
  static const std::string doc = LargePptx();
  Run(state, ExtractPptx, doc);
}
void BM_CorpusDocx(benchmark::State& state) {
  static const std::string doc = CorpusFile("docx/officeparser_test.docx");
  // An empty string, from a missing corpus or an empty file, reports an error and never calls Run.
  if (doc.empty()) return state.SkipWithError("no corpus");
  Run(state, ExtractDocx, doc);
}
void BM_CorpusPptx(benchmark::State& state) {
  static const std::string doc = CorpusFile("pptx/officeparser_test.pptx");
  if (doc.empty()) return state.SkipWithError("no corpus");
  Run(state, ExtractPptx, doc);
}

BENCHMARK(BM_LargeDocx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeOdt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargePptx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusDocx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorpusPptx)->Unit(benchmark::kMillisecond);

}  // namespace
