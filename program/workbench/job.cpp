#include "program/workbench/job.h"

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/files.h"
#include "platform/core/native_files.h"
#include "platform/core/output_file.h"
#include "program/engine/collect.h"
#include "program/engine/job.h"
#include "program/engine/manifest.h"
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

// Tells the dialog about each document as the engine finishes it, and the
// target folder's manifest how it went.
class DialogObserver : public JobObserver {
 public:
  DialogObserver(Window& dialog, UiCaller& caller, ConversionJob::Shared& shared, size_t total,
                 ManifestWriter& manifest)
      : dialog_(dialog), caller_(caller), shared_(shared), total_(total), manifest_(manifest) {}

  void OnDocumentStarted(size_t, const JobItem& item) override {
    stamp_ = StampOfSource(item.source);
    // "n of N" and, once a document is done, the time left at this pace.
    const size_t done = tally_.Total();
    std::u16string status = u"Processing :  " + PathForDisplay(PathFromNative(GetBaseName(item.source))) + u"  (" +
                            WithThousands(done + 1) + u" of " + WithThousands(total_);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (done > 0) status += u", " + ClockText(elapsed / double(done) * double(total_ - done)) + u" left";
    status += u")";
    caller_.CallAndWait([&] { dialog_.SetControlText(kStatusText, status); });
  }

  void OnDocumentFinished(size_t, const JobItem& item, const DocumentResult& result) override {
    if (result.outcome.status != Status::Skipped && manifest_.IsOpen())
      manifest_.Finished(item.source, result.outcome, stamp_);
    Add(item, result);
  }

  // A row for a document the job left alone.
  void Add(const JobItem& item, const DocumentResult& result) {
    // Rows are numbered by what was converted, not by where the list stands:
    // the user may empty it while the job runs.
    const int number = static_cast<int>(tally_.Total());
    tally_.Add(result.outcome.status);
    shared_.progress = ProgressAfterDocument(number + 1, static_cast<int>(total_));
    // The rows show the paths as text: they cross back here.
    std::u16string outcome = result.Produced()                         ? PathFromNative(item.target)
                             : result.outcome.status == Status::Skipped ? std::u16string(kSkipped)
                                                                        : std::u16string(kFailure);
    const ResultRow row{PathFromNative(item.source), std::move(outcome), result.Text()};
    caller_.CallAndWait([&] { AddResultRow(dialog_, number, row); });
  }

  void OnConverterRunning(pid_t pid) override { RunningConverter().store(pid); }

  const Tally& Counts() const { return tally_; }

 private:
  Window& dialog_;
  UiCaller& caller_;
  ConversionJob::Shared& shared_;
  size_t total_;
  ManifestWriter& manifest_;
  Tally tally_;
  std::optional<SourceStamp> stamp_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

int ProgressAfterDocument(int k, int n) {
  if (n <= 0) return kProgressCollected;
  const double share = static_cast<double>(static_cast<float>(k)) / static_cast<double>(static_cast<float>(n));
  return kProgressCollected + static_cast<int>(std::trunc(share * 0.70 * 100.0));
}

bool IsDirWritable(std::u16string_view dir) { return ProbeDirectoryWritable(dir, kProbeName); }

int AddResultRow(Window& dialog, int index, const ResultRow& row) {
  const std::u16string& reason = row.reason;
  const int at = dialog.InsertRow(kResultsList, index, Number(size_t(index) + 1));
  if (at < 0) return at;
  dialog.SetItemText(kResultsList, at, 1, PathForDisplay(row.source));
  dialog.SetItemText(kResultsList, at, 2, PathForDisplay(row.outcome));
  if (!reason.empty()) {
    dialog.SetItemText(kResultsList, at, 3, reason);
    dialog.SetRowToolTip(kResultsList, at, reason);
  }
  return at;
}

std::u16string ReplaceQuestion(size_t count, std::u16string_view targetDirectory) {
  const std::u16string where = PathForDisplay(targetDirectory);
  if (count == 1) return u"1 text file already exists in " + where + u". Replace it?";
  return WithThousands(count) + u" text files already exist in " + where + u". Replace them?";
}

std::u16string ClockText(double seconds) {
  const long long s = seconds < 0 ? 0 : static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return std::u16string(text, text + std::strlen(text));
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
  return JobSnapshot{isSingleFile,     state.srcFile,  state.srcDir, state.destDir,
                     state.typeFilter, state.isSubDir, state.format};
}

void ConversionWorker(JobSnapshot job, Window& dialog, std::shared_ptr<UiCaller> caller,
                      ConversionJob::Shared& shared) {
  shared.progress = kProgressCollecting;
  caller->CallAndWait([&dialog] { dialog.DeleteAllRows(kResultsList); });
  // The engine takes native paths: the dialog's cross here, once.
  const std::string destDir = PathToNative(job.destDir);
  SourceList sources;
  WalkStop stop = WalkStop::None;
  if (job.isSingleFile)
    sources.push_back(PathToNative(job.srcFile));
  else
    stop = CollectSources(PathToNative(job.srcDir), sources, job.typeFilter, job.isSubDir);
  shared.progress = kProgressCollected;

  // The folder's manifest keeps names across runs and tells our own text
  // files from a person's.
  const Manifest manifest = Manifest::Load(destDir, job.format);
  JobRequest request;
  const std::vector<std::string> targets = NameTargets(sources, destDir, nullptr, &manifest, job.format);
  request.items.reserve(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) request.items.push_back({std::move(sources[i]), targets[i]});
  const size_t total = request.items.size();

  std::vector<bool> foreign(total, false);
  size_t foreignCount = 0;
  for (size_t i = 0; i < total; ++i) {
    const JobItem& item = request.items[i];
    if (PathExistsNative(item.target) && !manifest.HoldsTarget(RelativeTarget(destDir, item.target))) {
      foreign[i] = true;
      ++foreignCount;
    }
  }
  ReplaceChoice choice = ReplaceChoice::Replace;
  if (foreignCount > 0) {
    int answer = 2;
    caller->CallAndWait([&] {
      answer = dialog.MessageBoxChoice(ReplaceQuestion(foreignCount, job.destDir), {u"&Replace", u"&Skip those", u"Cancel"});
    });
    choice = answer == 0 ? ReplaceChoice::Replace : answer == 1 ? ReplaceChoice::SkipThose : ReplaceChoice::Cancel;
  }
  if (choice == ReplaceChoice::Cancel) {
    std::lock_guard lock(shared.mutex);
    shared.summary = u"Cancelled: nothing was converted";
    shared.progress = kProgressDone;
    return;
  }

  ManifestWriter manifestWriter;
  if (total > 0 && manifestWriter.Open(destDir, kManifestFile, job.format)) {
    for (const auto& item : request.items) {
      const ManifestEntry* known = manifest.Find(item.source);
      if (!known || JoinPath(destDir, known->target) != item.target)
        manifestWriter.Assign(item.source, RelativeTarget(destDir, item.target));
    }
    manifestWriter.Flush();
  }
  DialogObserver observer(dialog, *caller, shared, total, manifestWriter);
  if (choice == ReplaceChoice::SkipThose) {
    std::vector<JobItem> kept;
    for (size_t i = 0; i < total; ++i) {
      if (!foreign[i]) {
        kept.push_back(std::move(request.items[i]));
        continue;
      }
      DocumentResult skipped;
      skipped.outcome = {Status::Skipped, Reason::TargetExists};
      observer.Add(request.items[i], skipped);
    }
    request.items = std::move(kept);
  }
  request.workers = 1;
  request.pauseAfterDocument = kPauseAfterDocument;
  request.convert = CurrentConvertSettings();
  request.convert.format = job.format;
  // Markdown and JSON are made by workers only.
  if (job.format != OutputFormat::Text) request.convert.isolation = Isolation::Worker;

  Job engine;
  {
    std::lock_guard lock(shared.mutex);
    shared.engine = &engine;
  }
  if (!shared.stopRequested) engine.Run(request, observer);
  {
    std::lock_guard lock(shared.mutex);
    shared.engine = nullptr;
  }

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
    const Tally& counts = observer.Counts();
    if (shared.stopRequested)
      shared.summary = u"Stopped after " + WithThousands(counts.Total()) + u" of " + WithThousands(total) + u": " +
                       TallyText(counts);
    else
      shared.summary = JobSummaryText(counts, job.isSingleFile, job.srcDir);
    if (!stopText.empty()) shared.summary += u"; " + stopText;
  }
  shared.progress = kProgressDone;
}

