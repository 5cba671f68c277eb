// The information dialogs and the pickers on the Qt realisation, offscreen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "platform/core/text.h"
#include "platform/window/window_qt.h"
#include "program/resources/resources.h"
#include "program/workbench/about_dialog.h"
#include "program/workbench/browse.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/help_dialog.h"
#include "program/workbench/info_dialogs.h"
#include "program/workbench/state/job_state.h"
#include "program/workbench/support_dialog.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Creates the single QApplication on first call, offscreen so no display is needed, and registers
// the program's resources and name; every test calls this first. The application is never deleted,
// so it lives until the process exits.
QApplication& App() {
  // QApplication keeps references to argc and argv, so they must outlive it; making them static
  // ensures that.
  static int argc = 1;
  static char name[] = "info_dialogs_qt_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // The platform has to be chosen before the QApplication is constructed, or the default one is
    // used.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto* created = new QApplication(argc, argv);
    RegisterProgramResources();
    SetApplicationName(u"Quillmere");
    return created;
  }();
  return *app;
}

// Wraps the UTF-16 text without conversion, using the view's length so no terminator is needed.
QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// Plays the user while a dialog runs modally: each step is tried every few
// milliseconds until it reports done. Whatever is still open when time runs
// out is rejected, so a broken step fails the test rather than hanging it.
class ModalDriver {
 public:
  // The 20 s deadline counts from construction, and steps run only once an event loop turns the 10
  // ms timer, so the driver is built just before the dialog is run modally.
  explicit ModalDriver(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
    deadline_ = std::chrono::steady_clock::now() + 20s;
  }
  bool Finished() const { return next_ == steps_.size(); }

 private:
  // Runs at most one step per tick; a step that returns false is retried on the next tick.
  void Tick() {
    if (Finished()) {
      timer_.stop();
      return;
    }
    if (std::chrono::steady_clock::now() > deadline_) {
      ADD_FAILURE() << "step " << next_ << " never completed";
      timer_.stop();
      // Ends modal widgets from the topmost down, processing events after each so its nested loop
      // can return and the one beneath becomes active.
      while (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
          dialog->reject();
        else
          modal->close();
        QCoreApplication::processEvents();
      }
      return;
    }
    if (steps_[next_]()) ++next_;
  }
  std::vector<std::function<bool()>> steps_;
  size_t next_ = 0;
  QTimer timer_;
  std::chrono::steady_clock::time_point deadline_;
};

// The active modal widget cast to T, or null when none is open or it has another type; steps poll
// this to wait for their dialog.
template <typename T>
T* Modal() {
  return qobject_cast<T*>(QApplication::activeModalWidget());
}

// One control as its template lays it out, in dialog units. Entries whose id equals kNoControlId
// (the -1 ones) are matched by position only.
struct ExpectedControl {
  int id;
  const char* kind;
  std::u16string text;
  int x, y, width, height;
};

// Maps a widget to the template control kind it realises; a label that shows a pixmap counts as an
// icon.
const char* KindOf(QWidget* w) {
  if (qobject_cast<QPushButton*>(w)) return "button";
  if (qobject_cast<QPlainTextEdit*>(w)) return "multiedit";
  if (auto* label = qobject_cast<QLabel*>(w)) return label->pixmap().isNull() ? "static" : "icon";
  return "other";
}

