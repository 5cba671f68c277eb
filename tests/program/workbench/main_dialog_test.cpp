// The main dialog and its job, driven through the in-memory window layer.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <cwctype>
#include <map>
#include <set>

#include "platform/window/dialog_template.h"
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

// The subfolder box and eight type boxes, each tied to one flag of the shared job state. The tests
// check them as a group.
constexpr int kNineBoxes[] = {kSubDirCheck, kDocCheck,  kDocxCheck, kHtmCheck, kHtmlCheck,
                              kOdtCheck,    kPdfCheck,  kPptxCheck, kRtfCheck};

class MainDialogTest : public MainDialogFixture {
 protected:
  // Maps each row's source column to its target column, which holds the text file's path or
  // "Failure". If two rows had the same source, the later one would win.
  std::map<std::u16string, std::u16string> OutcomeBySource() {
    std::map<std::u16string, std::u16string> outcomes;
    for (const auto& row : d().Rows(kResultsList)) outcomes[row.at(1)] = row.at(2);
    return outcomes;
  }
};

}  // namespace

// The fixture gives fresh settings and job state, so every value checked here is a first-start
// default.
TEST_F(MainDialogTest, FirstStartShowsTheDefaults) {
  EXPECT_EQ(d().GetControlText(kSourceFileEdit), u"");
  EXPECT_EQ(d().GetControlText(kSourceDirEdit), DefaultDirectory());
  // Never the home folder as both: a folder of its own inside the source.
  EXPECT_EQ(d().GetControlText(kTargetDirEdit), DefaultDirectory() + u"/Quillmere text");
  // Paths may be typed or pasted.
  for (int id : {kSourceFileEdit, kSourceDirEdit, kTargetDirEdit}) EXPECT_TRUE(d().IsEnabled(id)) << id;
  // All nine boxes start ticked.
  for (int id : kNineBoxes) EXPECT_TRUE(d().IsChecked(id)) << id;
  EXPECT_TRUE(d().IsChecked(kUtf8Check));
  EXPECT_FALSE(d().IsEnabled(kUtf8Check));
  // The UTF-8 box is ticked but disabled, so the output encoding cannot be changed here. The bar
  // is shown only while a job runs.
  EXPECT_FALSE(d().IsVisible(kProgressBar));
  const HeadlessControl* list = d().Control(kResultsList);
  ASSERT_NE(list, nullptr);
  // Four columns, the first and narrowest holding the row number.
  EXPECT_EQ(list->columns, (std::vector<std::u16string>{u"ID", u"Source File", u"Target File", u"Reason"}));
  EXPECT_EQ(list->columnWidths, (std::vector<int>{44, 200, 200, 200}));
  // Every type box says what it takes.
  EXPECT_EQ(d().Control(kXlsCheck)->toolTip, u"Excel 97-2003 workbooks (.xls)");
  EXPECT_EQ(d().Control(kDocCheck)->toolTip, u"Word 97-2003 documents (.doc)");
  EXPECT_TRUE(list->fullRowSelection);
  // The system menu gets a separator, listed as id 0 with no text, and then the About entry that
  // the About system command opens.
  EXPECT_EQ(d().SystemMenuItems(),
            (std::vector<std::pair<int, std::u16string>>{{0, u""}, {kAboutSysCommand, u"&About Quillmere..."}}));
  EXPECT_EQ(d().IconId(), kAppIcon);
}

// Clicking a box must clear its own flag and no other. The second click sets it back, so every box
// is ticked again before the next id is tried.
TEST_F(MainDialogTest, EachCheckBoxHoldsItsFlag) {
  // Reads the flags under the job state's mutex, the lock that SetPaths also takes. An id outside
  // the nine gives true.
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
  const std::string doc = dir.Make("x.doc").string();
  const std::string src = dir.MakeDir("src").string();
  const std::string locked = dir.MakeDir("locked").string();
  // Read and enter but not write for the owner, so writing into this folder fails unless the test
  // runs as root.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const struct {
    int button;
    std::string src, dest;
    std::u16string message;
  } cases[] = {
      {kConvertFileButton, "", dir.path(), u"Source File should not be empty. Select a file to convert."},
      {kConvertFileButton, doc, "", u"Target Directory should not be empty. Select a directory to convert."},
      {kConvertFileButton, "gone.doc", dir.path(),
       u"The source document gone.doc cannot be read: No such file or directory. Select a file to convert."},
      {kConvertDirButton, "", dir.path(), u"Source Directory should not be empty. Select a Directory to convert."},
      {kConvertDirButton, src, "", u"Target Directory should not be empty. Select a directory to save convert files."},
      {kConvertDirButton, "gone", dir.path(),
       u"The source directory gone cannot be used: No such file or directory. Select a directory to convert."},
      {kConvertDirButton, src, aFile,
       u"Text files cannot be written into " + U16(aFile) + u": Not a directory. Select a directory to save convert files."},
  };
  // check expects this one row to stay, so a refused convert must clear no earlier results.
  d().InsertRow(kResultsList, 0, u"1");  // rows of an earlier job stay
  auto check = [&](int button, const std::string& source, const std::string& dest) {
    {
      JobState& s = TheJobState();
      std::lock_guard lock(s.mutex);
      // Both source fields get the same path, so whichever button is pressed reads it.
      s.srcFile = s.srcDir = Utf8ToUtf16(source);
      s.destDir = Utf8ToUtf16(dest);
    }
    // Messages are cleared before each click, so the list holds only what this click showed. Each
    // case must give exactly one box, captioned with the program's name, and start no job or
    // timer.
    windows_.ClearMessages();
    d().Click(button);
    EXPECT_FALSE(handler_.Job().IsRunning());
    EXPECT_FALSE(d().IsTimerRunning(kProgressTimer));
    EXPECT_FALSE(d().IsVisible(kProgressBar));
    EXPECT_EQ(d().RowCount(kResultsList), 1);
  };
  for (const auto& c : cases) {
    check(c.button, c.src, c.dest);
    ASSERT_EQ(windows_.Messages().size(), 1u) << U8(c.message);
    EXPECT_EQ(windows_.Messages()[0].text, c.message);
    EXPECT_EQ(windows_.Messages()[0].caption, u"Quillmere");
  }
  // A target that does not exist is offered for creation; No leaves it so.
  check(kConvertDirButton, src, missing.string());
  ASSERT_EQ(windows_.Messages().size(), 1u);
  EXPECT_TRUE(windows_.Messages()[0].question);
  EXPECT_EQ(windows_.Messages()[0].text, u"The target directory " + U16(missing) + u" does not exist. Create it?");
  EXPECT_FALSE(fs::exists(missing));
  // Yes, but it cannot be made: the cause is named (its parent is a file).
  windows_.AnswerNextQuestion(true);
  // The parent is a plain file, so creating sub fails with "Not a directory". The creation
  // question and this failure both come from one click, which gives two messages.
  check(kConvertDirButton, src, aFile.string() + "/sub");
  ASSERT_EQ(windows_.Messages().size(), 2u);
  EXPECT_EQ(windows_.Messages()[1].text,
            u"The target directory " + U16(aFile) + u"/sub could not be created: Not a directory.");
  // Permission bits do not stop root, so as root the locked folder would be writable and this case
  // is skipped.
  if (::geteuid() != 0) {
    check(kConvertDirButton, src, locked);
    ASSERT_EQ(windows_.Messages().size(), 1u);
    EXPECT_EQ(windows_.Messages()[0].text,
              u"Text files cannot be written into " + U16(locked) + u": Permission denied. Select a directory to save convert files.");
  }
}

