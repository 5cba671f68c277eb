// Parser throughput on generated documents of the shapes real ones take:
// Latin prose, Cyrillic in \'hh escapes, Japanese in double-byte escapes with
// \uN, and tables. Reported as bytes per second of RTF.
#include <benchmark/benchmark.h>

#include <string>

#include "filters/rtf/rtf_parser.h"

namespace {

// Each document is its header, this many copies of one paragraph, and a closing brace.
constexpr int kParagraphs = 20000;

// The header opens the group with "{\rtf1" and leaves it open; the single "}" appended after the
// paragraphs closes it.
std::string Document(const char* header, const char* paragraph) {
  std::string doc = header;
  for (int i = 0; i < kParagraphs; ++i) doc += paragraph;
  doc += "}";
  return doc;
}

// A fresh ChunkSink per iteration keeps the text from growing across iterations. Throughput is
// counted in bytes of RTF, not of extracted text.
void Parse(benchmark::State& state, const std::string& doc) {
  for (auto _ : state) {
    ChunkSink sink;
    benchmark::DoNotOptimize(ParseRtf(doc, sink));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void Latin(benchmark::State& state) {
  // The static document is built once, on the first call, and is shared by every repetition of
  // this benchmark.
  static const std::string doc = Document(
      R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}}{\colortbl;\red0\green0\blue0;})",
      R"(\pard\plain\f0\fs24 The quick {\b brown} fox jumps over the lazy dog, caf\'e9 na\'efve \ldblquote quoted\rdblquote .\par )");
  Parse(state, doc);
}

void Cyrillic(benchmark::State& state) {
  static const std::string doc = Document(
      R"({\rtf1\ansi\ansicpg1251\deff0{\fonttbl{\f0\fnil\fcharset204 Times New Roman CYR;}})",
      R"(\pard\f0 \'d3\'d5\'c2\'c0\'cb\'c0 \'e3\'f0\'f3\'e4\'ed\'ff 2018 \'f0\'ee\'ea\'f3 \'ec. \'ca\'e8\'bf\'e2\par )");
  Parse(state, doc);
}

void Japanese(benchmark::State& state) {
  static const std::string doc = Document(
      R"({\rtf1\ansi\ansicpg932\uc2\deff0{\fonttbl{\f0\fcharset128 MS Mincho;}})",
      R"(\pard\f0 \'93\'fa\'96\'7b\'8c\'ea\'82\'cc\'95\'b6\'8f\'cd {\u26085\'93\'fa\u26412\'96\'7b}\par )");
  Parse(state, doc);
}

void Table(benchmark::State& state) {
  // Each paragraph is a whole three-cell table row, and one of its cells holds a field whose
  // instruction sits in a \* destination.
  static const std::string doc = Document(
      R"({\rtf1\ansi\deff0{\fonttbl{\f0 Arial;}})",
      R"(\trowd\trgaph108\cellx3000\cellx6000\cellx9000\pard\intbl alpha\cell {\field{\*\fldinst HYPERLINK "x"}{\fldrslt beta}}\cell gamma\cell\row )");
  Parse(state, doc);
}

BENCHMARK(Latin);
BENCHMARK(Cyrillic);
BENCHMARK(Japanese);
BENCHMARK(Table);

}  // namespace
