/*
 * Runs a conversion job for the dialog. StartJob copies the snapshot, turns the pressed button
 * into Stop and starts a thread running ConversionWorker. The worker collects the sources, names
 * their targets, may ask the replace question through the user-interface caller, records names in
 * the manifest and runs the engine. DialogObserver pushes each finished document into the job's
 * Shared block under its mutex. OnTimer swaps those rows out on each tick, places them in source
 * order with ShownRows, and once `done` is set restores the buttons and may keep a continuation.
 * Stop sends SIGTERM, and OnTimer escalates to SIGKILL after kStopGrace.
 */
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

// Heap-allocated and never deleted, as are the settings and the running-converter atomic below, so
// they stay usable by a detached worker while the process ends and static objects are destroyed.
std::mutex& SettingsMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
ConvertSettings& Settings() {
  static ConvertSettings* settings = new ConvertSettings();
  return *settings;
}

// The digits are ASCII, so each byte widens unchanged to one char16_t: 1234 gives u"1234".
std::u16string Number(size_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// Records each document as the engine finishes it, for the timer to show,
// and tells the target folder's manifest how it went. The engine never
// overlaps these calls.
class DialogObserver : public JobObserver {
 public:
  // `origin_` is a reference, so when the SkipThose filter replaces the worker's origin vector,
  // the engine's indices map through the new one. `stamps_` is sized from the unfiltered list,
  // which is never shorter than the filtered one, so every later index fits.
  DialogObserver(ConversionJob::Shared& shared, const std::vector<size_t>& origin, ManifestWriter& manifest)
      : shared_(shared), origin_(origin), manifest_(manifest), stamps_(origin.size()) {}

  // The source's stamp is taken as its conversion begins and is handed to the manifest with the
  // outcome when the document finishes; the base name feeds the status line.
  void OnDocumentStarted(size_t index, const JobItem& item) override {
    stamps_[index] = StampOfSource(item.source);
    std::lock_guard lock(shared_.mutex);
    shared_.current = PathForDisplay(PathFromNative(GetBaseName(item.source)));
  }

  // Skipped documents leave the manifest untouched, and so does a run whose manifest could not be
  // opened; every document still gets a row, placed by its source-order index.
  void OnDocumentFinished(size_t index, const JobItem& item, const DocumentResult& result) override {
    if (result.outcome.status != Status::Skipped && manifest_.IsOpen())
      manifest_.Finished(item.source, result.outcome, stamps_[index]);
    Add(origin_[index], item, result);
  }

  // A row for a document, by its place in source order.
  void Add(size_t sourceIndex, const JobItem& item, const DocumentResult& result) {
    // The rows show the paths as text: they cross back here.
    std::u16string outcome = result.Produced()                         ? PathFromNative(item.target)
                             : result.outcome.status == Status::Skipped ? std::u16string(kSkipped)
                                                                        : std::u16string(kFailure);
    // The outcome cell is the target path when a file was produced, otherwise the Skipped or
    // Failure word; the reason cell is the result's text.
    ConversionJob::FinishedRow finished{sourceIndex, {PathFromNative(item.source), std::move(outcome), result.Text()}};
    // The tally and the row list change together under one lock, so a timer tick never sees a
    // count without its row.
    std::lock_guard lock(shared_.mutex);
    shared_.tally.Add(result.outcome.status);
    shared_.finishedRows.push_back(std::move(finished));
  }

  // The process id goes to the process-wide atomic, which can be read without the job's mutex.
  void OnConverterRunning(pid_t pid) override { RunningConverter().store(pid); }

 private:
  ConversionJob::Shared& shared_;
  const std::vector<size_t>& origin_;
  ManifestWriter& manifest_;
  std::vector<std::optional<SourceStamp>> stamps_;
};

// Used on the Cancel path: the summary and `done` are set under one lock, so the timer reads the
// finished state and its text in the same tick.
void SetSummary(ConversionJob::Shared& shared, std::u16string summary) {
  std::lock_guard lock(shared.mutex);
  shared.summary = std::move(summary);
  shared.done = true;
}

}  // namespace

// The share is rounded down and `done` is clamped to `total`: 3 of 8 gives 37, 9 of 8 gives 100,
// and an empty total shows the starting position.
int ProgressPercent(size_t done, size_t total) {
  if (total == 0) return kProgressStarted;
  return static_cast<int>(std::min<size_t>(done, total) * 100 / total);
}

bool IsDirWritable(std::u16string_view dir) { return ProbeDirectoryWritable(dir, kProbeName); }

