// The Help, Support and About dialogs, opened from the main dialog.
#include <string>

#include "program/workbench/about_dialog.h"
#include "program/workbench/help_dialog.h"
#include "program/workbench/support_dialog.h"
#include "tests/program/workbench/main_dialog_fixture.h"

namespace {

constexpr std::u16string_view kWeb = u"https://www.quillmere.example/";
constexpr std::u16string_view kEmail = u"support@quillmere.example";

// The fifteen pieces of the Help text, as the user is to read them.
std::u16string ExpectedHelpText() {
  const std::u16string pieces[] = {
      u"Quillmere is text tool to convert doc, docx, htm, html, odt, pdf, pptx, rtf documents to text file.\r\n\r\n",
      u"FAQ \r\n",
      u"1. Question: How to convert single document? \r\n",
      u"Answer: Click  Browse Button of Source File, select a document file, and click Convert Button, it will convert "
      u"to text file.\r\n",
      u"2. Question: How to convert multiply files? \r\n",
      u"Answer: Click  Browse Dir Button of Source Directory, select a directory which contain multiply documents, and "
      u"click Convert Button, it will convert all documents in directory.\r\n",
      u"3. Question: How to change save path of text files? \r\n",
      u"Answer: Click  Browse Dir Button of Target Directory, it will change save path of text files.\r\n",
      u"4. Question: How to save convert information? \r\n",
      u"Answer: Click  Save List Button to save convert information.\r\n\r\n",
      u"5. Question: Convert file Failure? \r\n",
      u"Answer: Not recommend to use C: as Target Directory to save convert files.It will cause error on Windows "
      u"8/10.\r\n\r\n",
      u"Quillmere  Version 1.3 \r\n",
      u"Web https://www.quillmere.example/\r\n",
      u"Technology Support support@quillmere.example\r\n",
  };
  std::u16string text;
  for (const auto& piece : pieces) text += piece;
  return text;
}

class InfoDialogTest : public MainDialogFixture {
 protected:
  // Opens the dialog of `templateId` on its own, for the driver to play.
  HeadlessDialog& OpenAlone(int templateId, DialogHandler& handler) { return windows_.Open(templateId, handler); }
};

}  // namespace

TEST_F(InfoDialogTest, EachOpensModallyFromItsTriggerAndLeavesTheMainDialogOpen) {
  std::map<int, std::u16string> captions;
  std::map<int, std::u16string> shown;
  for (int t : {kAboutDialogTemplate, kHelpDialogTemplate, kSupportDialogTemplate}) {
    windows_.SetModalScript(t, [&, t](HeadlessDialog& dialog) {
      captions[t] = dialog.Template().caption;
      shown[t] = t == kHelpDialogTemplate      ? dialog.GetControlText(1031)
                 : t == kSupportDialogTemplate ? dialog.GetControlText(1036) + u"|" + dialog.GetControlText(1034)
                                               : dialog.GetControlText(1034);
      dialog.PressEnter();
    });
  }
  d().Click(kHelpButton);
  d().Click(kSupportButton);
  d().ChooseSystemCommand(kAboutSysCommand);
  d().ChooseSystemCommand(kAboutSysCommand | 0x3);  // the low four bits are the system's own
  EXPECT_EQ(windows_.ModalRuns(), (std::vector<int>{130, 141, 100, 100}));
  EXPECT_EQ(captions[100], u"About Quillmere");
  EXPECT_EQ(captions[130], u"Help");
  EXPECT_EQ(captions[141], u"Support");
  EXPECT_EQ(shown[130], ExpectedHelpText());
  EXPECT_EQ(shown[141], u"Email support@quillmere.example|Web  https://www.quillmere.example/");
  EXPECT_EQ(shown[100], kWeb);
  EXPECT_FALSE(d().HasEnded());
  EXPECT_TRUE(windows_.Messages().empty());
  EXPECT_TRUE(windows_.ShellOpens().empty());
}

TEST_F(InfoDialogTest, HelpTextIsTheFifteenPiecesAndTypingChangesNothing) {
  EXPECT_EQ(HelpText(), ExpectedHelpText());

  CHelpDlg help;
  HeadlessDialog& first = OpenAlone(kHelpDialogTemplate, help);
  EXPECT_EQ(first.GetControlText(1031), ExpectedHelpText());
  first.TypeText(1031, u"my own notes");
  EXPECT_FALSE(first.HasEnded()) << "typing does not end the dialog";
  first.PressEnter();
  EXPECT_TRUE(first.HasEnded());

  CHelpDlg again;
  HeadlessDialog& second = OpenAlone(kHelpDialogTemplate, again);
  EXPECT_EQ(second.GetControlText(1031), ExpectedHelpText());
  second.Close();
  EXPECT_EQ(second.Result(), kIdCancel);
  CHelpDlg third;
  HeadlessDialog& escaped = OpenAlone(kHelpDialogTemplate, third);
  escaped.PressEscape();
  EXPECT_EQ(escaped.Result(), kIdCancel);
}

