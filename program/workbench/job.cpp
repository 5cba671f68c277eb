#include "program/workbench/job.h"

#include <cmath>

#include "platform/core/files.h"
#include "platform/core/output_file.h"
#include "program/engine/collect.h"
#include "program/engine/job.h"
#include "program/engine/paths.h"
#include "program/workbench/control_ids.h"

namespace {

std::mutex& SettingsMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
ConvertSettings& Settings() {
  static ConvertSettings* settings = new ConvertSettings();
  return *settings;
}

std::u16string Number(size_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// Tells the dialog about each document as the engine finishes it.
class DialogObserver : public JobObserver {
 public:
  DialogObserver(Window& dialog, UiCaller& caller, ConversionJob::Shared& shared, size_t total)
      : dialog_(dialog), caller_(caller), shared_(shared), total_(total) {}

  void OnDocumentStarted(size_t, const JobItem& item) override {
    const std::u16string status = u"Processing :  " + PathFromNative(GetBaseName(item.source));
    caller_.CallAndWait([&] { dialog_.SetControlText(kStatusText, status); });
  }

  void OnDocumentFinished(size_t, const JobItem& item, const DocumentResult& result) override {
    // Rows are numbered by what was converted, not by where the list stands:
    // the user may empty it while the job runs.
    const int number = static_cast<int>(tally_.Total());
    tally_.Add(result.outcome.status);
    shared_.progress = ProgressAfterDocument(number + 1, static_cast<int>(total_));
    const ResultRow row{PathFromNative(item.source),
                        result.Produced() ? PathFromNative(item.target) : std::u16string(kFailure)};
    const std::u16string toolTip = result.Text();
    caller_.CallAndWait([&] { AddResultRow(dialog_, number, row, toolTip); });
  }

  void OnConverterRunning(pid_t pid) override { RunningConverter().store(pid); }

  const Tally& Counts() const { return tally_; }

 private:
  Window& dialog_;
  UiCaller& caller_;
  ConversionJob::Shared& shared_;
  size_t total_;
  Tally tally_;
};

}  // namespace

int ProgressAfterDocument(int k, int n) {
  if (n <= 0) return kProgressCollected;
  const double share = static_cast<double>(static_cast<float>(k)) / static_cast<double>(static_cast<float>(n));
  return kProgressCollected + static_cast<int>(std::trunc(share * 0.70 * 100.0));
}

bool IsDirWritable(std::u16string_view dir) { return ProbeDirectoryWritable(dir, kProbeName); }

int AddResultRow(Window& dialog, int index, const ResultRow& row, std::u16string_view toolTip) {
  const int at = dialog.InsertRow(kResultsList, index, Number(size_t(index) + 1));
  if (at < 0) return at;
  dialog.SetItemText(kResultsList, at, 1, PathForDisplay(row.source));
  dialog.SetItemText(kResultsList, at, 2, PathForDisplay(row.outcome));
  if (!toolTip.empty()) dialog.SetRowToolTip(kResultsList, at, toolTip);
  return at;
}

void SetConvertSettings(ConvertSettings settings) {
  std::lock_guard lock(SettingsMutex());
  Settings() = std::move(settings);
}

ConvertSettings CurrentConvertSettings() {
  std::lock_guard lock(SettingsMutex());
  return Settings();
}

std::atomic<pid_t>& RunningConverter() {
  static std::atomic<pid_t>* running = new std::atomic<pid_t>(0);
  return *running;
}

std::u16string JobSummaryText(const Tally& tally, bool isSingleFile, std::u16string_view srcDir) {
  if (tally.Total() == 0 && !isSingleFile) return u"No documents of the ticked types in " + std::u16string(srcDir);
  return TallyText(tally);
}

JobSnapshot TakeJobSnapshot(bool isSingleFile) {
  JobState& state = TheJobState();
  std::lock_guard lock(state.mutex);
  state.isSingleFile = isSingleFile;
  return JobSnapshot{isSingleFile, state.srcFile, state.srcDir, state.destDir, state.typeFilter, state.isSubDir};
}

void ConversionWorker(JobSnapshot job, Window& dialog, std::shared_ptr<UiCaller> caller,
                      ConversionJob::Shared& shared) {
  shared.progress = kProgressCollecting;
  caller->CallAndWait([&dialog] { dialog.DeleteAllRows(kResultsList); });
  // The engine takes native paths: the dialog's paths cross here, and the
  // rows cross back for display.
  SourceList sources;
  WalkStop stop = WalkStop::None;
  if (job.isSingleFile)
    sources.push_back(PathToNative(job.srcFile));
  else
    stop = CollectSources(PathToNative(job.srcDir), sources, job.typeFilter, job.isSubDir);
  shared.progress = kProgressCollected;

  JobRequest request;
  const std::vector<std::string> targets = NameTargets(sources, PathToNative(job.destDir));
  request.items.reserve(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) request.items.push_back({std::move(sources[i]), targets[i]});
  request.workers = 1;
  request.pauseAfterDocument = kPauseAfterDocument;
  request.convert = CurrentConvertSettings();

  DialogObserver observer(dialog, *caller, shared, request.items.size());
  Job engine;
  engine.Run(request, observer);

  // A walk cut at a bound says so in a last row of its own.
  const std::u16string stopText = WalkStopText(stop);
  if (!stopText.empty()) {
    caller->CallAndWait([&] {
      const int at = dialog.InsertRow(kResultsList, dialog.RowCount(kResultsList), u"");
      dialog.SetItemText(kResultsList, at, 1, stopText);
      dialog.SetRowToolTip(kResultsList, at, stopText + u"; the rest of the folder was left out");
    });
  }
  {
    std::lock_guard lock(shared.mutex);
    shared.summary = JobSummaryText(observer.Counts(), job.isSingleFile, job.srcDir);
    if (!stopText.empty()) shared.summary += u"; " + stopText;
  }
  shared.progress = kProgressDone;
}

ConversionJob::~ConversionJob() {
  // A worker still at work keeps only shared and process-wide state; the
  // process ends without waiting for it.
  if (worker_.joinable()) {
    if (shared_->finished.load())
      worker_.join();
    else
      worker_.detach();
  }
}

void ConversionJob::StartJob(Window& dialog, JobSnapshot snapshot) {
  if (running_) return;
  if (worker_.joinable()) worker_.join();  // the previous worker has ended with its display
  shared_ = std::make_shared<Shared>();
  shared_->finished = false;
  dialog.SetProgressPosition(kProgressBar, 0);
  dialog.ShowControl(kProgressBar, true);
  dialog.StartTimer(kProgressTimer, kProgressTimerPeriodMs);
  dialog.EnableControl(kConvertFileButton, false);
  dialog.EnableControl(kConvertDirButton, false);
  running_ = true;
  worker_ = std::thread([job = std::move(snapshot), &dialog, caller = dialog.Caller(), shared = shared_] {
    ConversionWorker(job, dialog, caller, *shared);
    shared->finished.store(true);
  });
}

void ConversionJob::OnTimer(Window& dialog) {
  const int progress = shared_->progress.load();
  dialog.SetProgressPosition(kProgressBar, progress);
  if (progress != kProgressDone) return;
  dialog.ShowControl(kProgressBar, false);
  {
    std::lock_guard lock(shared_->mutex);
    dialog.SetControlText(kStatusText, shared_->summary);
  }
  dialog.StopTimer(kProgressTimer);
  std::this_thread::sleep_for(kPauseAfterJob);
  if (worker_.joinable()) worker_.join();
  running_ = false;
  dialog.EnableControl(kConvertFileButton, true);
  dialog.EnableControl(kConvertDirButton, true);
}
