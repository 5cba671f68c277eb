/*
 * Drives the headless window system, which plays a dialog without a screen: Open builds a dialog
 * from a registered template and calls its handler, while the HeadlessDialog driver simulates
 * clicks, keys and closing, advances timers by hand, and keeps list-view rows in memory. Calls
 * from worker threads are queued and run only when the test pumps them, and ending the dialog
 * releases any that wait. Modal runs, file and folder pickers, message boxes and shell opens
 * follow answers set up in advance and are recorded for checking. FitOnScreens, a pure function,
 * places a saved window rectangle onto known screens.
 */
#include "platform/window/window_headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Controls 10 to 14: 12 is disabled, and 13 is a static marked notify so that clicks on it are
// reported like a button's.
const char kTestDialog[] =
    "dialog 9100 \"Test\" 100 100\n"
    "control button 10 \"Go\" 0 0 10 10\n"
    "control checkbox 11 \"Box\" 0 0 10 10\n"
    "control button 12 \"Off\" 0 0 10 10 disabled\n"
    "control static 13 \"link\" 0 0 10 10 notify\n"
    "control listview 14 \"\" 0 0 10 10\n";

// Logs each event as text, and passes commands and system commands on to the base handler so its
// default handling, which ends the dialog, still happens.
struct Recorder : DialogHandler {
  std::vector<std::string> events;
  void OnInitDialog(Window&) override { events.push_back("init"); }
  void OnCommand(Window& w, int id, int code) override {
    events.push_back("command " + std::to_string(id) + " " + std::to_string(code));
    DialogHandler::OnCommand(w, id, code);
  }
  void OnSysCommand(Window& w, int command) override {
    events.push_back("sys " + std::to_string(command));
    DialogHandler::OnSysCommand(w, command);
  }
  void OnTimer(Window&, int id) override { events.push_back("timer " + std::to_string(id)); }
};

class HeadlessTest : public testing::Test {
 protected:
  // Runs once for the whole suite, so every test here can open template 9100; the window system
  // and recorder are fresh for each test.
  static void SetUpTestSuite() {
    static const EmbeddedResource kResources[] = {{ResourceKind::DialogTemplate, 9100, kTestDialog}};
    RegisterResources(kResources, 1);
  }
  HeadlessWindowSystem windows;
  Recorder handler;
};

}  // namespace

TEST_F(HeadlessTest, DriverClicksReachTheHandlerAsTheUserWould) {
  HeadlessDialog& d = windows.Open(9100, handler);
  // Clicks on the button, the check box and the notifying static are reported with code 0; the
  // disabled button and the unknown id 99 report nothing, and the click on 11 also ticks the box.
  d.Click(10);
  d.Click(11);
  d.Click(12);  // disabled: nothing
  d.Click(13);
  d.Click(99);  // no such control
  EXPECT_TRUE(d.IsChecked(11));
  // Enter is reported as command 1, which the base handler takes as OK and ends the dialog with
  // kIdOk.
  d.PressEnter();
  EXPECT_EQ(handler.events,
            (std::vector<std::string>{"init", "command 10 0", "command 11 0", "command 13 0", "command 1 0"}));
  EXPECT_TRUE(d.HasEnded());
  EXPECT_EQ(d.Result(), kIdOk);
  d.Click(10);  // an ended dialog takes no input
  EXPECT_EQ(handler.events.size(), 5u);
}

TEST_F(HeadlessTest, CloseIsTheSystemCloseCommand) {
  HeadlessDialog& d = windows.Open(9100, handler);
  // Closing comes to the handler as the system close command, and the base handler ends the dialog
  // with kIdCancel.
  d.Close();
  EXPECT_EQ(handler.events.back(), "sys " + std::to_string(kSysCommandClose));
  EXPECT_EQ(d.Result(), kIdCancel);
}

// Timer 1 fires every 100 ms and timer 2 every 250 ms on virtual time that moves only through
// AdvanceTimers.
TEST_F(HeadlessTest, TimersTickInTimeOrderUntilStopped) {
  HeadlessDialog& d = windows.Open(9100, handler);
  d.StartTimer(1, 100);
  d.StartTimer(2, 250);
  // At 99 ms neither timer is due, so only the init event is logged.
  d.AdvanceTimers(99ms);
  EXPECT_EQ(handler.events.size(), 1u);
  // Up to 550 ms timer 1 fires at 100, 200, 300, 400 and 500 and timer 2 at 250 and 500; at the
  // 500 ms tie timer 1 comes first.
  d.AdvanceTimers(451ms);  // now at 550 ms
  EXPECT_EQ(handler.events, (std::vector<std::string>{"init", "timer 1", "timer 1", "timer 2", "timer 1", "timer 1",
                                                      "timer 1", "timer 2"}));
  d.StopTimer(1);
  d.StopTimer(1);  // stopping a stopped timer does nothing
  handler.events.clear();
  // With timer 1 stopped, the run to 1050 ms gives timer 2 at 750 and 1000 only.
  d.AdvanceTimers(500ms);
  EXPECT_EQ(handler.events, (std::vector<std::string>{"timer 2", "timer 2"}));
}