// Yes creates both missing levels of the target at once, and the job then writes into the deepest
// one.
TEST_F(MainDialogTest, AMissingTargetIsCreatedOnYesAndTheJobRuns) {
  FakeConverters fake;
  TempDir src, dest;
  src.Make("a.docx");
  const fs::path target = dest.path() / "Quillmere text" / "deeper";
  SetPaths(src.path(), target, false);
  windows_.AnswerNextQuestion(true);
  d().Click(kConvertDirButton);
  FinishJob();
  EXPECT_EQ(d().Rows(kResultsList),
            (Rows{{u"1", U16(src.path() / "a.docx"), U16(target / "a.txt"), u"Converted"}}));
}

// IsDirWritable proves it can write by making a file. The folder being empty afterwards shows the
// file was removed, and a folder that does not exist is not writable.
TEST_F(MainDialogTest, ProbeFileIsRemovedAfterTheCheck) {
  TempDir dest;
  EXPECT_TRUE(IsDirWritable(dest.Path()));
  EXPECT_TRUE(fs::is_empty(dest.path()));
  EXPECT_FALSE(IsDirWritable(U16(dest.path() / "missing")));
}

TEST_F(MainDialogTest, ProgressSeenByTimerTicksOfAOneDocumentJob) {
  FakeConverters fake;
  TempDir src, dest;
  // Passing true sets the source file, not the source directory.
  SetPaths(src.Make("one.docx"), dest.path(), true);
  d().Click(kConvertFileButton);
  EXPECT_TRUE(d().IsVisible(kProgressBar));
  // The bar starts at 0 as soon as the job starts.
  EXPECT_EQ(d().ProgressPosition(kProgressBar), 0);
  // The pressed Convert reads Stop meanwhile; the other waits.
  EXPECT_TRUE(d().IsEnabled(kConvertFileButton));
  EXPECT_EQ(d().GetControlText(kConvertFileButton), u"&Stop");
  EXPECT_FALSE(d().IsEnabled(kConvertDirButton));
  // The worker never waits on the window: the display catches up at the next tick.
  ASSERT_TRUE(windows_.PumpUntil([&] { return handler_.Job().WorkerFinished(); }, 30s));
  // The worker has finished, yet no row appears and the bar still shows. Rows, bar and buttons
  // change only on a timer tick.
  EXPECT_TRUE(d().Rows(kResultsList).empty());
  EXPECT_TRUE(d().IsVisible(kProgressBar));
  // This one tick shows 100 percent, hides the bar, writes the summary, stops the timer and
  // restores both buttons.
  d().AdvanceTimers(std::chrono::milliseconds(kProgressTimerPeriodMs));
  EXPECT_EQ(d().ProgressPosition(kProgressBar), 100);
  EXPECT_FALSE(d().IsVisible(kProgressBar));
  // The status line keeps the job's summary.
  EXPECT_EQ(d().GetControlText(kStatusText), u"1 document: 1 converted, 0 partly, 0 failed");
  EXPECT_FALSE(d().IsTimerRunning(kProgressTimer));
  EXPECT_TRUE(d().IsEnabled(kConvertFileButton));
  EXPECT_EQ(d().GetControlText(kConvertFileButton), u"&Convert");
  EXPECT_TRUE(d().IsEnabled(kConvertDirButton));
  EXPECT_EQ(d().Rows(kResultsList),
            (Rows{{u"1", U16(src.path() / "one.docx"), U16(dest.path() / "one.txt"), u"Converted"}}));
}

