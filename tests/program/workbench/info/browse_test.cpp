// The three browse buttons of the main dialog and their pickers.
#include <string>

#include "program/workbench/browse.h"
#include "tests/program/workbench/main_dialog_fixture.h"

namespace {

using Answer = std::optional<std::u16string>;

// One entry per browse button: the button, the JobState member and the edit box it updates, and
// whether it opens a file dialog or a folder picker.
struct Picker {
  const char* name;
  int button;
  // A pointer to member, so one loop can read or compare whichever path a picker owns.
  std::u16string JobState::*field;
  int edit;
  bool isFile;
  // Only folder requests are checked against this title; the file entry carries an empty one.
  std::u16string_view title;  // folder pickers only
};

// Tests index the recorded folder requests in this order, so the source directory picker must come
// before the target one.
const Picker kPickers[] = {
    {"source file", kBrowseSourceFileButton, &JobState::srcFile, kSourceFileEdit, true, u""},
    {"source directory", kBrowseSourceDirButton, &JobState::srcDir, kSourceDirEdit, false,
     u"Open Document Directory to convert"},
    {"target directory", kBrowseTargetDirButton, &JobState::destDir, kTargetDirEdit, false,
     u"Select Directory to save"},
};

// The three paths compared as one value, so a single check shows that the chosen path changed and
// the other two did not.
struct Paths {
  std::u16string srcFile, srcDir, destDir;
  bool operator==(const Paths&) const = default;
};

class BrowseTest : public MainDialogFixture {
 protected:
  // Known paths in the state and the edit boxes, and two rows of an earlier job.
  void SetUpBefore() {
    {
      // Written under the state's mutex, like every read of the state in this fixture.
      JobState& s = TheJobState();
      std::lock_guard lock(s.mutex);
      s.srcFile = before_.srcFile;
      s.srcDir = before_.srcDir;
      s.destDir = before_.destDir;
    }
    d().SetControlText(kSourceFileEdit, before_.srcFile);
    d().SetControlText(kSourceDirEdit, before_.srcDir);
    d().SetControlText(kTargetDirEdit, before_.destDir);
    // Two rows from an earlier job let the tests see whether browsing keeps the results list.
    d().DeleteAllRows(kResultsList);
    AddResultRow(d(), 0, 1, {u"/old/a.doc", u"/old/a.txt"});
    AddResultRow(d(), 1, 2, {u"/old/b.pdf", u"Failure"});
  }
  Paths StatePaths() {
    JobState& s = TheJobState();
    std::lock_guard lock(s.mutex);
    return {s.srcFile, s.srcDir, s.destDir};
  }
  Paths EditPaths() {
    return {d().GetControlText(kSourceFileEdit), d().GetControlText(kSourceDirEdit),
            d().GetControlText(kTargetDirEdit)};
  }
  // Queues the answer on the queue that matches the picker's kind; a nullopt answer acts as
  // Cancel.
  void Answer(const Picker& p, ::Answer answer) {
    if (p.isFile)
      windows_.AnswerNextFileDialog(std::move(answer));
    else
      windows_.AnswerNextFolderPicker(std::move(answer));
  }
  // Builds the paths expected after choosing `path` with picker p: before_ with only p's field
  // replaced. For example, the target picker with /x gives {/before/report.doc, /before/documents,
  // /x}.
  Paths With(const Picker& p, const std::u16string& path) {
    Paths expected = before_;
    if (p.field == &JobState::srcFile) expected.srcFile = path;
    if (p.field == &JobState::srcDir) expected.srcDir = path;
    if (p.field == &JobState::destDir) expected.destDir = path;
    return expected;
  }

  // The paths SetUpBefore puts in place, which With and the equality checks compare against.
  const Paths before_{u"/before/report.doc", u"/before/documents", u"/before/texts"};
};

}  // namespace

TEST_F(BrowseTest, EachPickerAsksWithItsTitleFilterAndFlags) {
  // No answers are queued here; only the recorded requests are checked.
  for (const Picker& p : kPickers) d().Click(p.button);
  ASSERT_EQ(windows_.FileRequests().size(), 1u);
  const HeadlessFileRequest& file = windows_.FileRequests()[0];
  EXPECT_FALSE(file.save);
  EXPECT_EQ(file.request.title, u"");
  EXPECT_EQ(file.request.filter,
            u"Documents (*.DOC;*.DOCX;*.HTM;*.HTML;*.ODT;*.PDF;*.PPTX;*.RTF;*.XLS;*.XLSX;*.ODS;*.PPT;*.ODP;*.EPUB;*.EML;*.MSG)|"
            u"*.doc;*.docx;*.htm;*.html;*.odt;*.pdf;*.pptx;*.rtf;*.xls;*.xlsx;*.ods;*.ppt;*.odp;*.epub;*.eml;*.msg");
  // Overwrite and create prompts.
  EXPECT_EQ(file.request.flags, 0x00002002u);
  EXPECT_EQ(file.request.initialName, u"");
  EXPECT_EQ(file.request.defaultExtension, u"");

  ASSERT_EQ(windows_.FolderRequests().size(), 2u);
  EXPECT_EQ(windows_.FolderRequests()[0].title, u"Open Document Directory to convert");
  EXPECT_EQ(windows_.FolderRequests()[1].title, u"Select Directory to save");
}

TEST_F(BrowseTest, CancelOrNoPathChangesNothing) {
  // Cancel, and an item with no file-system path (an empty path).
  for (const ::Answer& answer : {::Answer(), ::Answer(u"")}) {
    for (const Picker& p : kPickers) {
      SCOPED_TRACE(p.name);
      SetUpBefore();
      Answer(p, answer);
      d().Click(p.button);
      EXPECT_EQ(StatePaths(), before_);
      EXPECT_EQ(EditPaths(), before_);
      EXPECT_EQ(d().RowCount(kResultsList), 2);
    }
  }
  // Two answers for each of three pickers gives six requests.
  EXPECT_EQ(windows_.FileRequests().size() + windows_.FolderRequests().size(), 6u) << "every picker was shown";
}

