// The main dialog and its job, driven through the in-memory window layer.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "platform/window/window_headless.h"
#include "program/resources/resources.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/job.h"
#include "program/workbench/main_dialog.h"
#include "program/engine/paths.h"
#include "tests/program/workbench/main_dialog_fixture.h"
#include "tests/program/workbench/test_support.h"

using namespace std::chrono_literals;
using Rows = std::vector<std::vector<std::u16string>>;

namespace {

constexpr int kNineBoxes[] = {kSubDirCheck, kDocCheck,  kDocxCheck, kHtmCheck, kHtmlCheck,
                              kOdtCheck,    kPdfCheck,  kPptxCheck, kRtfCheck};

class MainDialogTest : public MainDialogFixture {
 protected:
  std::map<std::u16string, std::u16string> OutcomeBySource() {
    std::map<std::u16string, std::u16string> outcomes;
    for (const auto& row : d().Rows(kResultsList)) outcomes[row.at(1)] = row.at(2);
    return outcomes;
  }
};

}  // namespace

TEST_F(MainDialogTest, FirstStartShowsTheDefaults) {
  EXPECT_EQ(d().GetControlText(kSourceFileEdit), u"");
  EXPECT_EQ(d().GetControlText(kSourceDirEdit), DefaultDirectory());
  EXPECT_EQ(d().GetControlText(kTargetDirEdit), DefaultDirectory());
  for (int id : {kSourceFileEdit, kSourceDirEdit, kTargetDirEdit}) EXPECT_FALSE(d().IsEnabled(id)) << id;
  for (int id : kNineBoxes) EXPECT_TRUE(d().IsChecked(id)) << id;
  EXPECT_TRUE(d().IsChecked(kUtf8Check));
  EXPECT_FALSE(d().IsEnabled(kUtf8Check));
  EXPECT_FALSE(d().IsVisible(kProgressBar));
  const HeadlessControl* list = d().Control(kResultsList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->columns, (std::vector<std::u16string>{u"ID", u"Source File", u"Target File"}));
  EXPECT_EQ(list->columnWidths, (std::vector<int>{80, 272, 272}));
  EXPECT_TRUE(list->fullRowSelection);
  EXPECT_EQ(d().SystemMenuItems(),
            (std::vector<std::pair<int, std::u16string>>{{0, u""}, {kAboutSysCommand, u"&About Quillmere..."}}));
  EXPECT_EQ(d().IconId(), kAppIcon);
}

TEST_F(MainDialogTest, EachCheckBoxHoldsItsFlag) {
  auto flag = [](int id) {
    JobState& s = TheJobState();
    std::lock_guard lock(s.mutex);
    const TypeFilter& t = s.typeFilter;
    switch (id) {
      case kSubDirCheck: return s.isSubDir;
      case kDocCheck: return t.isDoc;
      case kDocxCheck: return t.isDocx;
      case kHtmCheck: return t.isHtm;
      case kHtmlCheck: return t.isHtml;
      case kOdtCheck: return t.isOdt;
      case kPdfCheck: return t.isPdf;
      case kPptxCheck: return t.isPptx;
      case kRtfCheck: return t.isRtf;
    }
    return true;
  };
  for (int id : kNineBoxes) {
    d().Click(id);
    EXPECT_FALSE(flag(id)) << id;
    for (int other : kNineBoxes) {
      if (other != id) {
        EXPECT_TRUE(flag(other)) << id << " changed " << other;
      }
    }
    d().Click(id);
    EXPECT_TRUE(flag(id)) << id;
  }
}