// The bar shows the share of documents done, as the counter beside it does.
TEST(Progress, IsTheShareOfDocumentsDone) {
  // 0 of 0 gives 0 rather than dividing by zero. 1 of 3 gives 33, since the share is cut, not
  // rounded. 3104 of 3105 gives 99, so 100 means all done. 4 of 3 is held at 100.
  const struct {
    size_t done, total;
    int percent;
  } cases[] = {{0, 0, 0}, {0, 7, 0}, {1, 3, 33}, {19, 100, 19}, {3104, 3105, 99}, {3105, 3105, 100}, {4, 3, 100}};
  for (const auto& c : cases) EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

TEST_F(MainDialogTest, DirectoryJobListsEveryDocumentWithItsOutcome) {
  FakeConverters fake;
  TempDir src, dest;
  // notes.txt is not a ticked type, so six of the seven files become rows. sub/x.odt is found
  // because the subfolder box is ticked.
  for (const char* name : {"a.docx", "b.pdf", "fail.rtf", "REPORT.DOC", "notes.txt", "sub/x.odt", "x.pptx"})
    src.Make(name);
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  FinishJob();

  const Rows rows = d().Rows(kResultsList);
  ASSERT_EQ(rows.size(), 6u);
  // The ID column counts from 1 in row order.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], Utf8ToUtf16(std::to_string(i + 1)));
  auto outcomes = OutcomeBySource();
  const std::u16string out = dest.Path();
  EXPECT_EQ(outcomes[U16(src.path() / "a.docx")], out + u"/a.txt");
  EXPECT_EQ(outcomes[U16(src.path() / "b.pdf")], out + u"/b.txt");
  // A name with "fail" in it makes the converter fail, and the row's target column then reads
  // Failure.
  EXPECT_EQ(outcomes[U16(src.path() / "fail.rtf")], u"Failure");
  // Two documents named x: the later one gets its own file.
  std::vector<std::u16string> xs;
  // GetBaseName gives the name without folder or extension, so both x.odt and x.pptx match. Rows
  // are in source order, so xs[0] is the one that got x.txt.
  for (const auto& row : rows)
    if (GetBaseName(PathToNative(row[1])) == "x") xs.push_back(row[1]);
  ASSERT_EQ(xs.size(), 2u);
  EXPECT_EQ(outcomes[xs[0]], out + u"/x.txt");
  EXPECT_EQ(outcomes[xs[1]], out + u"/x (2).txt");
  // Each text starts with "text of" and the source's file name. getline stops at the LF, so the CR
  // of the CR LF end stays and is expected.
  std::ifstream first(dest.path() / "x.txt"), second(dest.path() / "x (2).txt");
  std::string firstText, secondText;
  std::getline(first, firstText);
  std::getline(second, secondText);
  EXPECT_EQ(firstText, "text of " + fs::path(U8(xs[0])).filename().string() + "\r");
  EXPECT_EQ(secondText, "text of " + fs::path(U8(xs[1])).filename().string() + "\r");
  // An upper-case extension is taken (and goes to the library: "x" is no Word document); notes.txt is not.
  EXPECT_EQ(outcomes[U16(src.path() / "REPORT.DOC")], u"Failure");
  // In each recorded run, the element before the last is checked, and none may name notes.
  for (const auto& run : fake.Runs()) EXPECT_EQ(run.at(run.size() - 2).find("notes"), std::string::npos);
  // Five runs: REPORT.DOC is read through the library and not by a converter, which leaves five of
  // the six documents.
  EXPECT_EQ(fake.Runs().size(), 5u);
}

// Each target name already holds an old file. A failed document must still read Failure, even
// though a file of its target's name exists.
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
    windows_.AnswerNextChoice(1);  // replace the file that is there
    // Clearing the rows keeps the unsaved-rows question from taking the answer, 1 for Replace,
    // that is meant for the replace question.
    d().DeleteAllRows(kResultsList);
    d().Click(kConvertFileButton);
    FinishJob();
    const Rows rows = d().Rows(kResultsList);
    ASSERT_EQ(rows.size(), 1u);
    // A successful target is the stem plus .txt in the target folder: good.docx gives good.txt.
    const std::u16string expected =
        c.success ? U16(dest.path() / (fs::path(c.name).stem().string() + ".txt")) : u"Failure";
    EXPECT_EQ(rows[0][2], expected) << c.name;
  }
  EXPECT_EQ(fake.Runs().size(), 2u) << "REPORT.DOC goes to the library";
}

TEST_F(MainDialogTest, EveryRowTellsItsOutcomeAndAConvertedRowOpensItsText) {
  // Converters get 300 ms before they count as timed out, which the hang row's reason shows.
  FakeConverters fake(300ms);
  TempDir src, dest;
  // Each name picks an outcome: ok converts, partial writes some text, fail is encrypted, hang
  // times out, and crash ends by a signal. f.doc is read through the library, which finds no text.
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
  // Rows are looked up by their source path, so the expectations do not depend on the row order.
  for (size_t i = 0; i < rows.size(); ++i) rowOf[rows[i][1]] = int(i);
  for (const auto& e : expected) {
    const int row = rowOf.at(U16(src.path() / e.name));
    // The tooltip of column 3 holds the full reason.
    EXPECT_EQ(d().ItemToolTip(kResultsList, row, 3), e.toolTip) << e.name;
    const std::u16string target = U16(dest.path() / (fs::path(e.name).stem().string() + ".txt"));
    // A partly converted document still has its target; only the documents with no text read
    // Failure.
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
  // Partly converted documents are counted apart from converted ones: 1 + 1 + 4 = 6.
  EXPECT_EQ(d().GetControlText(kStatusText), u"6 documents: 1 converted, 1 partly, 4 failed");
}

// Rows come in source order, whichever worker finishes first, and picking a
// new source while the job runs leaves them alone.
TEST_F(MainDialogTest, RowsKeepSourceOrderAndBrowsingLeavesThemAlone) {
  FakeConverters fake;
  TempDir src, dest, other;
  // The first is slow, so a second worker finishes the later ones before it.
  for (const char* name : {"a slow.rtf", "b.rtf", "c.rtf", "d.rtf", "e.rtf"}) src.Make(name);
  // The picked file sits in a third folder, away from the job's source.
  const fs::path picked = other.Make("picked.pdf");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  // The answer is set before the click, because the file dialog runs within that click.
  windows_.AnswerNextFileDialog(U16(picked));
  d().Click(kBrowseSourceFileButton);
  FinishJob();
  const Rows rows = d().Rows(kResultsList);
  ASSERT_EQ(rows.size(), 5u);
  // The expected row order is the order the sources are listed in, not the order in which the
  // workers finish.
  const char* names[] = {"a slow.rtf", "b.rtf", "c.rtf", "d.rtf", "e.rtf"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], Utf8ToUtf16(std::to_string(i + 1)));
    EXPECT_EQ(rows[i][1], U16(src.path() / names[i]));
    EXPECT_EQ(rows[i][2], U16(dest.path() / (fs::path(names[i]).stem().string() + ".txt")));
    // A cut path reads whole under the pointer.
    EXPECT_EQ(d().ItemToolTip(kResultsList, int(i), 1), rows[i][1]);
    EXPECT_EQ(d().ItemToolTip(kResultsList, int(i), 3), u"Converted");
  }
  // The browse fills the source file field even while the job runs.
  EXPECT_EQ(d().GetControlText(kSourceFileEdit), U16(picked));
}