// Rows trace: "r0" goes to 0, "first" is then put before it at 0, and "last" asked for at 7 is
// appended at 2, so the list reads first, r0, last.
TEST_F(HeadlessTest, ListRowsAndColumns) {
  HeadlessDialog& d = windows.Open(9100, handler);
  d.AddListColumn(14, 0, u"A", 10);
  d.AddListColumn(14, 1, u"B", 20);
  EXPECT_EQ(d.InsertRow(14, 0, u"r0"), 0);
  EXPECT_EQ(d.InsertRow(14, 0, u"first"), 0);
  EXPECT_EQ(d.InsertRow(14, 7, u"last"), 2);  // past the end: appended, and says where
  EXPECT_EQ(d.InsertRow(99, 0, u"no such list"), -1);
  d.SetRowToolTip(14, 2, u"tip of last");
  // Row 1 is "r0", so its second column becomes "r0b"; row 9 does not exist and the call does
  // nothing.
  d.SetItemText(14, 1, 1, u"r0b");
  d.SetItemText(14, 9, 1, u"ignored");
  EXPECT_EQ(d.RowCount(14), 3);
  EXPECT_EQ(d.ItemText(14, 0, 0), u"first");
  EXPECT_EQ(d.ItemText(14, 1, 1), u"r0b");
  EXPECT_EQ(d.ItemText(14, 2, 0), u"last");
  // Reading a row past the end gives empty text rather than failing.
  EXPECT_EQ(d.ItemText(14, 5, 0), u"");
  EXPECT_EQ(d.RowToolTip(14, 2), u"tip of last");
  d.InsertRow(14, 0, u"new first");  // the tip moves with its row
  EXPECT_EQ(d.RowToolTip(14, 3), u"tip of last");
  EXPECT_EQ(d.RowToolTip(14, 0), u"");
  d.DeleteAllRows(14);
  EXPECT_EQ(d.RowCount(14), 0);
  // Deleting all rows keeps the columns.
  EXPECT_EQ(d.Control(14)->columns.size(), 2u);
}

// Each CallAndWait blocks the worker until the test thread pumps; the calls insert "a", "b" and
// "c" at rows 0, 1 and 2.
TEST_F(HeadlessTest, WorkerCallsRunInOrderOnlyWhenPumped) {
  HeadlessDialog& d = windows.Open(9100, handler);
  auto caller = d.Caller();
  std::atomic<int> returned{0};
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      caller->CallAndWait([&d, i] { d.InsertRow(14, i, std::u16string(1, char16_t(u'a' + i))); });
      returned = i + 1;
    }
  });
  // Waits until the worker's first call is queued, so the checks below see a call pending and not
  // yet run.
  ASSERT_TRUE(windows.WaitForWorkerCall(10s));
  EXPECT_EQ(d.RowCount(14), 0) << "nothing runs before the pump";
  EXPECT_EQ(returned.load(), 0);
  // Pumping runs the queued calls in order, and each one lets the worker go on to queue the next,
  // until all three have returned.
  ASSERT_TRUE(windows.PumpUntil([&] { return returned == 3; }, 10s));
  worker.join();
  EXPECT_EQ(d.ItemText(14, 0, 0), u"a");
  EXPECT_EQ(d.ItemText(14, 2, 0), u"c");
  // From the user-interface thread a call runs at once.
  EXPECT_TRUE(caller->CallAndWait([&d] { d.DeleteAllRows(14); }));
  EXPECT_EQ(d.RowCount(14), 0);
}

// A worker waiting on a call is let go when the dialog ends: CallAndWait returns false and the
// queued function never runs.
TEST_F(HeadlessTest, EndingTheDialogReleasesAWaitingWorker) {
  HeadlessDialog& d = windows.Open(9100, handler);
  auto caller = d.Caller();
  std::atomic<int> result{-1};
  std::thread worker([&] { result = caller->CallAndWait([&d] { d.InsertRow(14, 0, u"x"); }) ? 1 : 0; });
  ASSERT_TRUE(windows.WaitForWorkerCall(10s));
  d.PressEscape();
  worker.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(d.RowCount(14), 0);
  // After the end, a new call is refused at once, without running.
  EXPECT_FALSE(caller->CallAndWait([] { FAIL() << "ran after the end"; }));
}

