/*
 * Finds the default documents and target directories from the XDG user-dirs file and HOME. It also
 * holds the process's one JobState and copies it to and from saved settings, taking the state's
 * mutex for each copy.
 */
#include "program/workbench/state/job_state.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/core/files.h"

namespace {
std::string Home() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME counts as the root directory.
  return home && *home ? home : "/";
}

// XDG_DOCUMENTS_DIR of user-dirs.dirs: "$HOME/Documents" or an absolute path.
std::optional<std::string> XdgDocuments() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string file = (config && *config ? std::string(config) : Home() + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    // Only the first XDG_DOCUMENTS_DIR line is used. Example: XDG_DOCUMENTS_DIR="$HOME/Docs" with
    // HOME set to /home/u gives /home/u/Docs, while a relative value gives nothing.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (const size_t quote = value.rfind('"'); quote != std::string::npos) value.erase(quote);
    if (value.rfind("$HOME", 0) == 0) value = Home() + value.substr(5);
    if (value.empty() || value[0] != '/') return std::nullopt;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
  }
  return std::nullopt;
}
}  // namespace

std::u16string DefaultDirectory() {
  if (auto documents = XdgDocuments(); documents && IsDirectory(PathFromNative(*documents)))
    return PathFromNative(*documents);
  // With HOME at the root, this gives "/Documents" rather than "//Documents".
  const std::string documents = Home() + (Home() == "/" ? "Documents" : "/Documents");
  if (IsDirectory(PathFromNative(documents))) return PathFromNative(documents);
  return PathFromNative(Home());
}

std::u16string DefaultTargetDirectory() { return DefaultDirectory() + u'/' + std::u16string(kDefaultTargetName); }

JobState& TheJobState() {
  // Deliberately leaked: a worker may still run while the process exits.
  static JobState* state = new JobState();
  return *state;
}

SavedSettings SettingsOf(const JobState& state, const WindowLayout& layout) {
  std::lock_guard lock(state.mutex);
  return {state.srcFile, state.srcDir, state.destDir, state.isSubDir, state.typeFilter, layout, state.format};
}

// Only the six saved fields are replaced; the layout held in settings is not part of the job
// state.
void ApplySettings(JobState& state, const SavedSettings& settings) {
  std::lock_guard lock(state.mutex);
  state.srcFile = settings.srcFile;
  state.srcDir = settings.srcDir;
  state.destDir = settings.destDir;
  state.isSubDir = settings.isSubDir;
  state.typeFilter = settings.typeFilter;
  state.format = settings.format;
}
