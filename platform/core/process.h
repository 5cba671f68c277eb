// Child processes started from an argument vector: no shell and no quoting,
// so every argument reaches the child exactly as given.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ProcessOptions {
  // Ends the child (and its process group) when it runs longer; none waits forever.
  std::optional<std::chrono::milliseconds> timeLimit;
  // Called on the waiting thread right after a successful start.
  std::function<void(pid_t)> onStarted;
};

struct ProcessResult {
  bool started = false;
  int startError = 0;   // errno of a failed start (ENOENT = 2 for a missing program)
  bool exited = false;  // ended by itself through exit
  int exitStatus = -1;  // its exit status when `exited`
  int signal = 0;       // the signal that ended it, if any
  bool timedOut = false;
  bool Succeeded() const { return started && exited && exitStatus == 0 && !timedOut; }
};

// Starts argv[0] (a path, not searched on PATH) hidden: standard input, output
// and error go to /dev/null. Blocks until the child ends or the limit passes.
ProcessResult RunHiddenProcessArgv(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts a program found on PATH and does not wait for it; a thread of ours
// reaps it when it ends. Returns the errno of a failed start, 0 on success.
int StartDetachedProcess(const std::vector<std::string>& argv);
