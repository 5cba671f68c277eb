// Writing and reading a results export of 65,535 rows, the most a sheet
// takes. Peak memory is the process's resident high-water mark after the
// benchmark; run one benchmark per process (--benchmark_filter) to read it
// for that benchmark alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/core/files.h"
#include "platform/spreadsheet/spreadsheet.h"
#include "program/workbook/workbook.h"

namespace {

std::vector<ResultRow> Rows() {
  std::vector<ResultRow> rows;
  rows.reserve(kMaxExportRows);
  for (size_t i = 0; i < kMaxExportRows; ++i) {
    const std::u16string n = PathFromNative(std::to_string(i));
    // Paths of a typical length; every tenth document failed.
    const std::u16string name = u"/home/user/Documents/projects/archive/report " + n;
    rows.push_back({name + u".docx", i % 10 == 9 ? u"Failure" : u"/home/user/Converted/report " + n + u".txt"});
  }
  return rows;
}

std::u16string ExportPath() { return PathFromNative("/tmp/qm-bench-export-" + std::to_string(::getpid()) + ".xls"); }

void ReportPeakMemory(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_WriteExport(benchmark::State& state) {
  const std::vector<ResultRow> rows = Rows();
  const std::u16string path = ExportPath();
  for (auto _ : state) {
    if (!WriteResultWorkbook(path, rows)) state.SkipWithError("cannot write");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
  ReportPeakMemory(state);
  DeleteFileW(path);
}
BENCHMARK(BM_WriteExport)->Unit(benchmark::kMillisecond);

void BM_ReadExport(benchmark::State& state) {
  const std::u16string path = ExportPath();
  // Written by a child process, so the peak below is the reading's alone.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(WriteResultWorkbook(path, Rows()) ? 0 : 1);
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0) state.SkipWithError("cannot write");
  for (auto _ : state) {
    spreadsheet::Workbook book;
    const spreadsheet::LoadResult result = book.LoadFromPath(path);
    if (!result) state.SkipWithError(result.Description());
    benchmark::DoNotOptimize(book.FirstWorksheet());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kMaxExportRows));
  ReportPeakMemory(state);
  DeleteFileW(path);
}
BENCHMARK(BM_ReadExport)->Unit(benchmark::kMillisecond);

// The "Save List" command: rows read from the list, then written; their
// texts move into the workbook rather than being copied.
class GeneratedList : public ResultListPort {
 public:
  std::optional<std::u16string> ChooseSavePath(std::u16string_view, std::u16string_view) override {
    return ExportPath();
  }
  int ResultRowCount() override { return int(kMaxExportRows); }
  std::u16string ResultItemText(int row, int column) override {
    const std::u16string n = PathFromNative(std::to_string(row));
    if (column == 1) return u"/home/user/Documents/projects/archive/report " + n + u".docx";
    return row % 10 == 9 ? u"Failure" : u"/home/user/Converted/report " + n + u".txt";
  }
  void ShowMessage(std::u16string_view) override {}
};

void BM_SaveResultList(benchmark::State& state) {
  GeneratedList list;
  for (auto _ : state) SaveResultList(list);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kMaxExportRows));
  ReportPeakMemory(state);
  DeleteFileW(ExportPath());
}
BENCHMARK(BM_SaveResultList)->Unit(benchmark::kMillisecond);

// The two halves of writing: the records in memory, and the compound file.
void BM_BuildStreamOnly(benchmark::State& state) {
  const std::vector<ResultRow> rows = Rows();
  spreadsheet::Workbook book;
  for (size_t k = 1; k <= rows.size(); ++k) {
    book.FirstWorksheet()->CellAt(int(k), 0)->SetInteger(int32_t(k));
    book.FirstWorksheet()->CellAt(int(k), 1)->SetText16(rows[k - 1].source);
    book.FirstWorksheet()->CellAt(int(k), 2)->SetText16(rows[k - 1].outcome);
  }
  for (auto _ : state) benchmark::DoNotOptimize(book.WorkbookStream());
}
BENCHMARK(BM_BuildStreamOnly)->Unit(benchmark::kMillisecond);

}  // namespace
