/*
 * Decides from the program's directory and the user's environment where the settings file lives,
 * and makes its folders. LayoutOf tells an installed program from a build tree by how the
 * directory ends. SettingsPathFor then picks the config folder or the program directory, and
 * CreateSettingsFolder makes the folders above the chosen file.
 */
#include "program/workbook/settings_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/core/files.h"

namespace {
// The package's program directory below its prefix; the install rules use
// the same value.
constexpr std::u16string_view kInstalledProgramDirectory = u"/" QM_INSTALL_PROGRAM_DIR;
constexpr std::u16string_view kConfigFolder = u"quillmere";
constexpr std::u16string_view kSettingsName = u"app.dat";
// getpwuid_r's buffer; a password entry longer than this gives no home.
constexpr size_t kMaxPasswordEntryBytes = 16 * 1024;

bool EndsWith(std::u16string_view text, std::u16string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// An unset variable and one set to an empty string both give an empty text.
std::u16string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? PathFromNative(value) : std::u16string();
}
}  // namespace

ProgramLayout LayoutOf(std::u16string_view programDirectory) {
  return EndsWith(programDirectory, kInstalledProgramDirectory) ? ProgramLayout::Installed : ProgramLayout::BuildTree;
}

std::u16string SettingsPathFor(std::u16string_view programDirectory, const SettingsEnvironment& environment) {
  std::u16string folder;
  if (LayoutOf(programDirectory) == ProgramLayout::Installed) {
    // Only an absolute value counts. With XDG_CONFIG_HOME "/h/.cfg" the file is
    // /h/.cfg/quillmere/app.dat; with it relative and HOME "/h", it is
    // /h/.config/quillmere/app.dat.
    if (!environment.xdgConfigHome.empty() && environment.xdgConfigHome[0] == kPathSeparator) {
      folder = environment.xdgConfigHome;
    } else if (!environment.home.empty() && environment.home[0] == kPathSeparator) {
      folder = environment.home + kPathSeparator + u".config";
    }
  }
  if (folder.empty()) return std::u16string(programDirectory) + kPathSeparator + std::u16string(kSettingsName);
  return folder + kPathSeparator + std::u16string(kConfigFolder) + kPathSeparator + std::u16string(kSettingsName);
}

SettingsEnvironment CurrentSettingsEnvironment() {
  SettingsEnvironment environment{FromEnvironment("XDG_CONFIG_HOME"), FromEnvironment("HOME")};
  if (environment.home.empty()) {
    std::vector<char> buffer(kMaxPasswordEntryBytes);
    passwd entry{};
    passwd* found = nullptr;
    // An entry larger than the buffer makes the call fail, and home stays empty.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
      environment.home = PathFromNative(found->pw_dir);
    }
  }
  return environment;
}

bool CreateSettingsFolder(std::u16string_view settingsPath) {
  const std::string path = PathToNative(settingsPath);
  const size_t last = path.rfind('/');
  // A name with no folder, or a file directly under the root, needs nothing made.
  if (last == std::string::npos || last == 0) return true;
  // Each folder from the top down; existing ones are left as they are.
  for (size_t end = path.find('/', 1); end != std::string::npos && end <= last; end = path.find('/', end + 1)) {
    const std::string folder = path.substr(0, end);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}