TEST_F(MainDialogTest, AWalkStoppedAtItsDepthBoundEndsTheListWithARowSayingSo) {
  TempDir src, dest;
  std::string deep = "d";
  // Adds kMaxScanDepth more "/d" parts after the first d. That puts lost.html below the bound, so
  // the walk stops before reaching it.
  for (int i = 0; i < kMaxScanDepth; ++i) deep += "/d";
  src.Make(deep + "/lost.html", "<p>x</p>");
  src.Make("page.html", "<p>x</p>");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  FinishJob();
  const Rows rows = d().Rows(kResultsList);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], U16(src.path() / "page.html"));
  // The closing row has no ID and no target; its text sits in the source column.
  EXPECT_EQ(rows[1], (std::vector<std::u16string>{u"", u"Stopped at 256 levels of folders", u"", u""}));
  // The status line adds the same text after a semicolon.
  EXPECT_EQ(d().GetControlText(kStatusText),
            u"1 document: 1 converted, 0 partly, 0 failed; Stopped at 256 levels of folders");
}

TEST_F(MainDialogTest, ConverterPastItsTimeLimitGivesFailure) {
  FakeConverters fake(300ms);
  TempDir src, dest;
  SetPaths(src.Make("hang.pdf"), dest.path(), true);
  d().Click(kConvertFileButton);
  FinishJob();
  // The document outlasts the 300 ms limit, so it gets no target and its reason names the limit.
  EXPECT_EQ(d().Rows(kResultsList), (Rows{{u"1", U16(src.path() / "hang.pdf"), u"Failure", u"Timed out after 300 ms"}}));
}

TEST_F(MainDialogTest, JobWorksFromThePathsOfItsStart) {
  FakeConverters fake;
  TempDir src, dest, otherDest;
  src.Make("a.odt");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  // The job is running, so the paths changed below reach the shared state only after the job took
  // its own copy.
  ASSERT_TRUE(handler_.Job().IsRunning());
  // The user browses elsewhere while the job runs; the other Convert does nothing.
  SetPaths(src.path() / "elsewhere", otherDest.path(), false);
  d().Click(kConvertFileButton);
  FinishJob();
  EXPECT_EQ(d().Rows(kResultsList),
            (Rows{{u"1", U16(src.path() / "a.odt"), U16(dest.path() / "a.txt"), u"Converted"}}));
  // Nothing reached the other target, and the second button showed no message.
  EXPECT_TRUE(fs::is_empty(otherDest.path()));
  EXPECT_TRUE(windows_.Messages().empty());
}

TEST_F(MainDialogTest, EmptySourceDirectoryEndsWithNoRowsAndSaysSo) {
  TempDir src, dest;
  // A .txt file is not a ticked type, and the document inside a folder whose name starts with a
  // dot is not found. The walk therefore finds nothing.
  src.Make("notes.txt");
  src.Make(".hidden/a.doc");
  SetPaths(src.path(), dest.path(), false);
  // This earlier row is gone once the job ends with no documents.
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
  // A person's file of that name: the worker waits for the replace question.
  dest.Make("hang.txt", "mine");
  d().Click(kConvertFileButton);
  // Waits until the worker has asked the window for something. The dialog is then closed before
  // any answer is given.
  ASSERT_TRUE(windows_.WaitForWorkerCall(30s));
  windows_.AnswerNextQuestion(true);  // "Quit and stop it?"
  d().Close();
  EXPECT_TRUE(d().HasEnded());
  EXPECT_EQ(d().Result(), kIdCancel);
  // Nobody serves calls any more; the worker must still come to its end.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // Once the dialog is closed, nobody serves calls, so the test itself polls every 5 ms for up to
  // 30 s.
  while (!handler_.Job().WorkerFinished() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(handler_.Job().WorkerFinished());
  // No row was added, and the person's file keeps its text.
  EXPECT_TRUE(d().Rows(kResultsList).empty());
  EXPECT_EQ(ReadFile(dest.path() / "hang.txt"), "mine");
}

TEST_F(MainDialogTest, EnterConvertsTheDirectoryAndEscapeLeavesTheWindowOpen) {
  FakeConverters fake;
  TempDir src, dest;
  src.Make("a.rtf");
  SetPaths(src.path(), dest.path(), false);
  // The About system command opens About and then returns to the main dialog.
  d().ChooseSystemCommand(kAboutSysCommand);
  EXPECT_FALSE(d().HasEnded()) << "About leaves the main dialog open";
  d().PressEscape();
  EXPECT_FALSE(d().HasEnded());
  d().PressEnter();  // the default button
  EXPECT_TRUE(handler_.Job().IsRunning());
  FinishJob();
  EXPECT_EQ(d().RowCount(kResultsList), 1);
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
  // With a job running, Escape neither asks nor closes.
  d().PressEscape();
  EXPECT_FALSE(d().HasEnded()) << "Esc never cuts a job off";

  // The No answer is set before the close, which asks once and shows its message as a question.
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

  // ResetJobState clears the in-memory state, so the second dialog reads only what the Close wrote
  // to the settings file.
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
  // The Close after Escape saved the Rtf change too, and the Pdf change from the first run stays.
  EXPECT_FALSE(last.IsChecked(kRtfCheck));
  EXPECT_FALSE(last.IsChecked(kPdfCheck));
}

// Stop ends the job: the converter of the document in work is ended, no text
// file is left for it, the rows so far stay, and the status says how far it got.
TEST_F(MainDialogTest, StopAbandonsTheDocumentsInWorkAndKeepsTheRowsSoFar) {
  FakeConverters fake;
  TempDir src, dest;
  // Two that never end: whatever the number of workers, the job stops at them.
  for (const char* name : {"a.rtf", "b.rtf", "c hang.pdf", "d hang.pdf"}) src.Make(name);
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  EXPECT_EQ(d().GetControlText(kConvertDirButton), u"&Stop");
  // Pumps and ticks the timer until two rows show. The two hang documents keep the job from ending
  // before Stop is pressed.
  ASSERT_TRUE(windows_.PumpUntil(
      [&] {
        d().AdvanceTimers(std::chrono::milliseconds(kProgressTimerPeriodMs));
        return d().RowCount(kResultsList) == 2;
      },
      30s));
  // Only the first 11 characters of the status are compared, since the rest follows on.
  EXPECT_EQ(d().GetControlText(kStatusText).substr(0, 11), u"2 of 4 done");
  // 2 of 4 done gives 50 percent.
  EXPECT_EQ(d().ProgressPosition(kProgressBar), 50);
  d().Click(kConvertDirButton);  // Stop
  FinishJob();
  const Rows rows = d().Rows(kResultsList);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][1], U16(src.path() / "b.rtf"));
  EXPECT_EQ(d().GetControlText(kStatusText), u"Stopped after 2 of 4: 2 documents: 2 converted, 0 partly, 0 failed");
  // The pressed button now takes the job up where it stopped.
  EXPECT_EQ(d().GetControlText(kConvertDirButton), u"Con&tinue");
  std::set<std::string> texts;
  // The folder the program keeps in the target is not a text file, so it is left out of the
  // comparison.
  for (const auto& e : fs::directory_iterator(dest.path()))
    if (e.path().filename() != ".quillmere") texts.insert(e.path().filename());
  EXPECT_EQ(texts, (std::set<std::string>{"a.txt", "b.txt"}));
  // A new choice of types starts afresh: the button is Convert again.
  d().Click(kPdfCheck);
  EXPECT_EQ(d().GetControlText(kConvertDirButton), u"Co&nvert");
}

