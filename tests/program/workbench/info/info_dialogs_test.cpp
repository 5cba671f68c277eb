// The Help, Support and About dialogs, opened from the main dialog.
#include <string>

#include "platform/window/dialog_template.h"
#include "program/engine/doc_types.h"
#include "program/workbench/about_dialog.h"
#include "program/workbench/help_dialog.h"
#include "program/workbench/support_dialog.h"
#include "tests/program/workbench/main_dialog_fixture.h"

namespace {

// The address that the About link and the Support web link hand to the shell. It is also the exact
// text the About link shows, so the tests compare both shell opens and control text against it.
constexpr std::u16string_view kWeb = u"https://www.quillmere.example/";
// The Support mail link opens this address with a mailto: prefix put before it, as the link table
// below expects.
constexpr std::u16string_view kEmail = u"support@quillmere.example";

// Builds on the main-dialog fixture, so the main dialog is already open. It adds a way to open an
// info dialog directly on the same window system, without going through the main dialog's buttons
// or its system menu.
class InfoDialogTest : public MainDialogFixture {
 protected:
  // Opens the dialog of `templateId` on its own, for the driver to play.
  HeadlessDialog& OpenAlone(int templateId, DialogHandler& handler) { return windows_.Open(templateId, handler); }
};

}  // namespace

// Each info dialog gets a modal script that records its caption and the text of its main controls,
// then presses Enter. That ends the modal run, so the click that opened the dialog returns. The
// main dialog then opens Help, Support, About and About again, and ModalRuns lists the template
// ids in that order.
TEST_F(InfoDialogTest, EachOpensModallyFromItsTriggerAndLeavesTheMainDialogOpen) {
  std::map<int, std::u16string> captions;
  std::map<int, std::u16string> shown;
  for (int t : {kAboutDialogTemplate, kHelpDialogTemplate, kSupportDialogTemplate}) {
    // The template id is captured by value, so each script keeps its own dialog's id. The captions
    // and texts maps are captured by reference, so the test can read what the scripts stored after
    // they ran.
    windows_.SetModalScript(t, [&, t](HeadlessDialog& dialog) {
      captions[t] = dialog.Template().caption;
      // Help is checked by its text control 1031 and About by its link 1034. Support has two
      // links, 1036 and 1034, which are joined with a bar so one string covers both.
      shown[t] = t == kHelpDialogTemplate      ? dialog.GetControlText(1031)
                 : t == kSupportDialogTemplate ? dialog.GetControlText(1036) + u"|" + dialog.GetControlText(1034)
                                               : dialog.GetControlText(1034);
      dialog.PressEnter();
    });
  }
  d().Click(kHelpButton);
  d().Click(kSupportButton);
  d().ChooseSystemCommand(kAboutSysCommand);
  // About must open for this command as well, which the fourth entry in the expected runs checks.
  d().ChooseSystemCommand(kAboutSysCommand | 0x3);  // the low four bits are the system's own
  EXPECT_EQ(windows_.ModalRuns(), (std::vector<int>{130, 141, 100, 100}));
  EXPECT_EQ(captions[100], u"About Quillmere");
  EXPECT_EQ(captions[130], u"Help");
  EXPECT_EQ(captions[141], u"Support");
  EXPECT_EQ(shown[130], HelpText());
  EXPECT_EQ(shown[141], u"Email support@quillmere.example|Web  https://www.quillmere.example/");
  EXPECT_EQ(shown[100], kWeb);
  // Closing the info dialogs leaves the main dialog running. The scripts only read text, so no
  // message box appeared and nothing was handed to the shell.
  EXPECT_FALSE(d().HasEnded());
  EXPECT_TRUE(windows_.Messages().empty());
  EXPECT_TRUE(windows_.ShellOpens().empty());
}

// The Help describes this program: every type it reads, nothing of another
// system; it cannot be edited, and it leads to About.
TEST_F(InfoDialogTest, HelpDescribesThisProgramAndCannotBeEdited) {
  const std::u16string text = HelpText();
  // Every type the program reads must be named in the help. Each row's extension is upper-cased by
  // shifting each letter from 'a' to 'A', so docx becomes DOCX. The name is then sought with a
  // space before it, so it must begin a word.
  for (const DocTypeRow& row : kDocTypes) {
    std::u16string name;
    for (char16_t c : row.extension) name += char16_t(c - u'a' + u'A');
    EXPECT_NE(text.find(u" " + name), std::u16string::npos) << Utf16ToUtf8(name);
  }
  // The help must state its count of types in exactly these words.
  EXPECT_NE(text.find(u"16 types"), std::u16string::npos);
  // Words that belong to another system's help, such as a drive letter, must not appear.
  for (const char16_t* wrong : {u"multiply", u"C:", u"Windows"}) EXPECT_EQ(text.find(wrong), std::u16string::npos);
  const DialogTemplate* help = FindDialogTemplate(kHelpDialogTemplate);
  ASSERT_NE(help, nullptr);
  // Only the help text edit is checked: it must carry the read-only flag in the template itself.
  for (const ControlTemplate& c : help->controls)
    if (c.id == kHelpTextEdit) EXPECT_TRUE(c.Has(control_flag::kReadOnly));

  // A handler of its own, opened alone. The edit must show exactly the text that HelpText returns.
  CHelpDlg dialog;
  HeadlessDialog& shown = OpenAlone(kHelpDialogTemplate, dialog);
  EXPECT_EQ(shown.GetControlText(kHelpTextEdit), text);
  // The About button in Help runs About as a modal dialog on top of Help, and Help stays open
  // behind it.
  shown.Click(kHelpAboutButton);
  EXPECT_EQ(windows_.ModalRuns(), (std::vector<int>{kAboutDialogTemplate}));
  EXPECT_FALSE(shown.HasEnded());
  shown.PressEnter();
  EXPECT_TRUE(shown.HasEnded());
  // The first Help has ended, so a fresh handler opens a second one to show that Escape ends it
  // with the cancel result.
  CHelpDlg again;
  HeadlessDialog& escaped = OpenAlone(kHelpDialogTemplate, again);
  escaped.PressEscape();
  EXPECT_EQ(escaped.Result(), kIdCancel);
}