TEST_F(MainDialogTest, ConvertRefusesIncompletePathsWithItsMessage) {
  TempDir dir;
  const fs::path missing = dir.path() / "missing";
  const fs::path aFile = dir.Make("plain-file");
  const struct {
    int button;
    std::string src, dest;
    std::u16string message;
  } cases[] = {
      {kConvertFileButton, "", dir.path(), u"Source File should not be empty. Select a file to convert."},
      {kConvertFileButton, "x.doc", "", u"Target Directory should not be empty. Select a directory to convert."},
      {kConvertFileButton, "x.doc", missing,
       u"Target Directory is readonly or not exists. Select a directory to save convert files."},
      {kConvertDirButton, "", dir.path(), u"Source Directory should not be empty. Select a Directory to convert."},
      {kConvertDirButton, "src", "",
       u"Target Directory should not be empty. Select a directory to save convert files."},
      {kConvertDirButton, "src", missing,
       u"Target Directory is readonly or not exists. Select a directory to save convert files."},
      {kConvertDirButton, "src", aFile,
       u"Target Directory is readonly or not exists. Select a directory to save convert files."},
  };
  d().InsertRow(kResultsList, 0, u"1");  // rows of an earlier job stay
  for (const auto& c : cases) {
    {
      JobState& s = TheJobState();
      std::lock_guard lock(s.mutex);
      s.srcFile = s.srcDir = Utf8ToUtf16(c.src);
      s.destDir = Utf8ToUtf16(c.dest);
    }
    windows_.ClearMessages();
    d().Click(c.button);
    ASSERT_EQ(windows_.Messages().size(), 1u) << U8(c.message);
    EXPECT_EQ(windows_.Messages()[0].text, c.message);
    EXPECT_EQ(windows_.Messages()[0].caption, u"Quillmere");
    EXPECT_FALSE(handler_.Job().IsRunning());
    EXPECT_FALSE(d().IsTimerRunning(kProgressTimer));
    EXPECT_FALSE(d().IsVisible(kProgressBar));
    EXPECT_EQ(d().RowCount(kResultsList), 1);
  }
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(MainDialogTest, ProbeFileIsRemovedAfterTheCheck) {
  TempDir dest;
  EXPECT_TRUE(IsDirWritable(dest.Path()));
  EXPECT_TRUE(fs::is_empty(dest.path()));
  EXPECT_FALSE(IsDirWritable(U16(dest.path() / "missing")));
}

TEST_F(MainDialogTest, ProgressSeenByTimerTicksOfAOneDocumentJob) {
  FakeConverters fake;
  TempDir src, dest;
  SetPaths(src.Make("one.docx"), dest.path(), true);
  std::vector<int> seen;
  d().Click(kConvertFileButton);
  EXPECT_TRUE(d().IsVisible(kProgressBar));
  EXPECT_FALSE(d().IsEnabled(kConvertFileButton));
  EXPECT_FALSE(d().IsEnabled(kConvertDirButton));
  seen.push_back(d().ProgressPosition(kProgressBar));
  // The worker waits at each of its calls; a tick there shows where it is.
  for (int call = 0; call < 3; ++call) {
    ASSERT_TRUE(windows_.WaitForWorkerCall(30s));
    d().AdvanceTimers(333ms);
    seen.push_back(d().ProgressPosition(kProgressBar));
    ASSERT_TRUE(windows_.PumpOneWorkerCall());
    if (call == 1) {
      EXPECT_EQ(d().GetControlText(kStatusText), u"Processing :  one");
    }
  }
  ASSERT_TRUE(windows_.PumpUntil([&] { return handler_.Job().WorkerFinished(); }, 30s));
  EXPECT_TRUE(d().IsVisible(kProgressBar));
  d().AdvanceTimers(333ms);
  seen.push_back(d().ProgressPosition(kProgressBar));
  EXPECT_EQ(seen, (std::vector<int>{0, 5, 15, 85, 100}));
  EXPECT_FALSE(d().IsVisible(kProgressBar));
  // The status line keeps the job's summary.
  EXPECT_EQ(d().GetControlText(kStatusText), u"1 document: 1 converted, 0 partly, 0 failed");
  EXPECT_FALSE(d().IsTimerRunning(kProgressTimer));
  EXPECT_TRUE(d().IsEnabled(kConvertFileButton));
  EXPECT_TRUE(d().IsEnabled(kConvertDirButton));
  EXPECT_EQ(d().Rows(kResultsList), (Rows{{u"1", U16(src.path() / "one.docx"), U16(dest.path() / "one.txt")}}));
}

TEST(Progress, NeverMovesBackAndOnlyTheEndShowsHundred) {
  for (int n = 1; n <= 600; ++n) {
    int previous = kProgressCollected;
    for (int k = 1; k <= n; ++k) {
      const int value = ProgressAfterDocument(k, n);
      ASSERT_GE(value, previous) << k << " of " << n;
      previous = value;
    }
    ASSERT_EQ(previous, 85) << n;
  }
  EXPECT_EQ(ProgressAfterDocument(1, 3), 38);
  EXPECT_EQ(ProgressAfterDocument(2, 3), 61);
}

TEST_F(MainDialogTest, DirectoryJobListsEveryDocumentWithItsOutcome) {
  FakeConverters fake;
  TempDir src, dest;
  for (const char* name : {"a.docx", "b.pdf", "fail.rtf", "REPORT.DOC", "notes.txt", "sub/x.odt", "x.pptx"})
    src.Make(name);
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  FinishJob();

  const Rows rows = d().Rows(kResultsList);
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], Utf8ToUtf16(std::to_string(i + 1)));
  auto outcomes = OutcomeBySource();
  const std::u16string out = dest.Path();
  EXPECT_EQ(outcomes[U16(src.path() / "a.docx")], out + u"/a.txt");
  EXPECT_EQ(outcomes[U16(src.path() / "b.pdf")], out + u"/b.txt");
  EXPECT_EQ(outcomes[U16(src.path() / "fail.rtf")], u"Failure");
  // Two documents named x: the later one gets its own file.
  std::vector<std::u16string> xs;
  for (const auto& row : rows)
    if (GetBaseName(U8(row[1])) == "x") xs.push_back(row[1]);
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_EQ(outcomes[xs[0]], out + u"/x.txt");
  EXPECT_EQ(outcomes[xs[1]], out + u"/x (2).txt");
  std::ifstream first(dest.path() / "x.txt"), second(dest.path() / "x (2).txt");
  std::string firstText, secondText;
  std::getline(first, firstText);
  std::getline(second, secondText);
  EXPECT_EQ(firstText, "text of " + fs::path(U8(xs[0])).filename().string() + "\r");
  EXPECT_EQ(secondText, "text of " + fs::path(U8(xs[1])).filename().string() + "\r");
  // An upper-case extension is taken (and goes to the library: "x" is no Word document); notes.txt is not.
  EXPECT_EQ(outcomes[U16(src.path() / "REPORT.DOC")], u"Failure");
  for (const auto& run : fake.Runs()) EXPECT_EQ(run.at(run.size() - 2).find("notes"), std::string::npos);
  EXPECT_EQ(fake.Runs().size(), 5u);
}

