#include "program/workbench/app.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/core/files.h"
#include "program/workbook/settings_location.h"
#include "program/workbook/workbook.h"

#include "platform/window/window.h"
#include "program/resources/resources.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/main_dialog.h"

namespace {
// Held while a dialog runs: the first window of a user keeps app.dat, so two
// windows never write their settings over each other. Released when the
// process ends, however it ends.
class SettingsLock {
 public:
  explicit SettingsLock(const std::u16string& settingsPath) {
    CreateSettingsFolder(settingsPath);
    const std::string path = PathToNative(settingsPath) + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    held_ = fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) == 0;  // no lock file: nothing to share
  }
  ~SettingsLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};
}  // namespace

int CQuillmereApp::Run(WindowSystem& windows) {
  RegisterProgramResources();
  SetApplicationName(u"Quillmere");
  CQuillmereDlg dialog;
  SettingsLock lock(SettingsPath());
  dialog.SetSettingsWritable(lock.Held());
  windows.RunModalDialog(kMainDialogTemplate, dialog);
  if (!dialog.Job().WorkerFinished()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