// The text as the user sees it; an edit box's lines come back with the
// toolkit's line ends.
QString Shown(std::u16string_view text) { return Q(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// The text a widget shows, whatever its kind; any other widget gives an empty string.
QString TextOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return {};
}

// Sends a press and a release at the label's centre directly to the label, bypassing the event
// queue, as a click would deliver them.
void ClickLabel(QWidget* label) {
  const QPointF at(label->width() / 2.0, label->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(label, &press);
  QCoreApplication::sendEvent(label, &release);
}

void PressKey(QWidget* target, int key) {
  // Only X carries text, so typing it into a read-only edit can be checked; other keys are sent
  // with no text.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_X ? QStringLiteral("x") : QString());
  QCoreApplication::sendEvent(target, &press);
}

}  // namespace

TEST(InfoDialogsQt, TemplatesAreBuiltWithTheirIdsTextsAndGeometry) {
  App();
  const std::u16string web = u"https://www.quillmere.example/";
  const struct {
    int templateId;
    std::u16string caption;
    int width, height;
    std::vector<ExpectedControl> controls;  // template order
    std::function<std::unique_ptr<DialogHandler>()> make;
  } dialogs[] = {
      {100, u"About Quillmere", 241, 67,
       {{-1, "icon", u"", 11, 11, 20, 20},
        {-1, "static", u"Quillmere Version 1.3", 40, 10, 119, 8},
        {1, "button", u"OK", 184, 7, 50, 16},
        {1034, "static", web, 40, 42, 119, 18}},
       [] { return std::make_unique<CAboutDlg>(); }},
      {130, u"Help", 298, 185,
       {{1031, "multiedit", HelpText(), 7, 7, 284, 153},
        {1035, "button", u"&About Quillmere...", 7, 165, 80, 14},
        {1, "button", u"OK", 241, 165, 50, 14}},
       [] { return std::make_unique<CHelpDlg>(); }},
      {141, u"Support", 242, 62,
       {{1, "button", u"OK", 185, 7, 50, 17},
        {-1, "icon", u"", 11, 11, 20, 20},
        {1036, "static", u"Email support@quillmere.example", 44, 13, 116, 20},
        {1034, "static", u"Web  " + web, 43, 32, 123, 18}},
       [] { return std::make_unique<CSupportDlg>(); }},
  };
  for (const auto& e : dialogs) {
    SCOPED_TRACE(e.templateId);
    // Every template must exist and share the same dialog font and fixed-frame style.
    const DialogTemplate* t = FindDialogTemplate(e.templateId);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fontPoints, 8);
    EXPECT_EQ(t->fontFace, u"MS Shell Dlg");
    EXPECT_EQ(t->style, dialog_style::kPopup | dialog_style::kCaption | dialog_style::kSysMenu |
                            dialog_style::kModalFrame);
    auto handler = e.make();
    QtDialog dialog(*t, *handler, nullptr);
    handler->OnInitDialog(dialog);
    QDialog* w = dialog.Widget();
    EXPECT_EQ(w->windowTitle(), Q(e.caption));
    // Sizes are checked through the dialog's own dialog-unit conversion, so the test holds
    // whatever pixel scale the font gives.
    EXPECT_EQ(w->size(), QSize(dialog.DluToPixelsX(e.width), dialog.DluToPixelsY(e.height)));
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "fixed size";
    EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    // Only widget children count, in creation order, which must match template order for the
    // index-by-index comparison below.
    std::vector<QWidget*> children;
    for (QObject* o : w->children())
      if (auto* c = qobject_cast<QWidget*>(o)) children.push_back(c);
    ASSERT_EQ(children.size(), e.controls.size());
    for (size_t i = 0; i < e.controls.size(); ++i) {
      const ExpectedControl& c = e.controls[i];
      SCOPED_TRACE("control " + std::to_string(i));
      QWidget* widget = children[i];
      if (c.id != kNoControlId) {
        EXPECT_EQ(dialog.ControlWidget(c.id), widget);
      }
      EXPECT_STREQ(KindOf(widget), c.kind);
      // An icon shows a pixmap rather than text.
      if (std::string_view(c.kind) != "icon") {
        EXPECT_EQ(TextOf(widget), Shown(c.text));
      }
      EXPECT_EQ(widget->geometry(), QRect(dialog.DluToPixelsX(c.x), dialog.DluToPixelsY(c.y),
                                          dialog.DluToPixelsX(c.width), dialog.DluToPixelsY(c.height)));
      EXPECT_TRUE(widget->isEnabled());
    }
    // Where the dialog has an OK button it is the default one, so Enter presses it.
    if (auto* ok = qobject_cast<QPushButton*>(dialog.ControlWidget(kIdOk))) {
      EXPECT_TRUE(ok->isDefault());
    }
    // 1034 and 1036 are the link labels, and each one present shows the pointing hand cursor.
    for (int link : {1034, 1036}) {
      if (QWidget* label = dialog.ControlWidget(link)) {
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
      }
    }
  }
  // The version label shows '&' as it is; the Help text is read-only.
  EXPECT_TRUE(FindDialogTemplate(100)->controls[1].Has(control_flag::kNoPrefix));
  // A fresh Help dialog built without OnInitDialog still has a read-only edit with an always-shown
  // vertical scroll bar, so both settings come from the template.
  CHelpDlg help;
  QtDialog helpDialog(*FindDialogTemplate(130), help, nullptr);
  auto* edit = qobject_cast<QPlainTextEdit*>(helpDialog.ControlWidget(1031));
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST(InfoDialogsQt, AboutLinkIsUnderlinedInAFaceThatHasItsGlyphs) {
  App();
  CAboutDlg about;
  QtDialog dialog(*FindDialogTemplate(100), about, nullptr);
  about.OnInitDialog(dialog);
  auto* link = qobject_cast<QLabel*>(dialog.ControlWidget(1034));
  ASSERT_NE(link, nullptr);
  const QFont font = link->font();
  EXPECT_TRUE(font.underline());
  EXPECT_EQ(font.pixelSize(), 15);
  EXPECT_EQ(font.weight(), QFont::Normal);
  EXPECT_FALSE(font.italic());
  // The first requested family is a specific face; the following checks only require that the face
  // actually resolved is installed and holds every character of the address.
  EXPECT_EQ(font.families().value(0), QStringLiteral("微软雅黑"));
  // Without that face, the font system puts one in its place that can draw the address.
  const QFontInfo resolved(font);
  EXPECT_TRUE(QFontDatabase::families().contains(resolved.family())) << resolved.family().toStdString();
  const QFontMetrics metrics(font);
  for (QChar c : link->text()) EXPECT_TRUE(metrics.inFont(c)) << int(c.unicode());
  // Condensed to 7 pixels a character on average, the address fits its control on one line.
  const QFontMetricsF exact(font);
  // The average advance over the 52 ASCII letters must be 7 ± 0.5 pixels; for example, a run 364
  // pixels wide gives exactly 7.
  EXPECT_NEAR(exact.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0,
              7.0, 0.5);
  EXPECT_LE(exact.horizontalAdvance(link->text()), link->width());
  // The version label keeps the dialog font.
  EXPECT_FALSE(dialog.Widget()->font().underline());
}

TEST(InfoDialogsQt, LinksStartTheSystemOpenerWithTheAddressAsOneArgument) {
  App();
  TempDir bin;
  // A script named xdg-open, placed first on PATH, appends its argument count and first argument
  // to the log, one line per call.
  const fs::path log = bin.path() / "opened.log";
  {
    std::ofstream script(bin.path() / "xdg-open");
    script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log.string() << "'\n";
  }
  // owner_all makes the script executable for the test's user.
  fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);

  CAboutDlg about;
  CSupportDlg support;
  QtDialog a(*FindDialogTemplate(100), about, nullptr);
  QtDialog s(*FindDialogTemplate(141), support, nullptr);
  about.OnInitDialog(a);
  support.OnInitDialog(s);
  ClickLabel(a.ControlWidget(1034));
  ClickLabel(s.ControlWidget(1034));
  ClickLabel(s.ControlWidget(1036));
  // Clicking a link does not end its dialog.
  EXPECT_FALSE(a.HasEnded());
  EXPECT_FALSE(s.HasEnded());

  std::multiset<std::string> opened;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The opener runs in other processes, so the log is re-read until three lines arrive or 10 s
  // pass; the multiset ignores their order.
  while (opened.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    opened.clear();
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) opened.insert(line);
  }
  ::setenv("PATH", oldPath.c_str(), 1);
  // Each line must report exactly one argument: the web address twice and the mail link once.
  EXPECT_EQ(opened, (std::multiset<std::string>{"1|https://www.quillmere.example/", "1|https://www.quillmere.example/",
                                                "1|mailto:support@quillmere.example"}));
}