// A failed insertion (negative index) is returned at once with no cells set. Columns 1 and 2 are
// always filled; column 3 is filled only when there is a reason.
int AddResultRow(Window& dialog, int position, size_t number, const ResultRow& row) {
  const int at = dialog.InsertRow(kResultsList, position, Number(number));
  if (at < 0) return at;
  const std::u16string source = PathForDisplay(row.source);
  const std::u16string outcome = PathForDisplay(row.outcome);
  dialog.SetItemText(kResultsList, at, 1, source);
  dialog.SetItemText(kResultsList, at, 2, outcome);
  // A cut path shows whole under the pointer; the reason too.
  dialog.SetItemToolTip(kResultsList, at, 1, source);
  dialog.SetItemToolTip(kResultsList, at, 2, outcome);
  if (!row.reason.empty()) {
    dialog.SetItemText(kResultsList, at, 3, row.reason);
    dialog.SetItemToolTip(kResultsList, at, 3, row.reason);
  }
  return at;
}

// The singular wording is used for exactly one name. Only the first kMaxNamedFiles entries are
// read, so later entries may be empty placeholders: with 8 names, five are listed and "and 3 more"
// follows.
std::u16string ReplaceQuestion(const std::vector<std::u16string>& names, std::u16string_view targetDirectory) {
  const std::u16string where = PathForDisplay(targetDirectory);
  std::u16string text = names.size() == 1 ? u"1 file in " + where + u" was not written by Quillmere:\n"
                                          : WithThousands(names.size()) + u" files in " + where +
                                                u" were not written by Quillmere:\n";
  for (size_t i = 0; i < names.size() && i < kMaxNamedFiles; ++i) text += u"\n" + PathForDisplay(names[i]);
  if (names.size() > kMaxNamedFiles) text += u"\nand " + WithThousands(names.size() - kMaxNamedFiles) + u" more";
  text += names.size() == 1 ? u"\n\nReplace it with the document's text, or keep it and skip its document?"
                            : u"\n\nReplace them with the documents' texts, or keep them and skip their documents?";
  return text;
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

// The settings are copied in and out under the mutex, so a job reading them at its start gets a
// whole value even while a test replaces them.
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

// An empty tally gets its own wording only in a directory job; a single-file job always reports
// its counts.
std::u16string JobSummaryText(const Tally& tally, bool isSingleFile, std::u16string_view srcDir) {
  if (tally.Total() == 0 && !isSingleFile) return u"No documents of the ticked types in " + std::u16string(srcDir);
  return TallyText(tally);
}

// Taken under the job state's mutex, which also records whether this run is single-file.
// hardware_concurrency may return 0, so the worker count is clamped into 1..kMaxWorkers.
JobSnapshot TakeJobSnapshot(bool isSingleFile) {
  JobState& state = TheJobState();
  std::lock_guard lock(state.mutex);
  state.isSingleFile = isSingleFile;
  JobSnapshot snapshot;
  snapshot.isSingleFile = isSingleFile;
  snapshot.srcFile = state.srcFile;
  snapshot.srcDir = state.srcDir;
  snapshot.destDir = state.destDir;
  snapshot.typeFilter = state.typeFilter;
  snapshot.isSubDir = state.isSubDir;
  snapshot.workers = std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxWorkers);
  snapshot.format = state.format;
  return snapshot;
}