TEST_F(InfoDialogTest, EachLinkOpensItsAddressAndTheDialogStaysOpen) {
  // Both dialogs are open at once on the same window system, so each click's shell open can be
  // matched to the one case it belongs to.
  CAboutDlg about;
  CSupportDlg support;
  HeadlessDialog& a = OpenAlone(kAboutDialogTemplate, about);
  HeadlessDialog& s = OpenAlone(kSupportDialogTemplate, support);
  // One row per link, giving the dialog, the link's control id and the address the shell must
  // receive. The mail link carries the mailto: scheme, so the desktop's mail program handles it
  // rather than a file opener.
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
    // Counting before the click lets each case check that its click added exactly one open,
    // whatever the earlier cases did.
    const size_t before = windows_.ShellOpens().size();
    c.dialog->Click(c.control);
    ASSERT_EQ(windows_.ShellOpens().size(), before + 1);
    EXPECT_EQ(windows_.ShellOpens().back().verb, u"open");
    EXPECT_EQ(windows_.ShellOpens().back().address, c.address);
    EXPECT_FALSE(c.dialog->HasEnded());
  }
  // Clicking leaves the link labels as they were: the Support labels still read as at the start.
  EXPECT_EQ(s.GetControlText(1036), u"Email support@quillmere.example");
  EXPECT_EQ(s.GetControlText(1034), u"Web  https://www.quillmere.example/");
  // OK closes either dialog.
  a.Click(kIdOk);
  // OK ends each dialog with the OK result and opens nothing, so the shell saw only the three link
  // opens.
  s.Click(kIdOk);
  EXPECT_EQ(a.Result(), kIdOk);
  EXPECT_EQ(s.Result(), kIdOk);
  EXPECT_EQ(windows_.ShellOpens().size(), 3u);
}

TEST_F(InfoDialogTest, AboutLinkHasItsUnderlinedFontAndTheSupportLinksKeepTheDialogFont) {
  CAboutDlg about;
  HeadlessDialog& a = OpenAlone(kAboutDialogTemplate, about);
  // The About link is given its own font when it opens. The expected values are the exact ones it
  // must carry: normal weight 400, with only the underline set.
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
  // Neither Support link has a font value, so both are drawn in the dialog's own font.
  EXPECT_FALSE(s.Control(1034)->font.has_value());
  EXPECT_FALSE(s.Control(1036)->font.has_value());
}

TEST_F(InfoDialogTest, JobGoesOnWhileHelpOrSupportIsOpen) {
  // Records the converter runs of this test. A name containing "slow" keeps its document in work
  // longer, which the next lines rely on.
  FakeConverters fake;
  TempDir src, dest;
  src.Make("a.docx");
  src.Make("b slow.pdf");  // still in work when Help closes
  SetPaths(src.path(), dest.path(), false);
  d().Click(kConvertDirButton);
  ASSERT_TRUE(handler_.Job().IsRunning());
  // While Help is open the timer ticks and shows the rows;
  // the job's first document is done before Help closes.
  windows_.SetModalScript(kHelpDialogTemplate, [&](HeadlessDialog& help) {
    // Help's script pumps the window layer and advances the progress timer until a row shows. So
    // while a modal dialog holds the loop, the main dialog's timer still updates its rows and bar.
    ASSERT_TRUE(windows_.PumpUntil(
        [&] {
          d().AdvanceTimers(std::chrono::milliseconds(kProgressTimerPeriodMs));
          return d().RowCount(kResultsList) >= 1;
        },
        std::chrono::seconds(30)));
    // With two documents, one done is 1 of 2, which the bar shows as 50 percent.
    EXPECT_GE(d().ProgressPosition(kProgressBar), 50);
    help.PressEscape();
  });
  // Support's script closes only once the worker has finished both documents.
  windows_.SetModalScript(kSupportDialogTemplate, [&](HeadlessDialog& support) {
    ASSERT_TRUE(windows_.PumpUntil([&] { return handler_.Job().WorkerFinished(); }, std::chrono::seconds(30)));
    support.Click(kIdOk);
  });
  d().Click(kHelpButton);
  // The slow document is still in work after Help closes, so the job still counts as running.
  EXPECT_TRUE(handler_.Job().IsRunning());
  d().Click(kSupportButton);
  // The worker is done, but the job is marked over only by the next timer tick, which this call
  // gives.
  d().AdvanceTimers(std::chrono::milliseconds(kProgressTimerPeriodMs));
  EXPECT_FALSE(handler_.Job().IsRunning());
  const auto rows = d().Rows(kResultsList);
  ASSERT_EQ(rows.size(), 2u);
  // Column 2 holds the target or "Failure". Neither document failed, and each one ran its
  // converter once.
  for (const auto& row : rows) EXPECT_NE(row.at(2), u"Failure");
  EXPECT_EQ(fake.Runs().size(), 2u);
}
