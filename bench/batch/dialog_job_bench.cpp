// The dialog's directory job over a tree, on the headless window, with the
// real workers, its display ticking as the real timer does: prints the rows
// and the wall time, to set beside quillmere-batch's on the same tree.
// Usage: dialog_job_bench SOURCE_DIR TARGET_DIR
#include <chrono>
#include <cstdio>

#include "platform/core/text.h"
#include "platform/window/window_headless.h"
#include "program/resources/resources.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/job.h"
#include "program/workbench/main_dialog.h"
#include "program/workbook/workbook.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dialog_job_bench SOURCE_DIR TARGET_DIR\n");
    return 2;
  }
  RegisterProgramResources();
  SetApplicationName(u"Quillmere");
  SetSettingsPathOverride(u"/tmp/qm-dialog-job-bench.dat");
  SetConvertSettings({QM_BIN_DIR, kConverterTimeLimit});
  HeadlessWindowSystem windows;
  CQuillmereDlg handler;
  HeadlessDialog& dialog = windows.Open(kMainDialogTemplate, handler);
  {
    JobState& state = TheJobState();
    std::lock_guard lock(state.mutex);
    state.srcDir = Utf8ToUtf16(argv[1]);
    state.destDir = Utf8ToUtf16(argv[2]);
  }
  const auto start = std::chrono::steady_clock::now();
  const auto tick = std::chrono::milliseconds(kProgressTimerPeriodMs);
  dialog.Click(kConvertDirButton);
  while (handler.Job().IsRunning()) {
    windows.PumpUntil([&] { return handler.Job().WorkerFinished(); }, tick);
    dialog.AdvanceTimers(tick);
    if (std::chrono::steady_clock::now() - start > std::chrono::hours(2)) return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t rows = dialog.Rows(kResultsList).size();
  std::printf("%zu rows in %.2f s\n", rows, seconds);
  return 0;
}
