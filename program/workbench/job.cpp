#include "program/workbench/job.h"

#include <cmath>

#include "platform/core/files.h"
#include "program/engine/collect.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/dispatch.h"
#include "program/engine/paths.h"

int ProgressAfterDocument(int k, int n) {
  if (n <= 0) return kProgressCollected;
  const double share = static_cast<double>(static_cast<float>(k)) / static_cast<double>(static_cast<float>(n));
  return kProgressCollected + static_cast<int>(std::trunc(share * 0.70 * 100.0));
}

bool IsDirWritable(std::u16string_view dir) {
  const std::u16string probe = JoinPath(dir, kProbeName);
  if (!WriteWholeFile(probe, "write test")) return false;
  if (!CanOpenFile(probe)) return false;
  DeleteFileW(probe);
  return true;
}

void AddResultRow(Window& dialog, int index, const ResultRow& row) {
  const std::string number = std::to_string(index + 1);
  dialog.InsertRow(kResultsList, index, std::u16string(number.begin(), number.end()));
  dialog.SetItemText(kResultsList, index, 1, row.source);
  dialog.SetItemText(kResultsList, index, 2, row.outcome);
}

JobSnapshot TakeJobSnapshot(bool isSingleFile) {
  JobState& state = TheJobState();
  std::lock_guard lock(state.mutex);
  state.isSingleFile = isSingleFile;
  return JobSnapshot{isSingleFile, state.srcFile, state.srcDir, state.destDir, state.typeFilter, state.isSubDir};
}

void ConversionWorker(JobSnapshot job, Window& dialog, std::shared_ptr<UiCaller> caller) {
  JobState& state = TheJobState();
  state.progress = kProgressCollecting;
  state.sources.clear();
  caller->CallAndWait([&dialog] { dialog.DeleteAllRows(kResultsList); });
  if (job.isSingleFile)
    state.sources.push_back(job.srcFile);
  else
    (void)CollectSources(job.srcDir, state.sources, job.typeFilter, job.isSubDir);
  const int n = static_cast<int>(state.sources.size());
  state.progress = kProgressCollected;

  TargetNamer namer;
  for (int i = 0; i < n; ++i) {
    const std::u16string source = state.sources[i];
    const std::u16string base = GetBaseName(source);
    const std::u16string target = namer.Next(job.destDir, base);
    const std::u16string status = u"Processing :  " + base;
    caller->CallAndWait([&] { dialog.SetControlText(kStatusText, status); });
    const bool produced = ConvertDocument(target, source, state.docText);
    state.progress = ProgressAfterDocument(i + 1, n);
    const ResultRow row{source, produced ? target : std::u16string(kFailure)};
    caller->CallAndWait([&] { AddResultRow(dialog, i, row); });
    std::this_thread::sleep_for(kPauseAfterDocument);
  }
  state.progress = kProgressDone;
}

ConversionJob::~ConversionJob() {
  // A worker still at work keeps only shared and process-wide state; the
  // process ends without waiting for it.
  if (worker_.joinable()) {
    if (finished_->load())
      worker_.join();
    else
      worker_.detach();
  }
}

void ConversionJob::StartJob(Window& dialog, JobSnapshot snapshot) {
  if (running_) return;
  if (worker_.joinable()) worker_.join();  // the previous worker has ended with its display
  JobState& state = TheJobState();
  state.docText.clear();
  state.progress = kProgressStarted;
  dialog.SetProgressPosition(kProgressBar, 0);
  dialog.ShowControl(kProgressBar, true);
  dialog.StartTimer(kProgressTimer, kProgressTimerPeriodMs);
  dialog.EnableControl(kConvertFileButton, false);
  dialog.EnableControl(kConvertDirButton, false);
  running_ = true;
  finished_ = std::make_shared<std::atomic<bool>>(false);
  worker_ = std::thread([job = std::move(snapshot), &dialog, caller = dialog.Caller(), finished = finished_] {
    ConversionWorker(job, dialog, caller);
    finished->store(true);
  });
}

void ConversionJob::OnTimer(Window& dialog) {
  const int progress = TheJobState().progress.load();
  dialog.SetProgressPosition(kProgressBar, progress);
  if (progress != kProgressDone) return;
  dialog.ShowControl(kProgressBar, false);
  dialog.SetControlText(kStatusText, u"");
  dialog.StopTimer(kProgressTimer);
  std::this_thread::sleep_for(kPauseAfterJob);
  if (worker_.joinable()) worker_.join();
  running_ = false;
  dialog.EnableControl(kConvertFileButton, true);
  dialog.EnableControl(kConvertDirButton, true);
}