TEST_F(MainDialogTest, StaleTargetFromAnEarlierRunIsNotSuccess) {
  FakeConverters fake;
  TempDir src, dest;
  dest.Make("REPORT.txt", "old");
  dest.Make("fail.txt", "old");
  dest.Make("good.txt", "old");
  const struct {
    const char* name;
    bool success;
  } cases[] = {{"REPORT.DOC", false}, {"fail.docx", false}, {"good.docx", true}};
  for (const auto& c : cases) {
    SetPaths(src.Make(c.name), dest.path(), true);
    d().Click(kConvertFileButton);
    FinishJob();
    const Rows rows = d().Rows(kResultsList);
    ASSERT_EQ(rows.size(), 1u);
    const std::u16string expected =
        c.success ? U16(dest.path() / (fs::path(c.name).stem().string() + ".txt")) : u"Failure";
    EXPECT_EQ(rows[0][2], expected) << c.name;
  }
  EXPECT_EQ(fake.Runs().size(), 2u) << "REPORT.DOC goes to the library";
}

TEST_F(MainDialogTest, EveryRowTellsItsOutcomeAndAConvertedRowOpensItsText) {
  FakeConverters fake(300ms);
  TempDir src, dest;
  for (const char* name : {"a ok.docx", "b partial.rtf", "c fail.pdf", "d hang.pdf", "e crash.odt", "f.doc"})
    src.Make(name);
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  FinishJob();
  const Rows rows = d().Rows(kResultsList);
  ASSERT_EQ(rows.size(), 6u);
  const struct {
    const char* name;
    bool produced;
    std::u16string toolTip;
  } expected[] = {
      {"a ok.docx", true, u"Converted"},
      {"b partial.rtf", true, u"Partly converted: the document is damaged; the text before the damage was written"},
      {"c fail.pdf", false, u"Password-protected: the document is encrypted"},
      {"d hang.pdf", false, u"Timed out after 300 ms"},
      {"e crash.odt", false, u"Converter crashed: tco ended by signal 11 (SIGSEGV)"},
      {"f.doc", false, u"Damaged: no text could be read from the document"},
  };
  std::map<std::u16string, int> rowOf;
  for (size_t i = 0; i < rows.size(); ++i) rowOf[rows[i][1]] = int(i);
  for (const auto& e : expected) {
    const int row = rowOf.at(U16(src.path() / e.name));
    EXPECT_EQ(d().RowToolTip(kResultsList, row), e.toolTip) << e.name;
    const std::u16string target = U16(dest.path() / (fs::path(e.name).stem().string() + ".txt"));
    EXPECT_EQ(rows[row][2], e.produced ? target : u"Failure") << e.name;
    // A double-click opens a written text file, and does nothing on a "Failure" row.
    const size_t opened = windows_.ShellOpens().size();
    d().DoubleClickRow(kResultsList, row);
    ASSERT_EQ(windows_.ShellOpens().size(), opened + (e.produced ? 1 : 0)) << e.name;
    if (e.produced) {
      EXPECT_EQ(windows_.ShellOpens().back().verb, u"open");
      EXPECT_EQ(windows_.ShellOpens().back().address, target);
    }
  }
  EXPECT_EQ(d().GetControlText(kStatusText), u"6 documents: 1 converted, 1 partly, 4 failed");
}