TEST_F(HeadlessTest, ModalRunsPickersAndMessagesFollowTheScript) {
  HeadlessDialog& d = windows.Open(9100, handler);
  Recorder child;
  // With no script set for the template, a modal run ends cancelled.
  EXPECT_EQ(d.RunModalDialog(9100, child), kIdCancel);  // no script: cancelled
  // The script plays the modal dialog: a click on button 10, then Enter, which gives OK.
  windows.SetModalScript(9100, [](HeadlessDialog& modal) { modal.Click(10); modal.PressEnter(); });
  EXPECT_EQ(d.RunModalDialog(9100, child), kIdOk);
  EXPECT_EQ(d.RunModalDialog(4242, child), -1);  // no such template
  // Every modal run is recorded, the one with the unknown template included.
  EXPECT_EQ(windows.ModalRuns(), (std::vector<int>{9100, 9100, 4242}));

  // Answers are queued, one per picker of each kind: the file answer is taken by the open dialog,
  // so the save dialog finds none and gets no path.
  windows.AnswerNextFileDialog(u"/a/b.doc");
  windows.AnswerNextFolderPicker(std::nullopt);
  windows.AnswerNextFolderPicker(u"/c");
  FileDialogRequest open;
  open.title = u"Open";
  open.filter = u"Docs|*.doc";
  EXPECT_EQ(d.FileOpenDialog(open), u"/a/b.doc");
  EXPECT_EQ(d.FileSaveDialog({}), std::nullopt);
  EXPECT_EQ(d.BrowseForFolder({u"Pick", {}}), std::nullopt);
  EXPECT_EQ(d.BrowseForFolder({u"Pick", {}}), u"/c");
  // The third folder request finds the queue empty and gets no folder, just as the queued
  // std::nullopt gave none.
  EXPECT_EQ(d.BrowseForFolder({u"Pick", {}}), std::nullopt);
  ASSERT_EQ(windows.FileRequests().size(), 2u);
  EXPECT_EQ(windows.FileRequests()[0].request.filter, u"Docs|*.doc");
  EXPECT_TRUE(windows.FileRequests()[1].save);
  // Requests are recorded whether or not an answer was queued: two file and three folder requests.
  EXPECT_EQ(windows.FolderRequests().size(), 3u);

  // The message box takes its caption from the application name.
  SetApplicationName(u"App");
  d.MessageBox(u"hello");
  d.ShellOpen(u"open", u"mailto:x@y");
  ASSERT_EQ(windows.Messages().size(), 1u);
  EXPECT_EQ(windows.Messages()[0].caption, u"App");
  EXPECT_EQ(windows.Messages()[0].text, u"hello");
  ASSERT_EQ(windows.ShellOpens().size(), 1u);
  EXPECT_EQ(windows.ShellOpens()[0].address, u"mailto:x@y");
}

// A saved window place comes back on a screen that exists, whole, and no
// smaller than the dialog: screens change between runs, files get edited.
TEST(FitOnScreens, KeepsTheWindowWhollyOnAScreen) {
  const WindowRect laptop{0, 0, 1366, 736};
  const WindowRect right{1366, 0, 1920, 1050};
  const struct {
    const char* what;
    WindowRect wanted;
    std::vector<WindowRect> screens;
    WindowRect fitted;
  } cases[] = {
      {"fits: unchanged", {100, 50, 800, 600}, {laptop}, {100, 50, 800, 600}},
      {"off the right edge", {1200, 50, 800, 600}, {laptop}, {566, 50, 800, 600}},
      {"above and left of the screen", {-500, -300, 800, 600}, {laptop}, {0, 0, 800, 600}},
      {"far away: onto the first screen", {90000, 90000, 800, 600}, {laptop, right}, {566, 136, 800, 600}},
      {"on the second screen", {2000, 100, 800, 600}, {laptop, right}, {2000, 100, 800, 600}},
      {"mostly on the second screen", {1300, 100, 800, 600}, {laptop, right}, {1366, 100, 800, 600}},
      {"larger than the screen", {10, 10, 5000, 4000}, {laptop}, {0, 0, 1366, 736}},
      {"smaller than the dialog", {10, 10, 20, 0}, {laptop}, {10, 10, 765, 480}},
      {"the dialog wider than the screen", {10, 10, 900, 700}, {{0, 0, 640, 480}}, {0, 0, 765, 480}},
      {"extreme numbers", {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX}, {laptop}, {0, 0, 1366, 736}},
      {"no screen known: only the minimum", {-5, -5, 20, 600}, {}, {-5, -5, 765, 600}},
  };
  for (const auto& c : cases) {
    // The minimum size is 765 by 480. Traces: off the right edge, x becomes 1366 - 800 = 566; far
    // away, onto the first screen's bottom-right corner at 566, 736 - 600 = 136; a window mostly
    // on the second screen moves to that screen's left edge 1366; width 20 and height 0 grow to
    // 765 and 480; the minimum width wins over a 640-wide screen; with no screens only the minimum
    // is applied and the position stays.
    const WindowRect got = FitOnScreens(c.wanted, c.screens, 765, 480);
    EXPECT_EQ(got, c.fitted) << c.what << ": " << got.x << "," << got.y << " " << got.width << "x" << got.height;
  }
}
