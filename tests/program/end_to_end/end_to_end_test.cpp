// The whole product on one directory: the main dialog's job with the real
// library, the real converters beside it and the real settings code.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "platform/core/files.h"
#include "platform/window/window_headless.h"
#include "program/resources/resources.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/job.h"
#include "program/workbench/main_dialog.h"
#include "tests/program/workbench/test_support.h"

using namespace std::chrono_literals;

namespace {
// Reads the whole file as raw bytes, so line ends and any byte-order mark reach the assertions
// unchanged.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EndToEnd, DirectoryOfMixedDocumentsBecomesTextFiles) {
  // Each test starts from registered resources, a fresh settings file and reset job state, and
  // points the converters at the build's binary directory; the test's last line clears those
  // convert settings again.
  RegisterProgramResources();
  SetApplicationName(u"Quillmere");
  UseFreshSettingsFile();
  ResetJobState();
  SetConvertSettings({QM_BIN_DIR, kConverterTimeLimit});

  TempDir src, dest;
  src.Make("page.html",
           "<html><head><title>Title</title><script>var hidden=1;</script></head>"
           "<body><p>Hello &amp; caf&eacute;</p><ul><li>one</li></ul></body></html>");
  src.Make("sub/note.rtf", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}Plain \\b bold\\b0  text\\par Second\\par}");
  fs::copy_file(fs::path(QM_SOURCE_DIR) / "tests/fixtures/pdf/hello.pdf", src.path() / "hello.pdf");
  src.Make("page.rtf", "{\\rtf1\\ansi Same base name\\par}");
  // Neither of these files is what its extension claims, so both must end as Failure rows without
  // stopping the rest of the run.
  src.Make("broken.docx", "this is not a zip package");
  src.Make("REPORT.DOC", "not a Word document, whatever its extension says");
  {
    // The directories go into the shared job state under its mutex before the dialog opens, and
    // the dialog's convert button reads them from there.
    JobState& s = TheJobState();
    std::lock_guard lock(s.mutex);
    s.srcDir = src.Path();
    s.destDir = dest.Path();
  }

  HeadlessWindowSystem windows;
  CQuillmereDlg handler;
  HeadlessDialog& d = windows.Open(kMainDialogTemplate, handler);
  // The click starts the job; PumpUntil runs the headless message loop until the worker reports it
  // has finished, and fails after two minutes.
  d.Click(kConvertDirButton);
  ASSERT_TRUE(windows.PumpUntil([&] { return handler.Job().WorkerFinished(); }, 120s));
  // One more timer period lets the progress timer tick after the worker has finished, before the
  // bar's visibility is checked.
  d.AdvanceTimers(std::chrono::milliseconds(kProgressTimerPeriodMs));
  EXPECT_FALSE(d.IsVisible(kProgressBar));

  std::map<std::string, std::string> outcome;  // source file name -> outcome
  int number = 0;
  // Rows are numbered from 1 in column 0; column 1 holds the source path, of which only the file
  // name is used as the key, and column 2 holds the outcome: a target path or a failure word.
  for (const auto& row : d.Rows(kResultsList)) {
    EXPECT_EQ(row.at(0), Utf8ToUtf16(std::to_string(++number)));
    outcome[fs::path(Utf16ToUtf8(row.at(1))).filename().string()] = Utf16ToUtf8(row.at(2));
  }
  // Six keys prove that no document was dropped and that no two rows share a source file name.
  ASSERT_EQ(outcome.size(), 6u) << "REPORT.DOC is collected in any letter case";
  EXPECT_EQ(outcome["REPORT.DOC"], "Failure");
  EXPECT_EQ(outcome["broken.docx"], "Failure");
  EXPECT_EQ(outcome["hello.pdf"], (dest.path() / "hello.txt").string());
  EXPECT_EQ(outcome["note.rtf"], (dest.path() / "note.txt").string());
  // page.html and page.rtf share a base name: one of them goes to "page (2).txt".
  std::set<std::string> pages{outcome["page.html"], outcome["page.rtf"]};
  EXPECT_EQ(pages, (std::set<std::string>{(dest.path() / "page.txt").string(), (dest.path() / "page (2).txt").string()}));

  // The HTML text must have its entities decoded and the script's contents left out.
  const std::string html = ReadBytes(outcome["page.html"]);
  EXPECT_NE(html.find("Hello & caf\xC3\xA9"), std::string::npos) << html;
  EXPECT_EQ(html.find("hidden"), std::string::npos) << html;
  const std::string rtf = ReadBytes(dest.path() / "note.txt");
  EXPECT_NE(rtf.find("Plain bold text\r\nSecond"), std::string::npos) << rtf;
  EXPECT_NE(ReadBytes(dest.path() / "hello.txt").find("Hello"), std::string::npos);
  // Every written text file apart from the manifest must start without a byte-order mark and end
  // each line with CR LF: each LF found must follow a CR, so an LF at offset 0 also fails.
  for (const auto& entry : fs::directory_iterator(dest.path())) {
    if (entry.path().filename() == ".quillmere") continue;  // the folder's manifest
    const std::string text = ReadBytes(entry.path());
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF") << entry.path() << " starts with a byte-order mark";
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << entry.path() << " has a bare LF at " << i;
  }
  // Clearing the convert settings keeps this test's binary directory out of later tests.
  SetConvertSettings({});
}
// Names from old archives that are not UTF-8: the folder is walked, the
// document converted under its own bytes, and the list shows U+FFFD.
TEST(EndToEnd, NamesThatAreNotUtf8AreConvertedAndShownReplaced) {
  RegisterProgramResources();
  SetApplicationName(u"Quillmere");
  UseFreshSettingsFile();
  ResetJobState();
  SetConvertSettings({QM_BIN_DIR, kConverterTimeLimit});

  TempDir src, dest;
  // Both documents sit in a folder whose name holds a byte that is not valid UTF-8, and the .rtf's
  // own name holds two more.
  src.Make("Archiv \xC4rger/R\xE9sum\xE9.rtf", "{\\rtf1\\ansi old archive\\par}");
  src.Make("Archiv \xC4rger/page.html", "<html><body><p>beside it</p></body></html>");
  {
    JobState& s = TheJobState();
    std::lock_guard lock(s.mutex);
    // PathFromNative turns the native byte paths into the form the job state holds; isSubDir makes
    // the walk descend into the folder.
    s.srcDir = PathFromNative(src.path().string());
    s.destDir = PathFromNative(dest.path().string());
    s.isSubDir = true;
  }
  HeadlessWindowSystem windows;
  CQuillmereDlg handler;
  HeadlessDialog& d = windows.Open(kMainDialogTemplate, handler);
  d.Click(kConvertDirButton);
  ASSERT_TRUE(windows.PumpUntil([&] { return handler.Job().WorkerFinished(); }, 120s));
  d.AdvanceTimers(std::chrono::milliseconds(kProgressTimerPeriodMs));

  // Rows come in no fixed order, so sources and targets are compared as sets.
  const auto rows = d.Rows(kResultsList);
  ASSERT_EQ(rows.size(), 2u);
  std::set<std::u16string> sources, targets;
  for (const auto& row : rows) {
    sources.insert(row.at(1));
    targets.insert(row.at(2));
  }
  // Each byte that is not UTF-8 is shown as U+FFFD, in the folder part as well as in the file
  // name.
  const std::u16string shownDir = PathFromNative(src.path().string()) + u"/Archiv \xFFFDrger/";
  EXPECT_EQ(sources, (std::set<std::u16string>{shownDir + u"R\xFFFDsum\xFFFD.rtf", shownDir + u"page.html"}));
  const std::u16string destShown = PathFromNative(dest.path().string()) + u"/";
  // Targets lie directly in dest: the source folder is not mirrored although subdirectories were
  // walked.
  EXPECT_EQ(targets, (std::set<std::u16string>{destShown + u"R\xFFFDsum\xFFFD.txt", destShown + u"page.txt"}));
  // On disk the target keeps the source's original bytes, so it is opened by them and not by the
  // replaced form the list shows.
  EXPECT_NE(ReadBytes(dest.path() / "R\xE9sum\xE9.txt").find("old archive"), std::string::npos);
  EXPECT_NE(ReadBytes(dest.path() / "page.txt").find("beside it"), std::string::npos);
  SetConvertSettings({});
}
}  // namespace