TEST_F(MainDialogTest, BrowsingDuringAJobNeverLeavesBlankRows) {
  FakeConverters fake;
  TempDir src, dest, other;
  for (const char* name : {"a.rtf", "b.rtf", "c.rtf", "d.rtf", "e.rtf"}) src.Make(name);
  const fs::path picked = other.Make("picked.pdf");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  ASSERT_TRUE(windows_.PumpUntil([&] { return d().Rows(kResultsList).size() >= 2; }, 30s));
  // Picking a source file empties the list while the job goes on.
  windows_.AnswerNextFileDialog(U16(picked));
  d().Click(kBrowseSourceFileButton);
  ASSERT_TRUE(d().Rows(kResultsList).empty());
  FinishJob();
  const Rows rows = d().Rows(kResultsList);
  ASSERT_GE(rows.size(), 1u);
  ASSERT_LE(rows.size(), 3u);
  int number = 5 - int(rows.size());
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0], Utf8ToUtf16(std::to_string(++number)));
    EXPECT_EQ(fs::path(U8(row[1])).parent_path(), src.path());
    EXPECT_EQ(row[2], U16(dest.path() / (fs::path(U8(row[1])).stem().string() + ".txt")));
  }
  for (int i = 0; i < int(rows.size()); ++i) EXPECT_EQ(d().RowToolTip(kResultsList, i), u"Converted");
}

TEST_F(MainDialogTest, AWalkStoppedAtItsDepthBoundEndsTheListWithARowSayingSo) {
  TempDir src, dest;
  std::string deep = "d";
  for (int i = 0; i < kMaxScanDepth; ++i) deep += "/d";
  src.Make(deep + "/lost.html", "<p>x</p>");
  src.Make("page.html", "<p>x</p>");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  FinishJob();
  const Rows rows = d().Rows(kResultsList);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], U16(src.path() / "page.html"));
  EXPECT_EQ(rows[1], (std::vector<std::u16string>{u"", u"Stopped at 256 levels of folders", u""}));
  EXPECT_EQ(d().GetControlText(kStatusText),
            u"1 document: 1 converted, 0 partly, 0 failed; Stopped at 256 levels of folders");
}

TEST_F(MainDialogTest, ConverterPastItsTimeLimitGivesFailure) {
  FakeConverters fake(300ms);
  TempDir src, dest;
  SetPaths(src.Make("hang.pdf"), dest.path(), true);
  d().Click(kConvertFileButton);
  FinishJob();
  EXPECT_EQ(d().Rows(kResultsList), (Rows{{u"1", U16(src.path() / "hang.pdf"), u"Failure"}}));
}

TEST_F(MainDialogTest, JobWorksFromThePathsOfItsStart) {
  FakeConverters fake;
  TempDir src, dest, otherDest;
  src.Make("a.odt");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  ASSERT_TRUE(windows_.WaitForWorkerCall(30s));
  // The user browses elsewhere while the job runs; a second press does nothing.
  SetPaths(src.path() / "elsewhere", otherDest.path(), false);
  d().Click(kConvertDirButton);
  FinishJob();
  EXPECT_EQ(d().Rows(kResultsList), (Rows{{u"1", U16(src.path() / "a.odt"), U16(dest.path() / "a.txt")}}));
  EXPECT_TRUE(fs::is_empty(otherDest.path()));
  EXPECT_TRUE(windows_.Messages().empty());
}

