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

SavedSettings SettingsOf(const JobState& state) {
  std::lock_guard lock(state.mutex);
  return {state.srcFile, state.srcDir, state.destDir, state.isSubDir, state.typeFilter};
}

void ApplySettings(JobState& state, const SavedSettings& settings) {
  std::lock_guard lock(state.mutex);
  state.srcFile = settings.srcFile;
  state.srcDir = settings.srcDir;
  state.destDir = settings.destDir;
  state.isSubDir = settings.isSubDir;
  state.typeFilter = settings.typeFilter;
}