// Continue after Stop converts what the stopped job had not, as --resume
// does: every document once, the earlier rows kept, the counts added up.
TEST_F(MainDialogTest, ContinueAfterStopConvertsOnlyWhatIsLeft) {
  FakeConverters fake;
  TempDir src, dest;
  // Eight slow documents, so Stop comes while some are still left to do.
  for (int i = 0; i < 8; ++i) src.Make("doc" + std::to_string(i) + " slow.rtf");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  ASSERT_TRUE(windows_.PumpUntil(
      [&] {
        d().AdvanceTimers(std::chrono::milliseconds(kProgressTimerPeriodMs));
        return d().RowCount(kResultsList) >= 1;
      },
      30s));
  d().Click(kConvertDirButton);  // Stop
  FinishJob();
  const int before = d().RowCount(kResultsList);
  // Stop came early enough that not every document had its row.
  ASSERT_LT(before, 8);
  ASSERT_EQ(d().GetControlText(kConvertDirButton), u"Con&tinue");
  // Counts the runs before Continue, so the second part's runs can be counted on their own.
  const size_t runsBefore = fake.Runs().size();
  windows_.ClearMessages();
  d().Click(kConvertDirButton);  // Continue: no question about the rows
  FinishJob();
  EXPECT_TRUE(windows_.Messages().empty());
  // The rows of both parts together, in source order.
  const Rows rows = d().Rows(kResultsList);
  ASSERT_EQ(rows.size(), 8u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], Utf8ToUtf16(std::to_string(i + 1)));
    EXPECT_EQ(rows[i][1], U16(src.path() / ("doc" + std::to_string(i) + " slow.rtf")));
    EXPECT_EQ(rows[i][3], u"Converted");
  }
  // Exactly one converter run for each document that had no row, so nothing already done ran
  // again.
  EXPECT_EQ(fake.Runs().size() - runsBefore, size_t(8 - before)) << "nothing converted twice";
  // The summary adds up the counts of both parts, and the button reads Convert again.
  EXPECT_EQ(d().GetControlText(kStatusText), u"8 documents: 8 converted, 0 partly, 0 failed");
  EXPECT_EQ(d().GetControlText(kConvertDirButton), u"Co&nvert");
}

// Each typed source is checked on Convert. A missing file is refused with its message, and blanks
// and a line end around a path are dropped. A file URL is read as its path, with %20 taken as a
// space.
TEST_F(MainDialogTest, TypedAndPastedPathsAreCheckedOnConvert) {
  FakeConverters fake;
  TempDir src, dest;
  const fs::path doc = src.Make("my report.docx");
  const struct {
    std::u16string typed;
    std::u16string message;  // empty: converts
  } cases[] = {
      {U16(src.path() / "no such.docx"), u"The source document " + U16(src.path() / "no such.docx") +
                                             u" cannot be read: No such file or directory. Select a file to convert."},
      {u"  " + U16(doc) + u"\n", u""},  // pasted with blanks and a line end
      {u"file://" + src.Path() + u"/my%20report.docx", u""},  // from a file manager
  };
  // The target is typed once; only the source file field changes between cases.
  d().TypeText(kTargetDirEdit, dest.Path());
  for (const auto& c : cases) {
    d().TypeText(kSourceFileEdit, c.typed);
    windows_.ClearMessages();
    d().DeleteAllRows(kResultsList);
    d().Click(kConvertFileButton);
    if (!c.message.empty()) {
      ASSERT_EQ(windows_.Messages().size(), 1u);
      EXPECT_EQ(windows_.Messages()[0].text, c.message);
      EXPECT_FALSE(handler_.Job().IsRunning());
      continue;
    }
    FinishJob();
    EXPECT_EQ(d().Rows(kResultsList),
              (Rows{{u"1", U16(doc), U16(dest.path() / "my report.txt"), u"Converted"}}));
  }
  // A dropped folder becomes the source directory, a dropped file the source document.
  d().DropFiles({src.Path()});
  EXPECT_EQ(d().GetControlText(kSourceDirEdit), src.Path());
  d().DropFiles({U16(doc)});
  EXPECT_EQ(d().GetControlText(kSourceFileEdit), U16(doc));
}