TEST_F(BrowseTest, ChoiceIsStoredAndShownAndTheListIsKept) {
  TempDir dir;
  for (const Picker& p : kPickers) {
    SCOPED_TRACE(p.name);
    SetUpBefore();
    // A typed name of a missing document is taken as it is and not created.
    const std::u16string chosen = U16(dir.path() / (p.isFile ? "not yet.doc" : "chosen dir"));
    Answer(p, chosen);
    d().Click(p.button);
    EXPECT_EQ(StatePaths(), With(p, chosen));
    EXPECT_EQ(EditPaths(), With(p, chosen));
    EXPECT_EQ(d().RowCount(kResultsList), 2) << "the next Convert asks before the rows go";
    const HeadlessControl* list = d().Control(kResultsList);
    EXPECT_EQ(list->columns, (std::vector<std::u16string>{u"ID", u"Source File", u"Target File", u"Reason"}));
  }
  EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is created";
  JobState& s = TheJobState();
  std::lock_guard lock(s.mutex);
  // Browsing leaves the type filter at its default and leaves subdirectory search on.
  EXPECT_EQ(s.typeFilter, TypeFilter());
  EXPECT_TRUE(s.isSubDir);
}

TEST_F(BrowseTest, PathIsStoredExactlyAsThePickerGivesIt) {
  // The root keeps its separator; nothing is added, trimmed or checked.
  for (std::u16string_view path : {u"/", u"/srv/texts/", u"relative/dir", u"/tmp/ spaced \u00e9\u4e2d"}) {
    windows_.AnswerNextFolderPicker(std::u16string(path));
    d().Click(kBrowseTargetDirButton);
    EXPECT_EQ(StatePaths().destDir, path);
    EXPECT_EQ(d().GetControlText(kTargetDirEdit), path);
  }
}

TEST_F(BrowseTest, PathsOfAnyLengthAreTaken) {
  // Far past the 260 units of a Windows picker's buffer.
  const std::u16string longPath = u"/" + std::u16string(300, u'd') + u"/" + std::u16string(200, u'e');
  for (const Picker& p : kPickers) {
    SCOPED_TRACE(p.name);
    SetUpBefore();
    Answer(p, longPath);
    d().Click(p.button);
    EXPECT_EQ(StatePaths(), With(p, longPath));
  }
  windows_.AnswerNextFolderPicker(u"/here");
  // BrowseForFolder returns the picker's answer unchanged and passes the given title through.
  EXPECT_EQ(BrowseForFolder(d(), u"Pick"), u"/here");
  EXPECT_EQ(windows_.FolderRequests().back().title, u"Pick");
}

TEST_F(BrowseTest, EachPickerOpensAtTheFolderOfItsCurrentValue) {
  SetUpBefore();
  for (const Picker& p : kPickers) d().Click(p.button);
  ASSERT_EQ(windows_.FileRequests().size(), 1u);
  // The file picker opens at the parent folder of the source file, while folder pickers open at
  // the folder itself.
  EXPECT_EQ(windows_.FileRequests()[0].request.initialDirectory, u"/before");
  ASSERT_EQ(windows_.FolderRequests().size(), 2u);
  EXPECT_EQ(windows_.FolderRequests()[0].initialDirectory, u"/before/documents");
  EXPECT_EQ(windows_.FolderRequests()[1].initialDirectory, u"/before/texts");

  // A document at the root opens the root; no value leaves the choice to the system.
  {
    JobState& s = TheJobState();
    std::lock_guard lock(s.mutex);
    s.srcFile = u"/a.doc";
    s.srcDir.clear();
  }
  d().Click(kBrowseSourceFileButton);
  d().Click(kBrowseSourceDirButton);
  // /a.doc has the root as its parent, and an empty srcDir gives an empty initial directory.
  EXPECT_EQ(windows_.FileRequests().back().request.initialDirectory, u"/");
  EXPECT_EQ(windows_.FolderRequests().back().initialDirectory, u"");
}

TEST_F(BrowseTest, BrowsingWhileAJobRunsLeavesTheJobToItsOwnPaths) {
  FakeConverters fake;
  TempDir src, dest, elsewhere;
  src.Make("a.docx");
  src.Make("b.odt");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  // The job is still running here, so both browses below happen in the middle of the job.
  ASSERT_TRUE(handler_.Job().IsRunning());
  windows_.AnswerNextFolderPicker(elsewhere.Path());
  d().Click(kBrowseTargetDirButton);
  windows_.AnswerNextFolderPicker(elsewhere.Path());
  d().Click(kBrowseSourceDirButton);
  // Pumps the window layer for up to a minute until the worker ends; the worker's calls into the
  // dialog are served by this pumping.
  ASSERT_TRUE(windows_.PumpUntil([&] { return handler_.Job().WorkerFinished(); }, std::chrono::seconds(60)));
  // Advancing one progress timer period lets the dialog act on the finished worker, after which
  // IsRunning reports false.
  d().AdvanceTimers(std::chrono::milliseconds(kProgressTimerPeriodMs));
  EXPECT_FALSE(handler_.Job().IsRunning());
  // The state holds the new target, yet the files landed in the old one and elsewhere stays empty,
  // so the running job kept the paths it started with.
  EXPECT_EQ(StatePaths().destDir, elsewhere.Path());
  EXPECT_TRUE(fs::exists(dest.path() / "a.txt"));
  EXPECT_TRUE(fs::exists(dest.path() / "b.txt"));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}
