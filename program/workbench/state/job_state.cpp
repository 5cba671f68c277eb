#include "program/workbench/state/job_state.h"

#include <cstdlib>

#include "platform/core/files.h"

std::u16string DefaultDirectory() {
  const char* home = std::getenv("HOME");
  return PathFromNative(home && *home ? home : "/");
}

JobState& TheJobState() {
  // Deliberately leaked: a worker may still run while the process exits.
  static JobState* state = new JobState();
  return *state;
}

std::u16string GetProgramDirectory() {
  static std::mutex mutex;
  static std::u16string cache;
  std::lock_guard lock(mutex);
  if (!cache.empty()) return cache;
  const std::u16string exe = GetModuleFileNameW();
  // The last separator at position 1 or later; position 0 is never taken,
  // so a program in the root directory gives an empty directory.
  for (size_t p = exe.size(); p-- > 1;) {
    if (exe[p] == kPathSeparator) {
      cache = exe.substr(0, p);
      break;
    }
  }
  return cache;
}
