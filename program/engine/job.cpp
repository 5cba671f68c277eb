/*
 * Runs a request's documents on one or more threads that share an atomic counter. Each thread
 * takes the next index. When the request asks for it, the thread skips a document whose target is
 * not older than its source, or fails one whose directories cannot be made. Otherwise it converts
 * the document in the thread's own worker or through ConvertOne. Each thread publishes its
 * converter's process id in its own slot so that Stop can signal it, and calls for started and
 * finished documents go to the observer under one mutex.
 */
#include "program/engine/job.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <thread>

#include "program/engine/paths.h"
#include "program/engine/worker_process.h"

namespace {

std::optional<timespec> ModifiedTime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

// True when a is the same as b or later: seconds decide, and nanoseconds only break a tie.
bool NotOlder(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

// mkdir -p for the directory part of a target.
bool MakeDirectories(std::string_view directory) {
  const std::string native(directory);
  // Creates every prefix that ends before a slash, then the whole path: "a/b" makes "a" and then
  // "a/b". Starting p at 1 keeps a leading separator from giving an empty prefix. An empty
  // directory fails at the final stat.
  for (size_t p = 1; p <= native.size(); ++p) {
    if (p != native.size() && native[p] != '/') continue;
    const std::string prefix = native.substr(0, p);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // A file in the way only gives EEXIST above; this check turns that case into failure.
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void Job::Run(const JobRequest& request, JobObserver& observer) {
  // One slot per thread is made before any thread starts, so Work can index running_ by its slot
  // number.
  const int workers = std::clamp(request.workers, 1, kMaxWorkers);
  {
    std::lock_guard lock(slotsMutex_);
    running_.clear();
    for (int i = 0; i < workers; ++i) running_.push_back(std::make_unique<std::atomic<pid_t>>(0));
  }
  next_ = 0;
  // A single worker runs on the caller's thread, and no thread is started.
  if (workers == 1) {
    Work(request, observer, 0);
    return;
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < workers; ++i)
    threads.emplace_back([this, &request, &observer, i] { Work(request, observer, size_t(i)); });
  for (auto& t : threads) t.join();
}

void Job::Stop(int signal) {
  // Set before the slots are read, so no thread takes a further document once the signals go out.
  stopped_ = true;
  std::lock_guard lock(slotsMutex_);
  for (const auto& slot : running_) {
    // The converter runs in a process group of its own.
    if (const pid_t pid = slot->load(); pid > 0) {
      ::kill(-pid, signal);
      ::kill(pid, signal);
    }
  }
}

void Job::Work(const JobRequest& request, JobObserver& observer, size_t slot) {
  // Each thread of the job has its own worker, started with its first document.
  std::optional<WorkerProcess> worker;
  if (request.convert.isolation == Isolation::Worker) worker.emplace(request.convert);
  std::atomic<pid_t>* running;
  {
    std::lock_guard lock(slotsMutex_);
    running = running_[slot].get();
  }
  for (;;) {
    if (stopped_) return;
    // fetch_add hands each index to exactly one thread; a thread whose index is past the end
    // stops.
    const size_t index = next_.fetch_add(1);
    if (index >= request.items.size()) return;
    const JobItem& item = request.items[index];
    {
      std::lock_guard lock(observerMutex_);
      observer.OnDocumentStarted(index, item);
    }
    DocumentResult result;
    bool done = false;
    if (request.skipExisting) {
      const auto target = ModifiedTime(item.target);
      const auto source = ModifiedTime(item.source);
      if (target && source && NotOlder(*target, *source)) {
        result.outcome = {Status::Skipped, Reason::TargetNewer};
        done = true;
      }
    }
    if (!done && request.createTargetDirectories && !MakeDirectories(DirectoryPart(item.target))) {
      result.outcome = {Status::Failed, Reason::TargetNotWritable};
      done = true;
    }
    if (!done) {
      // Storing the pid in the thread's slot is what lets Stop reach this converter; the store of
      // 0 at its end clears the slot.
      const auto onRunning = [running, &observer](pid_t pid) {
        running->store(pid);
        observer.OnConverterRunning(pid);
      };
      result = worker ? ConvertInWorker(*worker, item.source, item.target, onRunning, &stopped_)
                      : ConvertOne(item.source, item.target, request.convert, onRunning, &stopped_);
      // A converter ended by Stop was cut off, not judged; a late stop finds it gone already.
      if (stopped_ && !result.Produced()) return;
    }
    {
      std::lock_guard lock(observerMutex_);
      observer.OnDocumentFinished(index, item, result);
    }
    // The pause follows skipped and failed documents too, since it comes after every reported
    // document.
    if (request.pauseAfterDocument.count() > 0) std::this_thread::sleep_for(request.pauseAfterDocument);
  }
}
