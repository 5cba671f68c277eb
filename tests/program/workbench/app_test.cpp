// The whole program on the in-memory window layer, in a child process, since
// it may end that process.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/window/window_headless.h"
#include "program/workbench/app.h"
#include "program/workbench/control_ids.h"
#include "tests/program/workbench/test_support.h"

using namespace std::chrono_literals;

namespace {

// Waits for the child at most `limit`; its wait status, or nullopt if still running.
std::optional<int> WaitFor(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

}  // namespace

TEST(App, ClosingDuringAConversionEndsTheProgramPromptly) {
  FakeConverters fake;  // the hanging converter may run for ten minutes
  TempDir src, dest;
  const fs::path pidFile = dest.path() / ".." / (dest.path().filename().string() + ".pid");
  ::setenv("QM_FAKE_CONVERTER_PID_FILE", pidFile.c_str(), 1);
  UseFreshSettingsFile();
  ResetJobState();
  {
    JobState& s = TheJobState();
    std::lock_guard lock(s.mutex);
    s.srcFile = U16(src.Make("hang.pdf"));
    s.destDir = dest.Path();
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HeadlessWindowSystem windows;
    windows.SetModalScript(kMainDialogTemplate, [&](HeadlessDialog& d) {
      d.Click(kConvertFileButton);
      // Serve the worker until its converter runs, then close the window.
      if (!windows.PumpUntil([&] { return RunningConverter().load() != 0; }, 10s)) ::_exit(4);
      windows.AnswerNextQuestion(true);  // "Quit and stop it?"
      d.Close();
    });
    CQuillmereApp().Run(windows);
    ::_exit(3);  // Run returned with a worker still at work
  }
  const auto status = WaitFor(child, 8s);
  ::unsetenv("QM_FAKE_CONVERTER_PID_FILE");
  if (!status) ::kill(child, SIGKILL);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  // The converter was left to run on.
  int converter = 0;
  for (int i = 0; i < 500 && converter <= 0; ++i) {  // it may not have written it yet
    std::ifstream(pidFile) >> converter;
    if (converter <= 0) std::this_thread::sleep_for(10ms);
  }
  fs::remove(pidFile);
  ASSERT_GT(converter, 0);
  EXPECT_EQ(::kill(converter, 0), 0) << "the running converter was ended";
  ::kill(converter, SIGKILL);
}

// While one window holds the settings file, a second one keeps its own
// choices to itself instead of writing them over the first one's.
TEST(App, ASecondWindowLeavesTheSettingsFileToTheFirst) {
  UseFreshSettingsFile();
  const std::string lockPath = PathToNative(SettingsPath()) + ".lock";
  for (const bool firstIsOpen : {true, false}) {
    SCOPED_TRACE(firstIsOpen);
    ResetJobState();
    SavedSettings first;
    first.srcDir = u"/chosen/in/the/first";
    SaveSettings(first);
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    if (firstIsOpen) ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    HeadlessWindowSystem windows;
    std::u16string status;
    windows.SetModalScript(kMainDialogTemplate, [&](HeadlessDialog& dialog) {
      status = dialog.GetControlText(kStatusText);
      dialog.TypeText(kSourceDirEdit, u"/chosen/in/the/second");
      dialog.Close();
    });
    CQuillmereApp().Run(windows);
    ::close(held);
    const auto saved = LoadSettingsFrom(SettingsPath(), SavedSettings{});
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->srcDir, firstIsOpen ? u"/chosen/in/the/first" : u"/chosen/in/the/second");
    EXPECT_EQ(status.empty(), !firstIsOpen) << Utf16ToUtf8(status);
  }
}
