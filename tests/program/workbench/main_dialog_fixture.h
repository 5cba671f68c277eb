// The main dialog opened on the in-memory window layer, as at a first start.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "platform/window/window_headless.h"
#include "program/resources/resources.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/main_dialog.h"
#include "tests/program/workbench/test_support.h"

class MainDialogFixture : public testing::Test {
 protected:
  void SetUp() override {
    RegisterProgramResources();
    SetApplicationName(u"Quillmere");
    UseFreshSettingsFile();
    ResetJobState();
    // The dialog's worker lives with the programs, not beside the tests.
    SetConvertSettings({QM_BIN_DIR});
    UseDesktop(DesktopOpeners::Both);
    dialog_ = &windows_.Open(kMainDialogTemplate, handler_);
  }
  void TearDown() override {
    windows_.PumpUntil([&] { return handler_.Job().WorkerFinished(); }, std::chrono::seconds(60));
  }

  HeadlessDialog& d() { return *dialog_; }

  // The desktop the dialog asks (xdg-mime) for the programs that open text
  // files and folders: its own folders, with stand-in programs or none.
  enum class DesktopOpeners { None, Both };
  void UseDesktop(DesktopOpeners openers) {
    desktop_ = std::make_unique<TempDir>("desktop");
    for (const char* name : {"config", "data", "system-data", "system-config"})
      std::filesystem::create_directories(desktop_->path() / name);
    if (openers == DesktopOpeners::Both) {
      for (const char* app : {"files", "editor"})
        desktop_->Make(std::string("data/applications/") + app + ".desktop",
                       "[Desktop Entry]\nType=Application\nName=" + std::string(app) + "\nExec=true %U\n");
      desktop_->Make("config/mimeapps.list",
                     "[Default Applications]\ninode/directory=files.desktop\ntext/plain=editor.desktop\n");
    }
    ::setenv("XDG_CONFIG_HOME", desktop_->Native("config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", desktop_->Native("data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", desktop_->Native("system-data").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", desktop_->Native("system-config").c_str(), 1);
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
      ::unsetenv(name);
  }

  void SetPaths(const fs::path& src, const fs::path& dest, bool file) {
    JobState& s = TheJobState();
    std::lock_guard lock(s.mutex);
    (file ? s.srcFile : s.srcDir) = U16(src);
    s.destDir = U16(dest);
  }

  // Serves the worker until it ends, then lets the next tick end the display.
  void FinishJob() { FinishJobOf(handler_, d()); }
  void FinishJobOf(CQuillmereDlg& handler, HeadlessDialog& dialog) {
    ASSERT_TRUE(windows_.PumpUntil([&] { return handler.Job().WorkerFinished(); }, std::chrono::seconds(60)));
    dialog.AdvanceTimers(std::chrono::milliseconds(kProgressTimerPeriodMs));
    ASSERT_FALSE(handler.Job().IsRunning());
  }

  std::unique_ptr<TempDir> desktop_;
  HeadlessWindowSystem windows_;
  CQuillmereDlg handler_;
  HeadlessDialog* dialog_ = nullptr;
};
