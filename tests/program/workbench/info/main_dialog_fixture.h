// The main dialog opened on the in-memory window layer, as at a first start.
#pragma once
#include <gtest/gtest.h>

#include "platform/window/window_headless.h"
#include "program/resources/resources.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/main_dialog.h"
#include "tests/program/workbench/test_support.h"

// Each test starts as a first start would: resources registered, a fresh settings file and job
// state, and the main dialog open in memory. TearDown pumps for up to 60 s until the worker ends,
// so the worker does not outlive the handler.
class MainDialogFixture : public testing::Test {
 protected:
  void SetUp() override {
    RegisterProgramResources();
    SetApplicationName(u"Quillmere");
    UseFreshSettingsFile();
    ResetJobState();
    dialog_ = &windows_.Open(kMainDialogTemplate, handler_);
  }
  void TearDown() override {
    windows_.PumpUntil([&] { return handler_.Job().WorkerFinished(); }, std::chrono::seconds(60));
  }

  HeadlessDialog& d() { return *dialog_; }

  HeadlessWindowSystem windows_;
  CQuillmereDlg handler_;
  HeadlessDialog* dialog_ = nullptr;
};
