// The job without a window: a list of documents with their targets, named
// before any conversion, converted by N workers; each outcome goes to an
// observer as its document finishes. Nothing is kept per finished document.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "program/engine/collect.h"
#include "program/engine/convert.h"

// More workers than this gain nothing on any machine we expect.
constexpr int kMaxWorkers = 256;

// Native paths, as the command line or the walk gave them.
struct JobItem {
  std::string source;
  std::string target;
};

// What a job works from: a plain value, taken once.
struct JobRequest {
  std::vector<JobItem> items;
  int workers = 1;
  ConvertSettings convert;
  // A document whose target exists and is not older than it is skipped.
  bool skipExisting = false;
  // Creates a target's missing directories first (mirrored trees).
  bool createTargetDirectories = false;
  // Each worker waits this long after each document.
  std::chrono::milliseconds pauseAfterDocument{0};
};

// Told about each document; the calls of one job never overlap.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  virtual void OnDocumentStarted(size_t index, const JobItem& item) {}
  virtual void OnDocumentFinished(size_t index, const JobItem& item, const DocumentResult& result) = 0;
  // A converter process started (its id) or ended (0); on the worker's
  // thread, and may overlap the other calls.
  virtual void OnConverterRunning(pid_t pid) {}
};

class Job {
 public:
  // Runs the request on `workers` threads (the caller's thread waits) and
  // returns when every document is done or the job was stopped.
  void Run(const JobRequest& request, JobObserver& observer);
  // From any thread but a signal handler: takes no further document and
  // sends `signal` to the converters that run now. Documents cut off this
  // way are not reported.
  void Stop(int signal);
  bool Stopped() const { return stopped_.load(); }

 private:
  void Work(const JobRequest& request, JobObserver& observer, size_t slot);

  std::atomic<bool> stopped_{false};
  std::atomic<size_t> next_{0};
  std::mutex observerMutex_;
  std::mutex slotsMutex_;
  std::vector<std::unique_ptr<std::atomic<pid_t>>> running_;
};
