// The dialog's conversion job: the writability probe, the worker thread that
// names the targets and runs the engine with a worker per core, and the
// display on the dialog's timer, which reads the job's state at most every
// tick and shows the finished rows in source order. The worker reaches the
// dialog only for the replace question, through a blocking call that the
// user-interface thread serves.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/window/window.h"
#include "program/engine/convert.h"
#include "program/engine/job.h"
#include "program/workbench/state/job_state.h"
#include "program/workbook/workbook.h"

constexpr int kProgressStarted = 0;
constexpr int kProgressDone = 100;
constexpr std::u16string_view kFailure = u"Failure";
constexpr std::u16string_view kSkipped = u"Skipped";
constexpr std::u16string_view kStopText = u"&Stop";
// After a stop, the pressed button takes up the job where it stopped.
constexpr std::u16string_view kContinueText = u"Con&tinue";
// After Stop, a converter has this long to end on SIGTERM before SIGKILL.
constexpr std::chrono::seconds kStopGrace{5};
constexpr std::u16string_view kProbeName = u"testabc_writeable";
// Files named in the replace question; the rest are counted.
constexpr size_t kMaxNamedFiles = 5;

// The bar's position after `done` of `total` documents: the share done, so
// the bar and the status line's counter agree.
int ProgressPercent(size_t done, size_t total);

// Writes and deletes a probe file in `dir`; false when it cannot be written
// or read back.
bool IsDirWritable(std::u16string_view dir);

// Inserts the row "number | source | outcome | reason" into the results
// list before `position`, or at its end when the list is shorter; a cell's
// tooltip shows its whole text. Returns where it landed.
int AddResultRow(Window& dialog, int position, size_t number, const ResultRow& row);

// The question before a job that would replace files Quillmere did not
// write into this folder, naming the first few.
std::u16string ReplaceQuestion(const std::vector<std::u16string>& names, std::u16string_view targetDirectory);
enum class ReplaceChoice { Replace, SkipThose, Cancel };

// "1:05", "1:02:03": a time left.
std::u16string ClockText(double seconds);

// Where the dialog's converters are and how long they may run: the
// program's own directory normally; tests point it at stand-ins.
void SetConvertSettings(ConvertSettings settings);
ConvertSettings CurrentConvertSettings();

// A converter that runs now (0 when none). Written by the workers alone.
std::atomic<pid_t>& RunningConverter();

// The text of a job's end in the status line: the counts, or that a
// directory held no document of the ticked types.
std::u16string JobSummaryText(const Tally& tally, bool isSingleFile, std::u16string_view srcDir);

// What a job works from: a copy of the paths and flags taken when it starts,
// so the user may go on browsing while it runs.
struct JobSnapshot {
  bool isSingleFile = false;
  std::u16string srcFile;
  std::u16string srcDir;
  std::u16string destDir;
  TypeFilter typeFilter;
  bool isSubDir = true;
  OutputFormat format = OutputFormat::Text;
  int workers = 1;
  // Continue after Stop: what the stopped run settled is passed over, and
  // its answer to the replace question holds.
  bool resume = false;
  std::optional<ReplaceChoice> replaceChoice;
  Tally before;  // the stopped run's counts
};
JobSnapshot TakeJobSnapshot(bool isSingleFile);

// Adds a row position over source order: how many rows of lower index are
// shown, so a row finished early by one worker lands before later ones.
class ShownRows {
 public:
  void Reset(size_t count) { tree_.assign(count + 1, 0); }
  size_t Size() const { return tree_.empty() ? 0 : tree_.size() - 1; }
  size_t Before(size_t index) const;
  void Add(size_t index);

 private:
  std::vector<uint32_t> tree_;  // a Fenwick tree over the indices
};

// One job at a time, from StartJob until its display has ended.
class ConversionJob {
 public:
  ConversionJob() = default;
  ConversionJob(const ConversionJob&) = delete;
  ConversionJob& operator=(const ConversionJob&) = delete;
  ~ConversionJob();

  // Resets the job state, shows the bar at 0, starts the timer, turns the
  // pressed Convert button (`button`) into Stop, disables the other, and
  // begins the worker. Rows already in the list stay (a Continue adds to them).
  void StartJob(Window& dialog, JobSnapshot snapshot, int button = 0);
  // The timer handler: shows the rows finished since the last tick, the
  // counts and the bar; after the worker's end hides the bar, puts the
  // summary in the status line, stops the timer and enables the buttons.
  void OnTimer(Window& dialog);
  // Stop: no further document; the ones in work are abandoned (their
  // converters ended, no text file left), the rows so far stay.
  void Stop();

  bool IsRunning() const { return running_; }
  bool WorkerFinished() const { return !worker_.joinable() || shared_->finished.load(); }
  // The snapshot a Continue starts from, after a job was stopped.
  const std::optional<JobSnapshot>& Continuation() const { return continuation_; }
  // A new source, target or type choice: Continue no longer applies.
  void ForgetContinuation(Window& dialog);
  // Rows were added since the list was last saved or cleared.
  bool RowsUnsaved() const { return rowsUnsaved_; }
  void SetRowsSaved() { rowsUnsaved_ = false; }

  // One finished document waiting for the display.
  struct FinishedRow {
    size_t index;  // in source order
    ResultRow row;
  };
  // What the workers and the timer share; it outlives the dialog when the
  // process ends during a job.
  struct Shared {
    std::atomic<bool> finished{true};
    std::atomic<bool> stopRequested{false};
    std::mutex mutex;
    // Under `mutex`:
    bool done = false;
    bool collected = false;
    size_t indexCount = 0;  // documents found, before any was passed over (their source order)
    size_t total = 0;  // documents of the job, with those of a stopped run
    Tally tally;
    std::vector<FinishedRow> finishedRows;
    std::u16string current;  // a document in work, its base name
    std::u16string summary;  // the status line after the job
    std::u16string walkStop;  // a walk cut at a bound, said in a last row
    std::optional<ReplaceChoice> choice;
    Job* engine = nullptr;  // while the engine runs
    std::chrono::steady_clock::time_point convertStart;
  };

 private:
  bool running_ = false;
  int button_ = 0;                // the Convert button that reads "Stop" meanwhile
  std::u16string buttonText_;     // its own text
  std::chrono::steady_clock::time_point stopTime_;
  bool killed_ = false;
  bool rowsUnsaved_ = false;
  int rowsAtStart_ = 0;           // rows in the list when this job started
  int rowBase_ = 0;               // rows before those of this job's documents
  bool continuing_ = false;
  ShownRows shown_;
  bool sized_ = false;
  JobSnapshot snapshot_;
  std::optional<JobSnapshot> continuation_;
  std::thread worker_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The worker's body, on its own thread.
void ConversionWorker(JobSnapshot snapshot, Window& dialog, std::shared_ptr<UiCaller> caller,
                      ConversionJob::Shared& shared);