TEST_F(InfoDialogTest, EachLinkOpensItsAddressAndTheDialogStaysOpen) {
  CAboutDlg about;
  CSupportDlg support;
  HeadlessDialog& a = OpenAlone(kAboutDialogTemplate, about);
  HeadlessDialog& s = OpenAlone(kSupportDialogTemplate, support);
  const struct {
    HeadlessDialog* dialog;
    int control;
    std::u16string address;
  } cases[] = {
      {&a, 1034, std::u16string(kWeb)},
      {&s, 1034, std::u16string(kWeb)},
      {&s, 1036, u"mailto:" + std::u16string(kEmail)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    const size_t before = windows_.ShellOpens().size();
    c.dialog->Click(c.control);
    ASSERT_EQ(windows_.ShellOpens().size(), before + 1);
    EXPECT_EQ(windows_.ShellOpens().back().verb, u"open");
    EXPECT_EQ(windows_.ShellOpens().back().address, c.address);
    EXPECT_FALSE(c.dialog->HasEnded());
  }
  EXPECT_EQ(s.GetControlText(1036), u"Email support@quillmere.example");
  EXPECT_EQ(s.GetControlText(1034), u"Web  https://www.quillmere.example/");
  // OK closes either dialog.
  a.Click(kIdOk);
  s.Click(kIdOk);
  EXPECT_EQ(a.Result(), kIdOk);
  EXPECT_EQ(s.Result(), kIdOk);
  EXPECT_EQ(windows_.ShellOpens().size(), 3u);
}

TEST_F(InfoDialogTest, AboutLinkHasItsUnderlinedFontAndTheSupportLinksKeepTheDialogFont) {
  CAboutDlg about;
  HeadlessDialog& a = OpenAlone(kAboutDialogTemplate, about);
  const HeadlessControl* link = a.Control(1034);
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(link->font.has_value());
  const FontDescription& f = *link->font;
  EXPECT_EQ(f.height, -15);
  EXPECT_EQ(f.width, -7);
  EXPECT_EQ(f.weight, 400);
  EXPECT_FALSE(f.italic);
  EXPECT_TRUE(f.underline);
  EXPECT_FALSE(f.strikeOut);
  EXPECT_EQ(f.faceName, u"\u5fae\u8f6f\u96c5\u9ed1");

  CSupportDlg support;
  HeadlessDialog& s = OpenAlone(kSupportDialogTemplate, support);
  EXPECT_FALSE(s.Control(1034)->font.has_value());
  EXPECT_FALSE(s.Control(1036)->font.has_value());
}

TEST_F(InfoDialogTest, JobGoesOnWhileHelpOrSupportIsOpen) {
  FakeConverters fake;
  TempDir src, dest;
  src.Make("a.docx");
  src.Make("b.pdf");
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  ASSERT_TRUE(windows_.WaitForWorkerCall(std::chrono::seconds(30)));
  // While Help is open the worker's calls are served and the timer ticks;
  // the job's first document is done before Help closes.
  windows_.SetModalScript(kHelpDialogTemplate, [&](HeadlessDialog& help) {
    ASSERT_TRUE(windows_.PumpUntil([&] { return d().RowCount(kResultsList) >= 1; }, std::chrono::seconds(30)));
    d().AdvanceTimers(std::chrono::milliseconds(kProgressTimerPeriodMs));
    EXPECT_GE(d().ProgressPosition(kProgressBar), 15);
    help.PressEscape();
  });
  windows_.SetModalScript(kSupportDialogTemplate, [&](HeadlessDialog& support) {
    ASSERT_TRUE(windows_.PumpUntil([&] { return handler_.Job().WorkerFinished(); }, std::chrono::seconds(30)));
    support.Click(kIdOk);
  });
  d().Click(kHelpButton);
  EXPECT_TRUE(handler_.Job().IsRunning());
  d().Click(kSupportButton);
  d().AdvanceTimers(std::chrono::milliseconds(kProgressTimerPeriodMs));
  EXPECT_FALSE(handler_.Job().IsRunning());
  const auto rows = d().Rows(kResultsList);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_NE(row.at(2), u"Failure");
  EXPECT_EQ(fake.Runs().size(), 2u);
}