void ConversionWorker(JobSnapshot job, Window& dialog, std::shared_ptr<UiCaller> caller,
                      ConversionJob::Shared& shared) {
  // The engine takes native paths: the dialog's cross here, once.
  const std::string destDir = PathToNative(job.destDir);
  SourceList sources;
  // Stays None for a single file; a directory walk reports here whether it was cut at a bound.
  WalkStop stop = WalkStop::None;
  if (job.isSingleFile)
    sources.push_back(PathToNative(job.srcFile));
  else
    stop = CollectSources(PathToNative(job.srcDir), sources, job.typeFilter, job.isSubDir);

  // The folder's manifest keeps names across runs and tells our own text
  // files from a person's.
  const Manifest manifest = Manifest::Load(destDir, job.format);
  // Parallel to `sources`: targets[i] names the output of sources[i].
  const std::vector<std::string> targets = NameTargets(sources, destDir, nullptr, &manifest, job.format);
  JobRequest request;
  std::vector<size_t> origin;  // each item's place in source order
  // Indices into request.items, not into sources, pushed in ascending order; the SkipThose merge
  // below relies on that order.
  std::vector<size_t> foreign;
  for (size_t i = 0; i < sources.size(); ++i) {
    // The source is moved out, so after this loop `sources` keeps only its size, which is all that
    // indexCount uses.
    JobItem item{std::move(sources[i]), targets[i]};
    // Continue passes over what the stopped run settled; its rows are shown.
    if (job.resume && SettledBefore(manifest, item.source, item.target, /*retryFailed=*/false)) continue;
    if (IsForeignTarget(manifest, destDir, item.target)) foreign.push_back(request.items.size());
    origin.push_back(i);
    request.items.push_back(std::move(item));
  }

  // On a Continue, the stopped run's answer holds and no question is asked. With no foreign files,
  // the default Replace leads into no special branch.
  ReplaceChoice choice = job.replaceChoice.value_or(ReplaceChoice::Replace);
  if (!foreign.empty() && !job.replaceChoice) {
    std::vector<std::u16string> names;
    for (size_t i : foreign) {
      // At most kMaxNamedFiles + 1 base names are built. The vector is then grown to the full
      // count with empty strings, because ReplaceQuestion reads only the first few names and the
      // size: 1000 foreign files build 6 names.
      if (names.size() >= kMaxNamedFiles + 1 && names.size() < foreign.size()) {
        names.resize(foreign.size());  // only their count is shown
        break;
      }
      // The base name is the part after the last native separator. With no separator, rfind gives
      // npos and npos + 1 wraps to 0, so the whole target is used.
      names.push_back(PathFromNative(request.items[i].target.substr(request.items[i].target.rfind(kNativeSeparator) + 1)));
    }
    // Any answer other than Keep (0) or Replace (1) counts as Cancel.
    int answer = 2;
    caller->CallAndWait([&] {
      answer = dialog.MessageBoxChoice(ReplaceQuestion(names, job.destDir), {u"&Keep them", u"&Replace", u"Cancel"});
    });
    choice = answer == 0 ? ReplaceChoice::SkipThose : answer == 1 ? ReplaceChoice::Replace : ReplaceChoice::Cancel;
  }
  {
    // Continue passes over the files the stopped run kept, without a row.
    const size_t dropped = job.replaceChoice == ReplaceChoice::SkipThose ? foreign.size() : 0;
    std::lock_guard lock(shared.mutex);
    shared.choice = choice;
    shared.indexCount = sources.size();
    // On a Continue that kept foreign files, their Skipped rows are already counted in `before`,
    // so they are not counted twice: a `before` of 40 and 25 items, 3 of them foreign, gives a
    // total of 62.
    shared.total = job.before.Total() + request.items.size() - dropped;
    shared.tally = job.before;
    shared.collected = true;
  }
  // A cancelled job ends before the manifest is written or the engine is started, and its tally
  // stays at `before`.
  if (choice == ReplaceChoice::Cancel) {
    SetSummary(shared, u"Cancelled: nothing was converted");
    return;
  }

  ManifestWriter manifestWriter;
  DialogObserver observer(shared, origin, manifestWriter);
  // `foreign` is ascending, so a single pass with `next` pairs each foreign index with its item.
  // Foreign items get a Skipped row with the TargetExists reason and leave the request. `origin`
  // shrinks in step, so the observer's indices stay aligned.
  if (choice == ReplaceChoice::SkipThose && !foreign.empty()) {
    // A person's file is kept, and its name is not recorded as ours.
    std::vector<JobItem> kept;
    std::vector<size_t> keptOrigin;
    size_t next = 0;
    for (size_t i = 0; i < request.items.size(); ++i) {
      if (next < foreign.size() && foreign[next] == i) {
        ++next;
        // Continue shows no second row for a document the stopped run kept.
        if (job.replaceChoice) continue;
        DocumentResult skipped;
        skipped.outcome = {Status::Skipped, Reason::TargetExists};
        observer.Add(origin[i], request.items[i], skipped);
        continue;
      }
      kept.push_back(std::move(request.items[i]));
      keptOrigin.push_back(origin[i]);
    }
    request.items = std::move(kept);
    origin = std::move(keptOrigin);
  }
  // Names are written to the manifest before the engine runs. Only names that are new, or that
  // differ from the recorded target, are assigned, and Flush writes them out. An empty request or
  // a failed Open skips the manifest entirely.
  if (!request.items.empty() && manifestWriter.Open(destDir, kManifestFile, job.format)) {
    for (const auto& item : request.items) {
      const ManifestEntry* known = manifest.Find(item.source);
      if (!known || JoinPath(destDir, known->target) != item.target)
        manifestWriter.Assign(item.source, RelativeTarget(destDir, item.target));
    }
    manifestWriter.Flush();
  }
  request.workers = job.workers;
  request.convert = CurrentConvertSettings();
  request.convert.format = job.format;
  // Markdown and JSON are made by workers only.
  if (job.format != OutputFormat::Text) request.convert.isolation = Isolation::Worker;

  Job engine;
  {
    std::lock_guard lock(shared.mutex);
    // The engine pointer is published under the mutex so that Stop and the timer's SIGKILL can
    // reach the running engine; it is cleared under the same lock once Run returns.
    shared.engine = &engine;
    shared.convertStart = std::chrono::steady_clock::now();
  }
  // A Stop that arrives during collection or the question skips the run altogether.
  if (!shared.stopRequested) engine.Run(request, observer);
  // The final state is written under one lock that ends by setting `done`, so the timer never sees
  // `done` without the summary and the walk-stop text.
  std::lock_guard lock(shared.mutex);
  shared.engine = nullptr;
  shared.walkStop = WalkStopText(stop);
  const Tally& counts = shared.tally;
  if (shared.stopRequested)
    shared.summary = u"Stopped after " + WithThousands(counts.Total()) + u" of " + WithThousands(shared.total) +
                     u": " + TallyText(counts);
  else
    shared.summary = JobSummaryText(counts, job.isSingleFile, job.srcDir);
  if (!shared.walkStop.empty()) shared.summary += u"; " + shared.walkStop;
  shared.done = true;
}