TEST(InfoDialogsQt, HelpShowsItsTextFromTheTopAndEnterOrEscapeEndsIt) {
  App();
  // Return must end Help with OK, and Escape with Cancel.
  for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
    SCOPED_TRACE(key);
    CHelpDlg help;
    QtDialog dialog(*FindDialogTemplate(130), help, nullptr);
    auto* edit = qobject_cast<QPlainTextEdit*>(dialog.ControlWidget(1031));
    ModalDriver driver({[&] {
      EXPECT_EQ(dialog.Widget()->focusWidget(), edit);
      EXPECT_EQ(edit->textCursor().position(), 0);
      EXPECT_EQ(edit->verticalScrollBar()->value(), 0);
      PressKey(edit, Qt::Key_X);  // read-only: typing changes nothing
      EXPECT_FALSE(dialog.HasEnded());
      EXPECT_EQ(edit->toPlainText(), Shown(HelpText()));
      PressKey(edit, key);
      return true;
    }});
    // Exec runs the dialog modally, and the driver's steps run inside its loop.
    const int result = dialog.Exec();
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(result, key == Qt::Key_Return ? kIdOk : kIdCancel);
  }
}

TEST(InfoDialogsQt, WorkerCallsAreServedWhileHelpIsOpen) {
  App();
  DialogHandler plain;
  // Template 102 gives a dialog with the status text and the results list; its do-nothing handler
  // only lets the dialog own its controls and caller.
  QtDialog main(*FindDialogTemplate(102), plain, nullptr);
  // The caller carries work from the worker thread onto the dialog's thread, and CallAndWait
  // returns once that work has run.
  auto caller = main.Caller();
  std::atomic<int> served{0};
  std::atomic<bool> helpOpen{false};
  std::atomic<int> servedWhileOpen{0};
  // A worker that reaches the dialog the way a job does, after Help is up.
  std::thread worker([&] {
    while (!helpOpen) std::this_thread::sleep_for(1ms);
    // The worker starts only after the driver has seen Help open, so all five calls must be served
    // by Help's nested loop.
    for (int i = 0; i < 5; ++i) {
      caller->CallAndWait([&, i] {
        main.SetControlText(kStatusText, u"Processing :  " + Utf8ToUtf16(std::to_string(i)));
        if (helpOpen) ++servedWhileOpen;
        ++served;
      });
    }
  });
  ModalDriver driver({[&] {
                        // Help counts as open once a modal dialog other than the main one is
                        // active.
                        if (!Modal<QDialog>() || Modal<QDialog>() == main.Widget()) return false;
                        helpOpen = true;
                        return true;
                      },
                      [&] { return served == 5; },
                      [&] {
                        helpOpen = false;
                        PressKey(Modal<QDialog>(), Qt::Key_Escape);
                        return true;
                      }});
  // OnHelp stays in Help's modal loop until the last step presses Escape.
  OnHelp(main);
  worker.join();
  EXPECT_TRUE(driver.Finished());
  EXPECT_EQ(servedWhileOpen, 5);
  // The last call's text remains, showing the calls ran on the dialog in order.
  EXPECT_EQ(main.GetControlText(kStatusText), u"Processing :  4");
}