TEST_F(MainDialogTest, EmptySourceDirectoryEndsWithNoRowsAndSaysSo) {
  TempDir src, dest;
  src.Make("notes.txt");
  src.Make(".hidden/a.doc");
  SetPaths(src.path(), dest.path(), false);
  d().InsertRow(kResultsList, 0, u"1");
  d().Click(kConvertDirButton);
  FinishJob();
  EXPECT_TRUE(d().Rows(kResultsList).empty());
  EXPECT_FALSE(d().IsVisible(kProgressBar));
  EXPECT_EQ(d().GetControlText(kStatusText), u"No documents of the ticked types in " + src.Path());
}

TEST_F(MainDialogTest, ClosingDuringAJobReleasesTheWaitingWorker) {
  FakeConverters fake(300ms);
  TempDir src, dest;
  SetPaths(src.Make("hang.pdf"), dest.path(), true);
  d().Click(kConvertFileButton);
  ASSERT_TRUE(windows_.WaitForWorkerCall(30s));
  windows_.AnswerNextQuestion(true);  // "Quit and stop it?"
  d().Close();
  EXPECT_TRUE(d().HasEnded());
  EXPECT_EQ(d().Result(), kIdCancel);
  // Nobody serves calls any more; the worker must still come to its end.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!handler_.Job().WorkerFinished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(handler_.Job().WorkerFinished());
  EXPECT_TRUE(d().Rows(kResultsList).empty());
}

TEST_F(MainDialogTest, EnterAndEscapeLeaveTheMainWindowOpen) {
  d().ChooseSystemCommand(kAboutSysCommand);
  EXPECT_FALSE(d().HasEnded()) << "About leaves the main dialog open";
  d().PressEscape();
  d().PressEnter();
  EXPECT_FALSE(d().HasEnded());
  d().Close();
  EXPECT_TRUE(d().HasEnded());
  EXPECT_EQ(d().Result(), kIdCancel);
  EXPECT_TRUE(windows_.Messages().empty()) << "no question without a running job";
}

TEST_F(MainDialogTest, ClosingWhileAJobRunsAsksFirst) {
  FakeConverters fake;
  TempDir src, dest;
  src.Make("a.docx");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  ASSERT_TRUE(handler_.Job().IsRunning());
  d().PressEscape();
  EXPECT_FALSE(d().HasEnded()) << "Esc never cuts a job off";

  windows_.AnswerNextQuestion(false);
  d().Close();
  EXPECT_FALSE(d().HasEnded()) << "No keeps the job running";
  ASSERT_EQ(windows_.Messages().size(), 1u);
  EXPECT_TRUE(windows_.Messages()[0].question);
  EXPECT_EQ(windows_.Messages()[0].text, u"A conversion is running. Quit and stop it?");

  windows_.AnswerNextQuestion(true);
  d().Close();
  EXPECT_TRUE(d().HasEnded()) << "Yes ends as a Close always did";
  EXPECT_EQ(d().Result(), kIdCancel);
}

TEST_F(MainDialogTest, SystemCloseKeepsTheChangedBoxes) {
  d().Click(kPdfCheck);
  d().Close();  // the title-bar close button writes the settings
  ASSERT_TRUE(d().HasEnded());

  ResetJobState();
  CQuillmereDlg second;
  HeadlessDialog& next = windows_.Open(kMainDialogTemplate, second);
  EXPECT_FALSE(next.IsChecked(kPdfCheck));
  for (int id : kNineBoxes)
    if (id != kPdfCheck) {
      EXPECT_TRUE(next.IsChecked(id)) << id;
    }

  next.Click(kRtfCheck);
  next.PressEscape();  // leaves the window open
  EXPECT_FALSE(next.HasEnded());
  next.Close();

  ResetJobState();
  CQuillmereDlg third;
  HeadlessDialog& last = windows_.Open(kMainDialogTemplate, third);
  EXPECT_FALSE(last.IsChecked(kRtfCheck));
  EXPECT_FALSE(last.IsChecked(kPdfCheck));
}
