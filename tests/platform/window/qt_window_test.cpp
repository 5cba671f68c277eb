// The Qt realisation on the offscreen platform.
#include "platform/window/window_qt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "program/resources/resources.h"
#include "tests/platform/window/main_dialog_table.h"

namespace {

// Creates the single QApplication once for every test in this file; the offscreen platform is
// chosen before construction, and argc and argv are static because QApplication keeps referring to
// them.
QApplication& App() {
  static int argc = 1;
  static char name[] = "window_qt_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Logs commands, system commands and row activations; commands and system commands are passed on
// to the base handler so its default handling, which ends the dialog, still runs.
struct Recorder : DialogHandler {
  std::vector<std::string> events;
  void OnCommand(Window& w, int id, int code) override {
    events.push_back("command " + std::to_string(id));
    DialogHandler::OnCommand(w, id, code);
  }
  void OnSysCommand(Window& w, int command) override {
    events.push_back("sys " + std::to_string(command));
    DialogHandler::OnSysCommand(w, command);
  }
  void OnRowActivated(Window&, int id, int row) override {
    events.push_back("row " + std::to_string(id) + " " + std::to_string(row));
  }
};

// Names a widget by its Qt class, in the same words as the ControlKind overload, so the two can be
// compared as strings; anything unlisted is "other".
const char* KindName(QWidget* w) {
  if (qobject_cast<QPushButton*>(w)) return "button";
  if (qobject_cast<QCheckBox*>(w)) return "checkbox";
  if (qobject_cast<QLineEdit*>(w)) return "edit";
  if (qobject_cast<QProgressBar*>(w)) return "progress";
  if (qobject_cast<QTreeWidget*>(w)) return "listview";
  if (qobject_cast<QLabel*>(w)) return "static";
  return "other";
}

// Button and DefButton both map to "button", since both become push buttons.
const char* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Button:
    case ControlKind::DefButton: return "button";
    case ControlKind::CheckBox: return "checkbox";
    case ControlKind::Edit: return "edit";
    case ControlKind::Progress: return "progress";
    case ControlKind::ListView: return "listview";
    case ControlKind::Static: return "static";
    default: return "?";
  }
}

// QAbstractButton covers push buttons and check boxes alike; widgets without text give an empty
// string.
QString TextOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return {};
}

}  // namespace

