// One quillmere-worker process, as the engine sees it: started on demand,
// handed one document at a time over its socket pair, and replaced when it
// dies, hits a bound or has served its share. Every bound is enforced here,
// not trusted to the worker: the wall time (SIGKILL), the address space
// (RLIMIT_AS, set on the worker from outside) and the text bound.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ipc/channel.h"
#include "program/engine/convert.h"

// A worker is replaced after this many documents, so a slow leak in a
// filter stays bounded.
constexpr uint32_t kMaxDocumentsPerWorker = 1000;
// How long a worker may take from its start to its first word.
constexpr std::chrono::seconds kWorkerStartTime{30};
// The program's file name, beside the converters.
constexpr std::string_view kWorkerProgramName = "quillmere-worker";

// The sentence said once per process when a worker runs without a sandbox
// layer, e.g. "the workers run without Landlock: the kernel does not offer it".
std::string MissingLayersNotice(uint32_t missingLayers);

class WorkerProcess {
 public:
  explicit WorkerProcess(const ConvertSettings& settings) : settings_(settings) {}
  ~WorkerProcess() { Retire(); }
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Converts `source` (opened here, read-only) into `target` (written here
  // through the one writer). `onRunning` is told the worker's process id
  // while it holds this document and 0 after; a worker killed through it
  // (a stopped job) gives its document a crash the caller can pass over.
  DocumentResult Convert(DocType type, const std::string& source, const std::string& target,
                         const std::function<void(pid_t)>& onRunning = {},
                         const std::atomic<bool>* stopped = nullptr);

  // Ends the worker (closing its channel; SIGKILL when it does not go).
  void Retire();
  pid_t Pid() const { return pid_; }

 private:
  bool Start(std::string& why);
  // Kills and reaps the worker; fills `signal`/`exitCode` with how it ended.
  void Reap(bool kill, int& signal, int& exitCode);

  ConvertSettings settings_;
  Channel channel_;
  pid_t pid_ = 0;
  uint32_t served_ = 0;
};

// ConvertOne's counterpart for workers: an unsupported type fails here;
// every other document goes to `worker`.
DocumentResult ConvertInWorker(WorkerProcess& worker, const std::string& source, const std::string& target,
                               const std::function<void(pid_t)>& onRunning = {},
                               const std::atomic<bool>* stopped = nullptr);