// Text files of the job's names that Quillmere did not write into this folder
// (a person's own notes.txt) are replaced only after one question.
TEST_F(MainDialogTest, ExistingTextFilesAreReplacedOnlyWhenThePersonSaysSo) {
  // The reason a skipped row carries in column 3.
  const std::u16string kKept = u"Skipped: a text file of this name, not written by Quillmere, was kept";
  FakeConverters fake;
  TempDir src, dest;
  src.Make("notes.docx");
  src.Make("plan.docx");
  src.Make("new.docx");
  // answer indexes the buttons: 0 Keep them, 1 Replace, 2 Cancel. Keep writes only new.txt and
  // lists notes and plan as skipped. Replace writes the converter's text, with its CR LF end, over
  // notes.txt.
  const struct {
    int answer;
    std::string notesAfter;
    Rows rows;
    std::u16string status;
  } cases[] = {
      {2, "mine", {}, u"Cancelled: nothing was converted"},
      {0, "mine",
       {{u"1", U16(src.path() / "new.docx"), U16(dest.path() / "new.txt"), u"Converted"},
        {u"2", U16(src.path() / "notes.docx"), u"Skipped", kKept},
        {u"3", U16(src.path() / "plan.docx"), u"Skipped", kKept}},
       u"3 documents: 1 converted, 0 partly, 0 failed, 2 skipped"},
      {1, "text of notes.docx\r\n", {}, u"3 documents: 3 converted, 0 partly, 0 failed"},
  };
  SetPaths(src.path(), dest.path(), false);
  for (const auto& c : cases) {
    // Removing the program's own folder in the target makes the existing texts count as not
    // written by it, so every case asks. Removing new.txt leaves only notes and plan in conflict.
    fs::remove_all(dest.path() / ".quillmere");
    d().DeleteAllRows(kResultsList);  // not what this test is about
    fs::remove(dest.path() / "new.txt");
    dest.Make("notes.txt", "mine");
    dest.Make("plan.txt", "mine");
    windows_.ClearMessages();
    windows_.AnswerNextChoice(c.answer);
    d().Click(kConvertDirButton);
    FinishJob();
    ASSERT_EQ(windows_.Messages().size(), 1u);
    EXPECT_EQ(windows_.Messages()[0].text, u"2 files in " + dest.Path() +
                                               u" were not written by Quillmere:\n\nnotes.txt\nplan.txt\n\n"
                                               u"Replace them with the documents' texts, or keep them and skip their "
                                               u"documents?");
    // Keeping is the first button, the one Enter presses.
    EXPECT_EQ(windows_.Messages()[0].buttons, (std::vector<std::u16string>{u"&Keep them", u"&Replace", u"Cancel"}));
    EXPECT_EQ(ReadFile(dest.path() / "notes.txt"), c.notesAfter) << c.answer;
    // The Cancel and Replace cases give no rows to compare, only the notes file and the status.
    if (!c.rows.empty()) EXPECT_EQ(d().Rows(kResultsList), c.rows);
    EXPECT_EQ(d().GetControlText(kStatusText), c.status);
  }
  // Its own texts of an earlier job are replaced without a question.
  windows_.ClearMessages();
  d().DeleteAllRows(kResultsList);
  d().Click(kConvertDirButton);
  FinishJob();
  // After the Replace case, the texts are the program's own, so nothing is asked and all three
  // documents get rows.
  EXPECT_TRUE(windows_.Messages().empty());
  EXPECT_EQ(d().RowCount(kResultsList), 3);
}

TEST_F(MainDialogTest, ARowsMenuOpensItsTextItsDocumentAndItsFolder) {
  FakeConverters fake;
  TempDir src, dest;
  src.Make("a.docx");
  src.Make("b fail.docx");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  FinishJob();
  // Each menu answer picks an item by index: 0 opens the text, 1 the document, and 2 the target
  // folder.
  windows_.AnswerNextMenu(0);
  d().RightClickRow(kResultsList, 0);
  windows_.AnswerNextMenu(1);
  d().RightClickRow(kResultsList, 0);
  windows_.AnswerNextMenu(2);
  d().RightClickRow(kResultsList, 0);
  // The failed row's menu gets no answer and shows no Open text item, so the shell opens stay at
  // three.
  d().RightClickRow(kResultsList, 1);  // a failed row: no text to open
  ASSERT_EQ(windows_.Menus().size(), 4u);
  EXPECT_EQ(windows_.Menus()[0], (std::vector<std::u16string>{u"Open &text", u"Open &document", u"Show in &folder"}));
  EXPECT_EQ(windows_.Menus()[3], (std::vector<std::u16string>{u"Open &document", u"Show in &folder"}));
  ASSERT_EQ(windows_.ShellOpens().size(), 3u);
  EXPECT_EQ(windows_.ShellOpens()[0].address, U16(dest.path() / "a.txt"));
  EXPECT_EQ(windows_.ShellOpens()[1].address, U16(src.path() / "a.docx"));
  EXPECT_EQ(windows_.ShellOpens()[2].address, dest.Path());
  // The Open Folder button opens the same target folder.
  d().Click(kOpenTargetButton);
  ASSERT_EQ(windows_.ShellOpens().size(), 4u);
  EXPECT_EQ(windows_.ShellOpens()[3].address, dest.Path());
}

TEST_F(MainDialogTest, SettingsAreSavedWhenAJobStarts) {
  FakeConverters fake;
  TempDir src, dest;
  src.Make("a.docx");
  SetPaths(src.path(), dest.path(), false);
  // The Pdf box is cleared before the job starts, so the saved settings must hold it unticked.
  d().Click(kPdfCheck);
  d().Click(kConvertDirButton);
  FinishJob();
  // As if the program had been killed: the next start reads what the job began with.
  ResetJobState();
  const auto read = LoadSettings(SettingsOf(TheJobState()));
  ASSERT_TRUE(read);
  // Applying what was read to the reset state brings back the paths and types the job began with.
  ApplySettings(TheJobState(), *read);
  JobState& s = TheJobState();
  std::lock_guard lock(s.mutex);
  EXPECT_EQ(s.srcDir, src.Path());
  EXPECT_EQ(s.destDir, dest.Path());
  EXPECT_FALSE(s.typeFilter.isPdf);
}