TEST(QtWindow, MainDialogIsBuiltFromItsTemplate) {
  App();
  RegisterProgramResources();
  const DialogTemplate* t = FindDialogTemplate(102);
  ASSERT_NE(t, nullptr);
  Recorder handler;
  // The template's width and height in dialog units become the window's pixel size.
  QtDialog dialog(*t, handler, nullptr);
  QDialog* w = dialog.Widget();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Quillmere"));
  EXPECT_EQ(w->width(), dialog.DluToPixelsX(510));
  EXPECT_EQ(w->height(), dialog.DluToPixelsY(390));
  // The minimum size is the starting size, so the window may grow but never shrink below it.
  EXPECT_EQ(w->minimumSize(), w->size()) << "may grow, never shrink below the template";
  EXPECT_GT(w->maximumWidth(), w->width());
  EXPECT_FALSE(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(w->windowFlags() & Qt::WindowCloseButtonHint);
  // Dialog units stay in proportion to the font: about 4 units per average character.
  EXPECT_GT(dialog.DluToPixelsX(4), 3);
  EXPECT_LT(dialog.DluToPixelsX(4), 12);

  // Controls in template order are the dialog's children in creation order.
  std::vector<QWidget*> children;
  // Only widget children count; these are expected in creation order, matching the table index.
  for (QObject* o : w->children())
    if (auto* c = qobject_cast<QWidget*>(o)) children.push_back(c);
  ASSERT_GE(children.size(), std::size(kMainDialogControls));
  std::vector<QWidget*> tabOrder;
  for (size_t i = 0; i < std::size(kMainDialogControls); ++i) {
    const ExpectedControl& e = kMainDialogControls[i];
    SCOPED_TRACE("control " + std::to_string(i) + " id " + std::to_string(e.id));
    // Controls without an id have no lookup, so they are taken by position; the check below then
    // proves the id lookups land at the same positions.
    QWidget* c = e.id == kNoControlId ? children[i] : dialog.ControlWidget(e.id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, children[i]);
    EXPECT_STREQ(KindName(c), KindName(e.kind));
    EXPECT_EQ(TextOf(c).toStdU16String(), e.text);
    // Each control's pixel rectangle is its template rectangle converted unit by unit.
    EXPECT_EQ(c->geometry(), QRect(dialog.DluToPixelsX(e.x), dialog.DluToPixelsY(e.y), dialog.DluToPixelsX(e.width),
                                   dialog.DluToPixelsY(e.height)));
    EXPECT_EQ(c->isEnabled(), !e.disabled);
    EXPECT_FALSE(c->isHidden());
    // Widgets that take focus are collected in template order, to be checked against the focus
    // chain.
    if (c->focusPolicy() != Qt::NoFocus) tabOrder.push_back(c);
  }
  // The focus chain, less the inner parts of composite widgets, follows the template.
  ASSERT_FALSE(tabOrder.empty());
  std::vector<QWidget*> chain{tabOrder[0]};
  // Walks the focus chain once around from the first focusable control, keeping only the collected
  // widgets, so the inner parts of composite widgets drop out.
  for (QWidget* next = tabOrder[0]->nextInFocusChain(); next && next != tabOrder[0]; next = next->nextInFocusChain())
    if (std::find(tabOrder.begin(), tabOrder.end(), next) != tabOrder.end()) chain.push_back(next);
  EXPECT_EQ(chain, tabOrder);
  // The progress bar runs from 0 to 100.
  auto* bar = qobject_cast<QProgressBar*>(dialog.ControlWidget(1021));
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 100);
  // The directory Convert is the default button: Enter there converts.
  for (int id : {1004, 1006, 1007, 1008, 1009, 1010, 1013, 1050}) {
    // None of these buttons is default or autoDefault, so Enter while one has focus does not press
    // it.
    auto* button = qobject_cast<QPushButton*>(dialog.ControlWidget(id));
    EXPECT_FALSE(button->isDefault() || button->autoDefault()) << id;
  }
  EXPECT_TRUE(qobject_cast<QPushButton*>(dialog.ControlWidget(1012))->isDefault());
  // The list's last row is never under the progress bar.
  EXPECT_LE(dialog.ControlWidget(1027)->geometry().bottom(), dialog.ControlWidget(1021)->geometry().top());
}