ConversionJob::~ConversionJob() {
  // A worker still at work keeps only shared and process-wide state; the
  // process ends without waiting for it.
  if (worker_.joinable()) {
    if (shared_->finished.load()) {
      worker_.join();
    } else {
      Stop();
      worker_.detach();
    }
  }
}

void ConversionJob::Stop() {
  if (!running_ || shared_->stopRequested) return;
  shared_->stopRequested = true;
  stopTime_ = std::chrono::steady_clock::now();
  std::lock_guard lock(shared_->mutex);
  if (shared_->engine) shared_->engine->Stop(SIGTERM);
}

void ConversionJob::StartJob(Window& dialog, JobSnapshot snapshot, int button) {
  if (running_) return;
  if (worker_.joinable()) worker_.join();  // the previous worker has ended with its display
  shared_ = std::make_shared<Shared>();
  shared_->finished = false;
  dialog.SetProgressPosition(kProgressBar, 0);
  dialog.ShowControl(kProgressBar, true);
  dialog.StartTimer(kProgressTimer, kProgressTimerPeriodMs);
  // The pressed Convert button becomes Stop; the other waits.
  button_ = button;
  killed_ = false;
  for (int id : {kConvertFileButton, kConvertDirButton}) {
    if (id == button) {
      buttonText_ = dialog.GetControlText(id);
      dialog.SetControlText(id, kStopText);
    } else {
      dialog.EnableControl(id, false);
    }
  }
  running_ = true;
  worker_ = std::thread([job = std::move(snapshot), &dialog, caller = dialog.Caller(), shared = shared_] {
    ConversionWorker(job, dialog, caller, *shared);
    shared->finished.store(true);
  });
}

void ConversionJob::OnTimer(Window& dialog) {
  const int progress = shared_->progress.load();
  dialog.SetProgressPosition(kProgressBar, progress);
  if (progress != kProgressDone) {
    // A converter that does not end on SIGTERM is killed.
    if (shared_->stopRequested && !killed_ && std::chrono::steady_clock::now() - stopTime_ > kStopGrace) {
      killed_ = true;
      std::lock_guard lock(shared_->mutex);
      if (shared_->engine) shared_->engine->Stop(SIGKILL);
    }
    return;
  }
  dialog.ShowControl(kProgressBar, false);
  {
    std::lock_guard lock(shared_->mutex);
    dialog.SetControlText(kStatusText, shared_->summary);
  }
  dialog.StopTimer(kProgressTimer);
  std::this_thread::sleep_for(kPauseAfterJob);
  if (worker_.joinable()) worker_.join();
  running_ = false;
  if (button_ != 0) dialog.SetControlText(button_, buttonText_);
  dialog.EnableControl(kConvertFileButton, true);
  dialog.EnableControl(kConvertDirButton, true);
}
