// The main dialog opened on the in-memory window layer, as at a first start.
#pragma once
#include <gtest/gtest.h>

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
    dialog_ = &windows_.Open(kMainDialogTemplate, handler_);
  }
  void TearDown() override {
    windows_.PumpUntil([&] { return handler_.Job().WorkerFinished(); }, std::chrono::seconds(60));
  }

  HeadlessDialog& d() { return *dialog_; }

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

  HeadlessWindowSystem windows_;
  CQuillmereDlg handler_;
  HeadlessDialog* dialog_ = nullptr;
};