// Enter converts the source the person worked with last (browsed, typed,
// dropped or converted), and the next start remembers which.
TEST_F(MainDialogTest, TheDefaultButtonFollowsTheSourceUsedLast) {
  FakeConverters fake;
  TempDir src, dest;
  const fs::path document = src.Make("a.rtf");
  SetPaths(src.path(), dest.path(), false);
  // SetPaths touches only the shared state and not the fields, so a first start's default is the
  // directory button.
  EXPECT_EQ(d().DefaultButton(), kConvertDirButton) << "a first start: the directory";

  d().TypeText(kSourceFileEdit, U16(document));
  EXPECT_EQ(d().DefaultButton(), kConvertFileButton);
  d().TypeText(kTargetDirEdit, dest.Path());
  EXPECT_EQ(d().DefaultButton(), kConvertFileButton) << "the target is no source";
  d().DropFiles({src.Path()});
  EXPECT_EQ(d().DefaultButton(), kConvertDirButton);
  // A file dialog closed with no path still makes the source file the default.
  windows_.AnswerNextFileDialog(std::nullopt);
  d().Click(kBrowseSourceFileButton);
  EXPECT_EQ(d().DefaultButton(), kConvertFileButton);
  d().PressEnter();
  ASSERT_TRUE(handler_.Job().IsRunning()) << "Enter converted the source document";
  FinishJob();
  ASSERT_EQ(d().RowCount(kResultsList), 1);
  EXPECT_EQ(d().ItemText(kResultsList, 0, 1), U16(document));
  d().Close();

  ResetJobState();
  CQuillmereDlg second;
  HeadlessDialog& next = windows_.Open(kMainDialogTemplate, second);
  // The file source used last comes back. Converting the directory in this second start makes the
  // third start default to the directory.
  EXPECT_EQ(next.DefaultButton(), kConvertFileButton);
  next.Click(kConvertDirButton);
  FinishJobOf(second, next);
  next.Close();

  ResetJobState();
  CQuillmereDlg third;
  EXPECT_EQ(windows_.Open(kMainDialogTemplate, third).DefaultButton(), kConvertDirButton);
}

// Where the window was and how wide its columns were come back at the next
// start, kept on the screen there is now.
TEST_F(MainDialogTest, TheWindowComesBackWhereItWasLeft) {
  const std::vector<int> defaults = d().ListColumnWidths(kResultsList);
  EXPECT_EQ(defaults, (std::vector<int>{44, 200, 200, 200}));
  d().SetPlacement({100, 40, 900, 680});
  // Only columns 1 and 3 change, so column 0 keeps 44 and column 2 keeps 200.
  d().SetListColumnWidth(kResultsList, 1, 400);
  d().SetListColumnWidth(kResultsList, 3, 120);
  d().Close();

  ResetJobState();
  CQuillmereDlg second;
  HeadlessDialog& next = windows_.Open(kMainDialogTemplate, second);
  EXPECT_EQ(next.Placement(), (WindowRect{100, 40, 900, 680}));
  EXPECT_EQ(next.ListColumnWidths(kResultsList), (std::vector<int>{44, 400, 200, 120}));

  // The next start is on a smaller screen: the window is moved and shrunk onto it.
  next.Close();
  // A single screen, 1024 wide and 700 high.
  windows_.SetScreens({{0, 0, 1024, 700}});
  ResetJobState();
  CQuillmereDlg third;
  HeadlessDialog& small = windows_.Open(kMainDialogTemplate, third);
  // Of the four values only the second changes, from 40 to 20, so that the window fits the smaller
  // screen.
  EXPECT_EQ(small.Placement(), (WindowRect{100, 20, 900, 680}));
}

// The Output boxes: one format ticked at a time, remembered across starts,
// and a job writes NAME.md in that format through the worker.
TEST_F(MainDialogTest, TheOutputChoiceIsOneBoxRememberedAndWritten) {
  // The output boxes act as one choice. A click ticks its box and clears the others, and a click
  // on the ticked box leaves it ticked.
  EXPECT_TRUE(d().IsChecked(kPlainTextCheck));
  EXPECT_FALSE(d().IsChecked(kMarkdownCheck) || d().IsChecked(kJsonCheck));
  d().Click(kJsonCheck);
  d().Click(kMarkdownCheck);
  d().Click(kMarkdownCheck);  // the ticked box stays ticked
  EXPECT_TRUE(d().IsChecked(kMarkdownCheck));
  EXPECT_FALSE(d().IsChecked(kPlainTextCheck) || d().IsChecked(kJsonCheck));

  TempDir src, dest;
  {
    // The inner block closes the stream, so the file is written out before the job reads it.
    std::ofstream(src.path() / "page.html") << "<html><body><p>Some *words* here</p></body></html>";
  }
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  FinishJob();
  // The target takes the .md extension of the chosen output.
  EXPECT_EQ(d().Rows(kResultsList),
            (Rows{{u"1", U16(src.path() / "page.html"), U16(dest.path() / "page.md"), u"Converted"}}));
  std::ifstream in(dest.path() / "page.md");
  const std::string markdown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The Markdown starts with a front-matter block naming the source and its type, and asterisks in
  // the text are escaped with a backslash.
  EXPECT_TRUE(markdown.starts_with("---\nsource: \"page.html\"\ntype: \"html\"\n---\n")) << markdown;
  EXPECT_NE(markdown.find("Some \\*words\\* here"), std::string::npos) << markdown;

  d().Close();
  ResetJobState();
  CQuillmereDlg second;
  HeadlessDialog& next = windows_.Open(kMainDialogTemplate, second);
  // The Markdown choice comes back at the next start.
  EXPECT_TRUE(next.IsChecked(kMarkdownCheck));
  EXPECT_FALSE(next.IsChecked(kPlainTextCheck));
  next.Close();
}