// Counts the shown indices below `index`: index i is stored at tree position i + 1, and i & (~i +
// 1) is i's lowest set bit, so the loop walks the prefix blocks. With 5 positions and index 2
// added, Before(3) reads position 3 (1), then position 2 (0), and gives 1. An index past the end
// is capped at the last position, and an empty tree gives 0.
size_t ShownRows::Before(size_t index) const {
  size_t count = 0;
  for (size_t i = std::min(index, tree_.empty() ? 0 : tree_.size() - 1); i > 0; i -= i & (~i + 1)) count += tree_[i];
  return count;
}

// Marks `index` as shown by incrementing each block that covers position index + 1; an index at or
// past Size() changes nothing.
void ShownRows::Add(size_t index) {
  for (size_t i = index + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
}

// A finished worker is joined. One still running is told to stop and is detached, and it keeps
// Shared alive through its own shared_ptr copy.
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

// Repeated calls, and calls with no job running, do nothing. The atomic flag is set before the
// mutex is taken, and the SIGTERM reaches only an engine that has already been published.
void ConversionJob::Stop() {
  if (!running_ || shared_->stopRequested) return;
  shared_->stopRequested = true;
  stopTime_ = std::chrono::steady_clock::now();
  std::lock_guard lock(shared_->mutex);
  if (shared_->engine) shared_->engine->Stop(SIGTERM);
}

// Restores the button's own text only when Continue had replaced it; does nothing while a job
// runs.
void ConversionJob::ForgetContinuation(Window& dialog) {
  if (!continuation_ || running_) return;
  continuation_.reset();
  if (button_ != 0) dialog.SetControlText(button_, buttonText_);
}

void ConversionJob::StartJob(Window& dialog, JobSnapshot snapshot, int button) {
  if (running_) return;
  // Assigning a new thread to a joinable std::thread would terminate the program, so any earlier
  // worker is joined first.
  if (worker_.joinable()) worker_.join();  // the previous worker has ended with its display
  // The text the button had before a stop made it Continue.
  if (continuation_ && button_ != 0) dialog.SetControlText(button_, buttonText_);
  continuation_.reset();
  // Each job gets a fresh Shared, so a detached earlier worker writes only to its own block.
  shared_ = std::make_shared<Shared>();
  shared_->finished = false;
  snapshot_ = snapshot;
  // rowsAtStart_ and continuing_ feed the one-time sizing that OnTimer does once the worker has
  // collected the sources.
  rowsAtStart_ = dialog.RowCount(kResultsList);
  continuing_ = snapshot.resume;
  sized_ = false;
  dialog.SetProgressPosition(kProgressBar, kProgressStarted);
  dialog.SetControlText(kStatusText, snapshot.resume ? u"Continuing..." : u"Looking for documents...");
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
  // The lambda owns a copy of the shared_ptr, so Shared can outlive this object. `finished` is set
  // after ConversionWorker returns, and the destructor and WorkerFinished read it.
  worker_ = std::thread([job = std::move(snapshot), &dialog, caller = dialog.Caller(), shared = shared_] {
    ConversionWorker(job, dialog, caller, *shared);
    shared->finished.store(true);
  });
}

// Everything is copied or swapped out under the lock, and the list is updated after the lock is
// released, so the workers wait only for the copy.
void ConversionJob::OnTimer(Window& dialog) {
  std::vector<FinishedRow> rows;
  Tally tally;
  size_t total = 0, indexCount = 0;
  bool done = false, collected = false;
  std::u16string current;
  std::chrono::steady_clock::time_point convertStart;
  {
    std::lock_guard lock(shared_->mutex);
    rows.swap(shared_->finishedRows);
    tally = shared_->tally;
    total = shared_->total;
    done = shared_->done;
    collected = shared_->collected;
    indexCount = shared_->indexCount;
    current = shared_->current;
    convertStart = shared_->convertStart;
  }
  // Rows by source order, numbered on from a stopped run's.
  // A Continue over the same documents fills the gaps the stop left, so the
  // list ends in source order; otherwise this job's rows follow the list's.
  if (collected && !sized_) {
    // A Continue over the same number of documents keeps the stopped run's rowBase_ and shown_, so
    // its rows fill the gaps. Otherwise this job's rows start after those already in the list.
    if (!continuing_ || shown_.Size() != indexCount) {
      rowBase_ = rowsAtStart_;
      shown_.Reset(indexCount);
    }
    sized_ = true;
  }
  if (!rows.empty()) {
    for (const FinishedRow& finished : rows) {
      // Example: with rowBase_ 10, rows for indices 3 and then 1 arrive. Index 3 goes to position
      // 10, numbered 14; index 1 then also goes to position 10, numbered 12, ahead of it.
      const size_t position = size_t(rowBase_) + shown_.Before(finished.index);
      AddResultRow(dialog, int(position), size_t(rowBase_) + finished.index + 1, finished.row);
      shown_.Add(finished.index);
    }
    rowsUnsaved_ = true;
  }
  dialog.SetProgressPosition(kProgressBar, ProgressPercent(tally.Total(), total));
  if (!done) {
    // While a stop is pending, the status line keeps its last text.
    if (collected && !shared_->stopRequested) {
      const size_t finished = tally.Total();
      std::u16string status = WithThousands(finished) + u" of " + WithThousands(total) + u" done";
      // thisRun leaves out the stopped run's documents, because convertStart marks this run: 20 s
      // for 4 documents with 10 left gives "0:50 left".
      const size_t thisRun = finished - snapshot_.before.Total();
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - convertStart).count();
      if (thisRun > 0 && finished < total)
        status += u", " + ClockText(elapsed / double(thisRun) * double(total - finished)) + u" left";
      if (!current.empty()) status += u": " + current;
      dialog.SetControlText(kStatusText, status);
    }
    // A converter that does not end on SIGTERM is killed.
    if (shared_->stopRequested && !killed_ && std::chrono::steady_clock::now() - stopTime_ > kStopGrace) {
      killed_ = true;
      std::lock_guard lock(shared_->mutex);
      if (shared_->engine) shared_->engine->Stop(SIGKILL);
    }
    return;
  }
  dialog.ShowControl(kProgressBar, false);
  std::optional<ReplaceChoice> choice;
  {
    std::lock_guard lock(shared_->mutex);
    dialog.SetControlText(kStatusText, shared_->summary);
    // A walk cut at a bound says so in a last row of its own.
    if (!shared_->walkStop.empty()) {
      // The walk-stop row goes at the very end of the list, after the rows the job added.
      const int at = dialog.InsertRow(kResultsList, dialog.RowCount(kResultsList), u"");
      dialog.SetItemText(kResultsList, at, 1, shared_->walkStop);
      dialog.SetItemToolTip(kResultsList, at, 1, shared_->walkStop + u"; the rest of the folder was left out");
    }
    choice = shared_->choice;
  }
  dialog.StopTimer(kProgressTimer);
  // The worker has already set `done`, so this join waits only for its last steps.
  if (worker_.joinable()) worker_.join();
  running_ = false;
  if (button_ != 0) dialog.SetControlText(button_, buttonText_);
  dialog.EnableControl(kConvertFileButton, true);
  dialog.EnableControl(kConvertDirButton, true);
  // A stopped job may be taken up where it stopped.
  if (shared_->stopRequested && choice != ReplaceChoice::Cancel && button_ != 0) {
    JobSnapshot next = snapshot_;
    next.resume = true;
    next.replaceChoice = choice;
    next.before = tally;
    continuation_ = std::move(next);
    dialog.SetControlText(button_, kContinueText);
  }
}
