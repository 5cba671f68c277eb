// The dialog's conversion job: the writability probe, the worker that runs
// the engine with one worker and the pause after each document, and the
// progress display on the dialog's timer. The worker reaches the dialog only
// through blocking calls that the user-interface thread serves.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/window/window.h"
#include "program/engine/convert.h"
#include "program/engine/job.h"
#include "program/workbench/state/job_state.h"

constexpr int kProgressStarted = 0;
constexpr int kProgressCollecting = 5;
constexpr int kProgressCollected = 15;
constexpr int kProgressDone = 100;
constexpr std::chrono::milliseconds kPauseAfterDocument{50};
constexpr std::chrono::milliseconds kPauseAfterJob{300};
constexpr std::u16string_view kFailure = u"Failure";
constexpr std::u16string_view kSkipped = u"Skipped";
constexpr std::u16string_view kStopText = u"&Stop";
// After Stop, a converter has this long to end on SIGTERM before SIGKILL.
constexpr std::chrono::seconds kStopGrace{5};
constexpr std::u16string_view kProbeName = u"testabc_writeable";

// Progress after document k (1-based) of n: 15 + trunc(70 * k / n), with k
// and n as floats and the rest in double; never below the previous value,
// and the last document gives 85, so only the job's end shows 100.
int ProgressAfterDocument(int k, int n);

// Writes and deletes a probe file in `dir`; false when it cannot be written
// or read back.
bool IsDirWritable(std::u16string_view dir);

// Inserts the row "index + 1 | source | outcome | reason" into the results
// list, at `index` or at its end when the list is shorter (the user may have
// emptied it), with the reason also as the row's tooltip. Returns where it landed.
int AddResultRow(Window& dialog, int index, const ResultRow& row);

// The question before a job that would replace text files not written by
// Quillmere into this folder.
std::u16string ReplaceQuestion(size_t count, std::u16string_view targetDirectory);
enum class ReplaceChoice { Replace, SkipThose, Cancel };

// "1:05", "1:02:03": a time left.
std::u16string ClockText(double seconds);

// Where the dialog's converters are and how long they may run: the
// program's own directory normally; tests point it at stand-ins.
void SetConvertSettings(ConvertSettings settings);
ConvertSettings CurrentConvertSettings();

// The converter that runs now (0 when none). Written by the worker alone.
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
};
JobSnapshot TakeJobSnapshot(bool isSingleFile);

// One job at a time, from StartJob until its display has ended.
class ConversionJob {
 public:
  ConversionJob() = default;
  ConversionJob(const ConversionJob&) = delete;
  ConversionJob& operator=(const ConversionJob&) = delete;
  ~ConversionJob();

  // Resets the job state, shows the bar at 0, starts the timer, turns the
  // pressed Convert button (`button`) into Stop, disables the other, and
  // begins the worker.
  void StartJob(Window& dialog, JobSnapshot snapshot, int button = 0);
  // The timer handler: shows the progress; after the worker's end hides the
  // bar, empties the status line, stops the timer and enables the buttons.
  void OnTimer(Window& dialog);
  // Stop: no further document; the one in work is abandoned (its converter
  // ended, no text file left), the rows so far stay.
  void Stop();

  bool IsRunning() const { return running_; }
  bool WorkerFinished() const { return !worker_.joinable() || shared_->finished.load(); }

  // What worker and timer share; it outlives the dialog when the process
  // ends during a job.
  struct Shared {
    std::atomic<int32_t> progress{kProgressStarted};
    std::atomic<bool> finished{true};
    std::atomic<bool> stopRequested{false};
    std::mutex mutex;
    std::u16string summary;  // the status line after the job
    Job* engine = nullptr;  // while the engine runs; under `mutex`
  };

 private:
  bool running_ = false;
  int button_ = 0;                // the Convert button that reads "Stop" meanwhile
  std::u16string buttonText_;     // its own text
  std::chrono::steady_clock::time_point stopTime_;
  bool killed_ = false;
  std::thread worker_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The worker's body, on its own thread.
void ConversionWorker(JobSnapshot snapshot, Window& dialog, std::shared_ptr<UiCaller> caller,
                      ConversionJob::Shared& shared);