// Each picker test starts from known paths in the shared job state, and Field reads one back under
// the mutex.
class PickerQtTest : public testing::Test {
 protected:
  void SetUp() override {
    App();
    JobState& s = TheJobState();
    std::lock_guard lock(s.mutex);
    s.srcFile = u"/before/report.doc";
    s.srcDir = u"/before/documents";
    s.destDir = u"/before/texts";
  }
  std::u16string Field(std::u16string JobState::*field) {
    JobState& s = TheJobState();
    std::lock_guard lock(s.mutex);
    return s.*field;
  }
};

TEST_F(PickerQtTest, FileDialogListsTheEightTypesAndTakesAMissingNameAfterAskingWithoutCreatingIt) {
  TempDir dir;
  // Twelve files: eight with listed extensions, one of them in upper case, and four the filter
  // must hide: a .txt, a .png, a name with no extension and one ending in .bak.
  for (const char* name : {"a.doc", "b.DOCX", "c.htm", "d.html", "e.odt", "f.pdf", "g.pptx", "h.rtf", "notes.txt",
                           "image.png", "doc", "x.doc.bak"})
    std::ofstream(dir.path() / name) << "x";
  fs::create_directory(dir.path() / "sub");
  // No initial folder is given: the dialog opens where the program runs.
  const fs::path oldCwd = fs::current_path();
  // No start folder is given, so the working directory decides where the dialog opens; it is
  // restored only after the picker returns.
  fs::current_path(dir.path());

  DialogHandler plain;
  QtDialog main(*FindDialogTemplate(102), plain, nullptr);
  // One row stands for an earlier result and must survive the pick.
  main.InsertRow(kResultsList, 0, u"1");
  const QString dirPath = QString::fromStdString(dir.path().string());
  std::set<QString> listed;
  // Types a name into the dialog's name field and accepts, as pressing Open would; returns false
  // while the dialog is not up yet.
  auto typeAndAccept = [&](const QString& name) {
    auto* fileDialog = Modal<QFileDialog>();
    if (!fileDialog) return false;
    fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    static_cast<QDialog*>(fileDialog)->accept();
    return true;
  };
  // Builds a step that waits for the question box, checks that it names the missing file, and
  // presses the given button.
  auto answer = [&](QMessageBox::StandardButton button) {
    return [&, button] {
      auto* box = Modal<QMessageBox>();
      if (!box) return false;
      EXPECT_TRUE(box->text().contains(QStringLiteral("missing.doc"))) << box->text().toStdString();
      box->button(button)->click();
      return true;
    };
  };
  ModalDriver driver({
      [&] {
        auto* fileDialog = Modal<QFileDialog>();
        if (!fileDialog) return false;
        EXPECT_EQ(fileDialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(fileDialog->directory().absolutePath(), dirPath);
        auto* types = fileDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        // A single filter entry, shown by its description.
        EXPECT_EQ(types->count(), 1);
        EXPECT_EQ(types->itemText(0), QStringLiteral("Documents (*.DOC;*.DOCX;*.HTM;*.HTML;*.ODT;*.PDF;*.PPTX;*.RTF;*.XLS;*.XLSX;*.ODS;*.PPT;*.ODP;*.EPUB;*.EML;*.MSG)"));
        return true;
      },
      [&] {  // the listing is read on a thread of its own
        // The file system model fills its rows in asynchronously, so this step repeats until at
        // least nine entries are present: eight documents and the sub folder.
        auto* model = Modal<QFileDialog>()->findChild<QFileSystemModel*>();
        const QModelIndex root = model->index(dirPath);
        if (model->canFetchMore(root)) model->fetchMore(root);
        listed.clear();
        for (int row = 0; row < model->rowCount(root); ++row) listed.insert(model->index(row, 0, root).data().toString());
        return listed.size() >= 9;
      },
      [&] { return typeAndAccept(QStringLiteral("missing.doc")); },
      answer(QMessageBox::No),  // back to the dialog
      [&] { return typeAndAccept(QStringLiteral("missing.doc")); },
      answer(QMessageBox::Yes),
  });
  // Runs the picker modally. The driver answers No to the missing-file question once, which
  // returns to the dialog, and then answers Yes.
  OnBrowseSourceFile(main);
  fs::current_path(oldCwd);
  EXPECT_TRUE(driver.Finished());
  // b.DOCX shows the filter matches regardless of case, and folders are listed as well.
  EXPECT_EQ(listed, (std::set<QString>{"a.doc", "b.DOCX", "c.htm", "d.html", "e.odt", "f.pdf", "g.pptx", "h.rtf",
                                       "sub"}));
  const std::u16string expected = Utf8ToUtf16((dir.path() / "missing.doc").string());
  EXPECT_EQ(Field(&JobState::srcFile), expected);
  EXPECT_EQ(main.GetControlText(kSourceFileEdit), expected);
  EXPECT_EQ(main.RowCount(kResultsList), 1) << "the list stays until the next Convert";
  // Answering Yes takes the name without creating the file.
  EXPECT_FALSE(fs::exists(dir.path() / "missing.doc"));
}

TEST_F(PickerQtTest, FolderPickersCarryTheirTitlesAndTheRootIsStoredAsGiven) {
  DialogHandler plain;
  QtDialog main(*FindDialogTemplate(102), plain, nullptr);
  main.InsertRow(kResultsList, 0, u"1");
  // Cancelling the source folder picker must leave srcDir and the results row untouched.
  ModalDriver cancel({[&] {
    auto* picker = Modal<QFileDialog>();
    if (!picker) return false;
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Open Document Directory to convert"));
    EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
    picker->reject();
    return true;
  }});
  OnBrowseSourceDirectory(main);
  EXPECT_TRUE(cancel.Finished());
  EXPECT_EQ(Field(&JobState::srcDir), u"/before/documents");
  EXPECT_EQ(main.RowCount(kResultsList), 1);

  ModalDriver root({[&] {
    auto* picker = Modal<QFileDialog>();
    if (!picker) return false;
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Select Directory to save"));
    EXPECT_TRUE(picker->testOption(QFileDialog::ShowDirsOnly));
    // Typing / into the name field chooses the root, which must be stored exactly as given, with
    // nothing trimmed.
    picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("/"));
    static_cast<QDialog*>(picker)->accept();
    return true;
  }});
  OnBrowseTargetDirectory(main);
  EXPECT_TRUE(root.Finished());
  EXPECT_EQ(Field(&JobState::destDir), u"/");
  EXPECT_EQ(main.GetControlText(kTargetDirEdit), u"/");
  EXPECT_EQ(main.RowCount(kResultsList), 1) << "the target picker keeps the rows";
}
