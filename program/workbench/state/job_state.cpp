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