// Each check box holds its whole label, and a gap parts it from the next box
// of its row (the "EPUB" label once ran into the "EML" box).
TEST(QtWindow, CheckBoxLabelsFitTheirBoxesAndNeverTouchTheNext) {
  App();
  RegisterProgramResources();
  Recorder handler;
  QtDialog dialog(*FindDialogTemplate(102), handler, nullptr);
  // Check boxes are grouped by their top edge, which puts each row of the layout in its own group.
  std::map<int, std::vector<QWidget*>> rows;  // by top edge
  for (const ExpectedControl& e : kMainDialogControls) {
    if (e.kind != ControlKind::CheckBox) continue;
    QWidget* box = dialog.ControlWidget(e.id);
    ASSERT_NE(box, nullptr);
    // The width check skips disabled boxes; the gap check below still includes them.
    if (box->isEnabled()) {
      EXPECT_LE(box->sizeHint().width(), box->width()) << TextOf(box).toStdString();
    }
    rows[box->y()].push_back(box);
  }
  for (auto& [top, boxes] : rows) {
    std::sort(boxes.begin(), boxes.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    // After sorting a row by x, the gap from the end of one box's preferred width to the next
    // box's left edge must be at least 2 pixels.
    for (size_t i = 1; i < boxes.size(); ++i)
      EXPECT_GE(boxes[i]->x() - (boxes[i - 1]->x() + boxes[i - 1]->sizeHint().width()), 2)
          << TextOf(boxes[i - 1]).toStdString() << " touches " << TextOf(boxes[i]).toStdString();
  }
}

// The offscreen screen (800x600) is smaller than the main dialog at its
// font: the dialog unit shrinks until the window fits the free area.
TEST(QtWindow, MainDialogFitsTheScreen) {
  App();
  RegisterProgramResources();
  Recorder handler;
  QtDialog dialog(*FindDialogTemplate(102), handler, nullptr);
  // The free area excludes whatever the offscreen screen reserves, so it is the bound the window
  // must fit.
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(dialog.Widget()->width(), free.width());
  EXPECT_LE(dialog.Widget()->height(), free.height());
  // The list still ends above the progress bar's bottom, inside the window.
  EXPECT_LE(dialog.ControlWidget(1021)->geometry().bottom(), dialog.Widget()->height());
}

TEST(QtWindow, ResizingGivesTheResultsListTheExtraRoom) {
  App();
  RegisterProgramResources();
  Recorder handler;
  QtDialog dialog(*FindDialogTemplate(102), handler, nullptr);
  QDialog* w = dialog.Widget();
  auto* list = qobject_cast<QTreeWidget*>(dialog.ControlWidget(1027));
  QWidget* bar = dialog.ControlWidget(1021);
  QWidget* convert = dialog.ControlWidget(1009);
  const QRect list0 = list->geometry(), bar0 = bar->geometry(), convert0 = convert->geometry();
  // The columns are added so the header stretch can be measured after the resize.
  dialog.AddListColumn(1027, 0, u"ID", 80);
  dialog.AddListColumn(1027, 1, u"Source File", 272);
  dialog.AddListColumn(1027, 2, u"Target File", 272);

  w->show();
  w->resize(w->width() + 300, w->height() + 120);
  // Processing events lets the resize and the layout it triggers take effect before geometry is
  // read.
  QCoreApplication::processEvents();
  // The list takes all 300 extra pixels of width and 120 of height, the bar shifts down 120 and
  // widens by 300, and the controls above keep their place.
  EXPECT_EQ(list->geometry(), list0.adjusted(0, 0, 300, 120));
  EXPECT_EQ(bar->geometry(), bar0.adjusted(0, 120, 300, 120)) << "the bar moves down and spans the list";
  EXPECT_EQ(convert->geometry(), convert0) << "the controls above stay";
  // The last column fills what the others leave.
  EXPECT_TRUE(list->header()->stretchLastSection());
  // The last column's right edge reaches the viewport's width exactly.
  EXPECT_EQ(list->header()->sectionViewportPosition(2) + list->header()->sectionSize(2), list->viewport()->width());
  w->hide();
}

TEST(QtWindow, WorkerCallFromAnotherThreadReachesTheControl) {
  App();
  RegisterProgramResources();
  Recorder handler;
  QtDialog dialog(*FindDialogTemplate(102), handler, nullptr);
  // The worker calls through this caller; the lambda must run on the test's UI thread, which pumps
  // events below.
  auto caller = dialog.Caller();
  std::atomic<bool> done{false};
  std::atomic<bool> ranOnUiThread{false};
  const auto uiThread = std::this_thread::get_id();
  std::thread worker([&] {
    caller->CallAndWait([&] {
      ranOnUiThread = std::this_thread::get_id() == uiThread;
      dialog.SetControlText(1032, u"Processing :  report");
      dialog.InsertRow(1027, 0, u"1");
    });
    done = true;
  });
  // Pumps in 10 ms slices for at most 10 seconds, so a call that never arrives fails the test
  // rather than hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(ranOnUiThread);
  EXPECT_EQ(qobject_cast<QLabel*>(dialog.ControlWidget(1032))->text(), QStringLiteral("Processing :  report"));
  EXPECT_EQ(dialog.RowCount(1027), 1);
}

TEST(QtWindow, RowsSayWhereTheyLandCarryToolTipsAndReportActivation) {
  App();
  RegisterProgramResources();
  Recorder handler;
  QtDialog dialog(*FindDialogTemplate(102), handler, nullptr);
  dialog.AddListColumn(1027, 0, u"ID", 80);
  dialog.AddListColumn(1027, 1, u"Source File", 200);
  EXPECT_EQ(dialog.InsertRow(1027, 0, u"1"), 0);
  // Index 5 is past the end of a one-row list, so the row is appended and reports 1.
  EXPECT_EQ(dialog.InsertRow(1027, 5, u"2"), 1);
  dialog.SetRowToolTip(1027, 1, u"Password-protected: the document is encrypted");
  auto* list = qobject_cast<QTreeWidget*>(dialog.ControlWidget(1027));
  ASSERT_NE(list, nullptr);
  // The row's tooltip is set on every column, here both.
  for (int column = 0; column < 2; ++column)
    EXPECT_EQ(list->topLevelItem(1)->toolTip(column), QStringLiteral("Password-protected: the document is encrypted"));
  // Emitting the signal directly stands in for a double click and reaches OnRowActivated with the
  // list id and the row.
  emit list->itemActivated(list->topLevelItem(1), 0);
  EXPECT_EQ(handler.events, (std::vector<std::string>{"row 1027 1"}));
}

TEST(QtWindow, KeysAndTitleBarCloseBecomeCommands) {
  App();
  RegisterProgramResources();
  Recorder handler;
  QtDialog dialog(*FindDialogTemplate(102), handler, nullptr);
  QDialog* w = dialog.Widget();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape is reported as command 2, and the base handler ends the dialog.
  QCoreApplication::sendEvent(w, &escape);
  EXPECT_EQ(handler.events, (std::vector<std::string>{"command 2"}));
  EXPECT_TRUE(dialog.HasEnded());

  Recorder second;
  QtDialog other(*FindDialogTemplate(102), second, nullptr);
  // A title-bar close comes to the handler as the system close command.
  QCloseEvent close;
  QCoreApplication::sendEvent(other.Widget(), &close);
  EXPECT_EQ(second.events, (std::vector<std::string>{"sys " + std::to_string(kSysCommandClose)}));

  Recorder third;
  QtDialog enter(*FindDialogTemplate(102), third, nullptr);
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // With no button focused, Return is reported as command 1, not as the default button's id.
  QCoreApplication::sendEvent(enter.Widget(), &ret);  // no push button has the focus
  EXPECT_EQ(third.events, (std::vector<std::string>{"command 1"}));
}

TEST(QtWindow, APlacementStaysOnTheScreenAndTheDefaultButtonTakesEnter) {
  App();
  RegisterProgramResources();
  Recorder handler;
  QtDialog dialog(*FindDialogTemplate(102), handler, nullptr);
  QDialog* w = dialog.Widget();
  w->show();
  QCoreApplication::processEvents();
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize minimum = w->minimumSize();
  // Both wanted rectangles lie far outside the screen, one tiny and one huge; the placement must
  // end up inside the free area and no smaller than the minimum size.
  for (const WindowRect wanted : {WindowRect{5000, -5000, 10, 10}, WindowRect{-100, 40, 99999, 99999}}) {
    dialog.SetPlacement(wanted);
    const WindowRect got = dialog.Placement();
    EXPECT_TRUE(free.contains(QRect(got.x, got.y, got.width, got.height)))
        << got.x << "," << got.y << " " << got.width << "x" << got.height;
    EXPECT_GE(got.width, minimum.width());
    EXPECT_GE(got.height, minimum.height());
  }

  // Setting a new default button takes the default from 1012.
  dialog.SetDefaultButton(1009);
  EXPECT_TRUE(qobject_cast<QPushButton*>(dialog.ControlWidget(1009))->isDefault());
  EXPECT_FALSE(qobject_cast<QPushButton*>(dialog.ControlWidget(1012))->isDefault());
  // Enter in a path box presses the default button.
  dialog.ControlWidget(1001)->setFocus();
  QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Focus sits in an edit box, so Return goes to the default button 1009 rather than becoming
  // command 1.
  QCoreApplication::sendEvent(w, &ret);
  EXPECT_EQ(handler.events, (std::vector<std::string>{"command 1009"}));
  w->hide();
}