// Rows nobody saved are never cleared without asking; a new source alone
// clears nothing.
TEST_F(MainDialogTest, UnsavedRowsAreKeptUntilThePersonSaysWhatToDoWithThem) {
  FakeConverters fake;
  TempDir src, dest, other, lists;
  src.Make("a.rtf");
  src.Make("b.rtf");
  other.Make("c.rtf");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  FinishJob();
  ASSERT_EQ(d().RowCount(kResultsList), 2);

  // Picking another source folder leaves the two rows in place.
  windows_.AnswerNextFolderPicker(other.Path());
  d().Click(kBrowseSourceDirButton);
  EXPECT_EQ(d().RowCount(kResultsList), 2) << "a new source clears nothing";

  const std::u16string question =
      u"The results list holds 2 rows that were not saved. A new conversion clears it. Save the list first?";
  // Cancel: nothing happens.
  windows_.ClearMessages();
  // The choice indexes the buttons listed below: 0 Save List, 1 Clear it, 2 Cancel.
  windows_.AnswerNextChoice(2);
  d().Click(kConvertDirButton);
  ASSERT_EQ(windows_.Messages().size(), 1u);
  EXPECT_EQ(windows_.Messages()[0].text, question);
  EXPECT_EQ(windows_.Messages()[0].buttons, (std::vector<std::u16string>{u"&Save List...", u"&Clear it", u"Cancel"}));
  EXPECT_FALSE(handler_.Job().IsRunning());
  EXPECT_EQ(d().RowCount(kResultsList), 2);
  // Save first, then the job runs; the saved list holds the two rows.
  windows_.AnswerNextChoice(0);
  // The save dialog's answer is set first, so Save List writes the two rows to first.csv before
  // the list is cleared. The new job, from the other folder, then gives one row.
  windows_.AnswerNextFileDialog(lists.Path("first.csv"));
  d().Click(kConvertDirButton);
  FinishJob();
  EXPECT_NE(ReadFile(lists.path() / "first.csv").find("a.rtf"), std::string::npos);
  EXPECT_EQ(d().RowCount(kResultsList), 1);
  // Saved with Save List: no question before the next job.
  windows_.AnswerNextFileDialog(lists.Path("second.csv"));
  // Saving with the button marks the rows as saved, so the next Convert asks nothing.
  d().Click(kSaveListButton);
  windows_.ClearMessages();
  d().Click(kConvertDirButton);
  FinishJob();
  EXPECT_TRUE(windows_.Messages().empty());
  // Clear it: the job runs without saving.
  windows_.AnswerNextChoice(1);
  d().Click(kConvertDirButton);
  FinishJob();
  // One question was asked and answered Clear it, and the list then holds only the new job's row.
  EXPECT_EQ(windows_.Messages().size(), 1u);
  EXPECT_EQ(d().RowCount(kResultsList), 1);
}

// At start the cursor is in the source used last and Enter converts that one.
TEST_F(MainDialogTest, AtStartEnterConvertsTheFieldTheCursorIsIn) {
  // At a first start the cursor is in the source directory field, and Enter converts the
  // directory.
  EXPECT_EQ(d().FocusedControl(), kSourceDirEdit);
  EXPECT_EQ(d().DefaultButton(), kConvertDirButton);
  // Typing into the source file field makes it the source used last, which the next start restores
  // as both focus and default.
  d().TypeText(kSourceFileEdit, u"/x.doc");
  d().Close();
  ResetJobState();
  CQuillmereDlg second;
  HeadlessDialog& next = windows_.Open(kMainDialogTemplate, second);
  EXPECT_EQ(next.FocusedControl(), kSourceFileEdit);
  EXPECT_EQ(next.DefaultButton(), kConvertFileButton);
}

// Open Folder and a double-click hand the path to the desktop's program, or
// say that there is none, never doing nothing.
TEST_F(MainDialogTest, OpeningWithoutAProgramForItSaysSo) {
  FakeConverters fake;
  TempDir src, dest;
  SetPaths(src.Make("a.rtf"), dest.path(), true);
  d().Click(kConvertFileButton);
  FinishJob();
  // Both desktops are tried in turn on the same converted row, and UseDesktop rebuilds the XDG
  // folders each time.
  for (const auto openers : {DesktopOpeners::Both, DesktopOpeners::None}) {
    UseDesktop(openers);
    windows_.ClearMessages();
    const size_t opened = windows_.ShellOpens().size();
    d().Click(kOpenTargetButton);
    d().DoubleClickRow(kResultsList, 0);
    if (openers == DesktopOpeners::Both) {
      // With both programs set, the folder and the text file are each handed to the shell, the
      // folder first.
      ASSERT_EQ(windows_.ShellOpens().size(), opened + 2);
      EXPECT_EQ(windows_.ShellOpens()[opened].address, dest.Path());
      EXPECT_EQ(windows_.ShellOpens()[opened + 1].address, dest.Path("a.txt"));
      EXPECT_TRUE(windows_.Messages().empty());
    } else {
      EXPECT_EQ(windows_.ShellOpens().size(), opened);
      // With no programs set, nothing is opened and each action shows one message naming its path.
      ASSERT_EQ(windows_.Messages().size(), 2u);
      EXPECT_EQ(windows_.Messages()[0].text,
                u"No program is set up on this desktop to open folders (a file manager). It is " + dest.Path() + u".");
      EXPECT_EQ(windows_.Messages()[1].text,
                u"No program is set up on this desktop to open text files. It is " + dest.Path("a.txt") + u".");
    }
  }
}

TEST_F(MainDialogTest, F1OpensTheHelp) {
  // F1 runs Help modally, and it is the only modal run recorded.
  d().PressF1();
  EXPECT_EQ(windows_.ModalRuns(), (std::vector<int>{kHelpDialogTemplate}));
}

// A mnemonic used twice only moves the focus between its controls (Alt+O
// went from ODT to Open Folder and opened nothing): each dialog's are unique.
TEST(DialogTemplates, NoTwoControlsShareAMnemonic) {
  RegisterProgramResources();
  for (int id : {kMainDialogTemplate, kHelpDialogTemplate, kAboutDialogTemplate, kSupportDialogTemplate}) {
    const DialogTemplate* t = FindDialogTemplate(id);
    ASSERT_NE(t, nullptr) << id;
    std::map<char16_t, std::u16string> owner;
    for (const ControlTemplate& c : t->controls) {
      // Controls that take no prefix, edits and list views are passed over, since their text is
      // not a label with a mnemonic.
      if (c.Has(control_flag::kNoPrefix) || c.kind == ControlKind::Edit || c.kind == ControlKind::ListView) continue;
      const size_t amp = c.text.find(u'&');
      // An ampersand at the very end marks no key.
      if (amp == std::u16string::npos || amp + 1 >= c.text.size()) continue;
      // Upper-casing makes &o and &O the same key, as Alt takes either.
      const char16_t key = char16_t(std::towupper(c.text[amp + 1]));
      // emplace fails on a key that is already owned, and the failure message names both labels.
      EXPECT_TRUE(owner.emplace(key, c.text).second)
          << "template " << id << ": '" << char(key) << "' of " << Utf16ToUtf8(c.text) << " and "
          << Utf16ToUtf8(owner[key]);
    }
  }
}
