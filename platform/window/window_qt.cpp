/*
 * Builds and runs modal dialogs from a dialog template on Qt widgets. Template coordinates in
 * dialog units are turned into pixels from the dialog font's metrics, and user actions are routed
 * to a DialogHandler. QtDialog owns a QtDialogWidget, the QDialog itself, which passes keys,
 * drops, closes, resizes and context menus back to its owner's handler. Control callbacks and
 * timers check ended_, so nothing reaches the handler once the dialog has ended. Exec calls
 * OnInitDialog, picks the first focus and runs the Qt event loop until EndDialog records the
 * result and closes the call queue and timers. Controls are found by template id through
 * controls_, and the accessors give an empty or zero result when an id is absent or names another
 * kind of widget.
 */
#include "platform/window/window_qt.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QDialog>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/core/files.h"
#include "platform/core/process.h"
#include "platform/core/text.h"
#include "platform/window/ui_call_queue.h"

namespace {

// Copies the UTF-16 code units using the view's own length, so the view need not end in a null.
QString ToQ(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
std::u16string FromQ(const QString& text) { return text.toStdU16String(); }
// A path for Qt's file functions, from its bytes on the system.
QString NativeQ(std::u16string_view path) {
  // PathToNative gives the path's system bytes, and QFile::decodeName reads them with Qt's
  // file-name encoding rather than as UTF-16 text.
  const std::string native = PathToNative(path);
  return QFile::decodeName(QByteArray(native.data(), qsizetype(native.size())));
}
// A path from Qt's file functions, back to its bytes on the system.
std::u16string FromNativeQ(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  return PathFromNative(std::string_view(native.constData(), size_t(native.size())));
}

// A static text that reports clicks.
class ClickableLabel : public QLabel {
 public:
  // The pointing-hand cursor shows that the label can be clicked.
  ClickableLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
      : QLabel(text, parent), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    // The click counts only if the button is released inside the label, so pressing and then
    // dragging off the label cancels it, as with a push button.
    if (rect().contains(event->position().toPoint())) onClick_();
  }

 private:
  std::function<void()> onClick_;
};

// "description|patterns|..." with patterns separated by ';' to Qt's
// "description (patterns)" list.
QStringList QtFilters(std::u16string_view filter) {
  // Example: "Text|*.txt;*.log|All|*.*" splits into four parts and gives "Text (*.txt *.log)" and
  // "All (*.*)". The i + 1 bound drops a trailing description that has no pattern part, and a pair
  // whose halves are both empty is skipped.
  QStringList parts = ToQ(filter).split(u'|');
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) continue;
    QString patterns = parts[i + 1];
    patterns.replace(u';', u' ');
    result << parts[i] + QStringLiteral(" (") + patterns + QStringLiteral(")");
  }
  return result;
}

// Average character widths are taken over these 52 letters.
const QString kLatinLetters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

// Uses 8 points when the template's size is zero or negative. The family list lets Qt fall back to
// the first face that is installed.
QFont DialogFont(const DialogTemplate& t) {
  QFont font;
  // The template's face where it exists, else a sans face of like metrics.
  font.setFamilies({ToQ(t.fontFace), QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
  font.setPointSize(t.fontPoints > 0 ? t.fontPoints : 8);
  return font;
}

}  // namespace

// The QDialog that QtDialog shows. It holds a reference to its owner, reads the owner's private
// state, and turns Qt events into handler calls instead of letting QDialog close itself, so only
// EndDialog ends the dialog.
class QtDialogWidget : public QDialog {
 public:
  QtDialogWidget(QtDialog& owner, QWidget* parent) : QDialog(parent), owner_(owner) {}

 protected:
  // Escape, F1 and Enter are handled only with no modifier; the keypad modifier is allowed, so the
  // keypad's Enter counts. Escape sends kIdCancel and F1 sends kIdHelp as clicks. Any other key,
  // or any modified key, goes to QWidget's handler, which bypasses QDialog's own Escape and Enter
  // handling.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
      if (event->key() == Qt::Key_Escape) {
        owner_.handler_.OnCommand(owner_, kIdCancel, kNotifyClicked);
        return;
      }
      if (event->key() == Qt::Key_F1) {
        owner_.handler_.OnCommand(owner_, kIdHelp, kNotifyClicked);
        return;
      }
      if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter clicks the focused push button first, then the visible, enabled default button,
        // and sends kIdOk directly only when neither exists.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
          button->click();
        } else if (QPushButton* defaultButton = DefaultButton()) {
          defaultButton->click();
        } else {
          owner_.handler_.OnCommand(owner_, kIdOk, kNotifyClicked);
        }
        return;
      }
    }
    QWidget::keyPressEvent(event);
  }
  // Returns the first child push button that is default, enabled and visible. findChildren
  // searches recursively, so nested buttons count too.
  QPushButton* DefaultButton() {
    for (QPushButton* button : findChildren<QPushButton*>())
      if (button->isDefault() && button->isEnabled() && button->isVisible()) return button;
    return nullptr;
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    // Only drags that carry URLs are accepted, so dropEvent sees only URL lists.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    std::vector<std::u16string> paths;
    for (const QUrl& url : event->mimeData()->urls())
      if (url.isLocalFile()) paths.push_back(FromNativeQ(url.toLocalFile()));
    // Non-local URLs are skipped. If none remain, or the dialog has ended, the drop stays
    // unaccepted and the handler is not called.
    if (paths.empty() || owner_.ended_) return;
    event->acceptProposedAction();
    owner_.handler_.OnDropFiles(owner_, paths);
  }
  void resizeEvent(QResizeEvent* event) override {
    QDialog::resizeEvent(event);
    // Runs after Qt has applied the new size, so Relayout reads the final width and height.
    owner_.Relayout();
  }
  void closeEvent(QCloseEvent* event) override {
    // The title-bar close button and Alt+F4: the system Close command, which
    // ends the dialog through the handler (or not).
    event->ignore();
    // Because the event is ignored, the window stays open unless the handler calls EndDialog;
    // after the end, no command is sent at all.
    if (!owner_.ended_) owner_.handler_.OnSysCommand(owner_, kSysCommandClose);
  }
  // Qt's own reject and accept requests become kIdCancel and kIdOk commands to the handler instead
  // of closing the dialog.
  void reject() override {
    if (!owner_.ended_) owner_.handler_.OnCommand(owner_, kIdCancel, kNotifyClicked);
  }
  void accept() override {
    if (!owner_.ended_) owner_.handler_.OnCommand(owner_, kIdOk, kNotifyClicked);
  }
  // A multi-line edit box of a dialog leaves Enter to the dialog, as the
  // window system's edit boxes do unless they ask for the key.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Build installs this filter on each multi-line edit. An unmodified Enter there is consumed
    // and sent as kIdOk, so it never inserts a newline; Shift+Enter is not plain and still reaches
    // the edit.
    if (event->type() == QEvent::KeyPress && qobject_cast<QPlainTextEdit*>(watched)) {
      auto* key = static_cast<QKeyEvent*>(event);
      const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
      if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        if (!owner_.ended_) owner_.handler_.OnCommand(owner_, kIdOk, kNotifyClicked);
        return true;
      }
    }
    return QDialog::eventFilter(watched, event);
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    // With no items added by AppendSystemMenuItem, no menu appears. Id 0 entries become
    // separators, and each other action sends its id through OnSysCommand unless the dialog has
    // ended by then.
    if (owner_.systemMenu_.empty()) return;
    QMenu menu(this);
    for (const auto& [id, text] : owner_.systemMenu_) {
      if (id == 0) {
        menu.addSeparator();
        continue;
      }
      QAction* action = menu.addAction(ToQ(text));
      const int command = id;
      QObject::connect(action, &QAction::triggered, this, [this, command] {
        if (!owner_.ended_) owner_.handler_.OnSysCommand(owner_, command);
      });
    }
    // exec blocks until an item is chosen or the menu is dismissed; the menu lives on the stack
    // and is destroyed afterwards.
    menu.exec(event->globalPos());
  }

 private:
  QtDialog& owner_;
};

QtDialog::QtDialog(const DialogTemplate& dialogTemplate, DialogHandler& handler, QWidget* parent)
    : template_(dialogTemplate), handler_(handler) {
  // Wakes the user-interface thread; qApp outlives every dialog, the queue may not.
  queue_ = std::make_shared<UiCallQueue>([](std::weak_ptr<UiCallQueue> weak) {
    // The wake callback posts a Drain to the Qt event loop as a queued call. It holds only a weak
    // pointer, so a wake that runs after the queue is gone does nothing.
    QMetaObject::invokeMethod(
        qApp,
        [weak] {
          if (auto queue = weak.lock()) queue->Drain();
        },
        Qt::QueuedConnection);
  });
  // The widget must exist before Build, which sizes and fills it. FitToScreen uses the parent to
  // choose the screen.
  widget_ = new QtDialogWidget(*this, parent);
  Build();
}

// The queue is closed and the timers stopped before the widget is deleted. Deleting the widget
// also deletes, as their Qt parent, every control and timer created on it.
QtDialog::~QtDialog() {
  queue_->Close();
  for (auto& [id, timer] : timers_) timer->stop();
  delete widget_;
}

QDialog* QtDialog::Widget() const { return widget_; }

// Returns null for ids that are not in controls_; this includes controls whose template id is
// kNoControlId, which Build never records.
QWidget* QtDialog::ControlWidget(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// A horizontal dialog unit is a quarter of baseUnitX_ and a vertical one an eighth of baseUnitY_,
// rounded to the nearest pixel. Example: baseUnitX_ 6.0 and 50 units give 75 px; baseUnitY_ 13 and
// 14 units give 22.75, which rounds to 23 px.
int QtDialog::DluToPixelsX(int dlu) const { return static_cast<int>(std::lround(dlu * baseUnitX_ / 4.0)); }
int QtDialog::DluToPixelsY(int dlu) const { return static_cast<int>(std::lround(dlu * baseUnitY_ / 8.0)); }

// Scales both base units and the font by one factor when the template's pixel size would not fit
// the screen's available area less a frame allowance. Example: a 1000 px wide dialog on 800 free
// pixels gives a scale of (800 - 16) / 1000 = 0.784. The screen is the parent's, or the primary
// one when there is no parent.
void QtDialog::FitToScreen(QFont& font) {
  const QWidget* parent = widget_->parentWidget();
  const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // Room for the title bar and borders the window manager adds.
  constexpr int kFrameAllowanceX = 16;
  constexpr int kFrameAllowanceY = 48;
  const QRect free = screen->availableGeometry();
  const double width = template_.width * baseUnitX_ / 4.0;
  const double height = template_.height * baseUnitY_ / 8.0;
  // A template with zero size leaves the units as they are and avoids dividing by zero.
  if (width <= 0 || height <= 0) return;
  const double scale = std::min({1.0, (free.width() - kFrameAllowanceX) / width,
                                 (free.height() - kFrameAllowanceY) / height});
  // A scale of 1 means the dialog already fits. A scale of zero or below happens when the screen
  // is smaller than the allowance; in that case nothing is scaled.
  if (scale >= 1.0 || scale <= 0.0) return;
  baseUnitX_ *= scale;
  baseUnitY_ *= scale;
  // The text shrinks with its boxes, so labels still fit them.
  font.setPointSizeF(font.pointSizeF() * scale);
  widget_->setFont(font);
}

void QtDialog::Relayout() {
  // Only dialogs with a list view stretch. Each control goes back to its rectangle from Build plus
  // the size beyond baseSize_, and a negative extra is clamped to zero.
  if (!stretchList_ || baseSize_.isEmpty()) return;
  const int extraWidth = std::max(0, widget_->width() - baseSize_.width());
  const int extraHeight = std::max(0, widget_->height() - baseSize_.height());
  QRect list;
  for (const auto& [w, rect] : baseGeometry_)
    if (w == stretchList_) list = rect;
  // Example: a dialog 40 px wider and 100 px taller than its base grows the list by 40×100 and
  // moves a button below the list down by 100. Controls whose top is at or above the list's top
  // stay where Build put them.
  for (const auto& [w, rect] : baseGeometry_) {
    QRect r = rect;
    if (w == stretchList_) {
      r.setSize(r.size() + QSize(extraWidth, extraHeight));
    } else if (r.top() > list.top()) {
      // Below the list's top (the progress bar): moves down, and grows with
      // the list when it spans the list's width.
      r.translate(0, extraHeight);
      if (r.left() <= list.left() && r.right() >= list.right()) r.setWidth(r.width() + extraWidth);
    }
    // Geometry is set only when it changes, which avoids needless move and resize events.
    if (w->geometry() != r) w->setGeometry(r);
  }
}

void QtDialog::Build() {
  QFont font = DialogFont(template_);
  widget_->setFont(font);
  // Dialog base units as the window system takes them from the dialog font:
  // the average width of the Latin letters and the line height.
  const QFontMetricsF metrics(font);
  // Example: if the 52 letters span 312 px, baseUnitX_ is 6.0.
  baseUnitX_ = metrics.horizontalAdvance(kLatinLetters) / 52.0;
  // Faces here differ widely in line gap (one reports 1.5 em); the window
  // system's vertical unit for its dialog faces is about 1.2 em.
  const double em = QFontInfo(font).pixelSize();
  // Example: an em of 11 px gives round(13.2) = 13; with a line height of 16.4, ceil gives 17, and
  // min takes 13. The ceiled line height is used only when it is the smaller value.
  baseUnitY_ = std::min(std::ceil(metrics.height()), std::round(em * 1.2));

  widget_->setWindowTitle(ToQ(template_.caption));
  // CustomizeWindowHint removes the default title-bar buttons, so only the ones the style bits ask
  // for appear; without kSysMenu there is no close button.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (template_.style & dialog_style::kSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (template_.style & dialog_style::kMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (template_.style & dialog_style::kMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
  widget_->setWindowFlags(flags);
  // Must run after the base units are measured and before any rectangle is converted, because it
  // rescales the units that every control below uses.
  FitToScreen(font);
  // Computed after scaling; Relayout measures growth against this size, and it is also the minimum
  // or fixed size at the end.
  baseSize_ = QSize(DluToPixelsX(template_.width), DluToPixelsY(template_.height));
  widget_->setContextMenuPolicy(Qt::DefaultContextMenu);
  widget_->setAcceptDrops(true);

  QWidget* previous = nullptr;
  // A label with a mnemonic gives the focus to the next control that takes it.
  QLabel* waitingLabel = nullptr;
  for (const ControlTemplate& c : template_.controls) {
    QWidget* w = nullptr;
    const QString text = ToQ(c.text);
    const int id = c.id;
    // Shared by notify labels, check boxes and buttons: each reports its own id as a click.
    auto click = [this, id] {
      if (!ended_) handler_.OnCommand(*this, id, kNotifyClicked);
    };
    switch (c.kind) {
      case ControlKind::Static: {
        QLabel* label = c.Has(control_flag::kNotify) ? new ClickableLabel(text, widget_, click) : new QLabel(text, widget_);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        // Only an unnamed label (kNoControlId) whose text has an '&' waits for a buddy. The next
        // control that takes focus becomes its buddy, so the mnemonic moves the focus there.
        if (c.id == kNoControlId && text.contains(QLatin1Char('&'))) waitingLabel = label;
        w = label;
        break;
      }
      case ControlKind::Edit:
        if (c.Has(control_flag::kMultiLine)) {
          auto* edit = new QPlainTextEdit(text, widget_);
          edit->setReadOnly(c.Has(control_flag::kReadOnly));
          edit->setVerticalScrollBarPolicy(c.Has(control_flag::kVScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
          // The dialog widget filters this edit's keys, so Enter acts on the dialog.
          edit->installEventFilter(widget_);
          // setting_ hides the textChanged that SetControlText causes, so changes made by code are
          // not reported as edits. The single-line edit needs no flag because textEdited fires
          // only for user edits.
          QObject::connect(edit, &QPlainTextEdit::textChanged, widget_, [this, id] {
            if (!setting_ && !ended_) handler_.OnCommand(*this, id, kNotifyEditChanged);
          });
          w = edit;
        } else {
          auto* edit = new QLineEdit(text, widget_);
          edit->setReadOnly(c.Has(control_flag::kReadOnly));
          edit->setFrame(c.Has(control_flag::kBorder));
          QObject::connect(edit, &QLineEdit::textEdited, widget_, [this, id] {
            if (!ended_) handler_.OnCommand(*this, id, kNotifyEditChanged);
          });
          w = edit;
        }
        break;
      case ControlKind::CheckBox: {
        auto* box = new QCheckBox(text, widget_);
        // Template widths leave little room beside the box (the "PPTX" box).
        box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; }"));
        QObject::connect(box, &QCheckBox::clicked, widget_, click);
        w = box;
        break;
      }
      case ControlKind::Button:
      case ControlKind::DefButton: {
        auto* button = new QPushButton(text, widget_);
        // With autoDefault off, focus alone never makes a button the default; only DefButton
        // controls and SetDefaultButton choose one.
        button->setAutoDefault(false);
        button->setDefault(c.kind == ControlKind::DefButton);
        QObject::connect(button, &QPushButton::clicked, widget_, click);
        w = button;
        break;
      }
      case ControlKind::Progress: {
        auto* bar = new QProgressBar(widget_);
        // The range is 0 to 100, and SetProgressPosition clamps to it.
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        w = bar;
        break;
      }
      case ControlKind::ListView: {
        auto* list = new QTreeWidget(widget_);
        list->setRootIsDecorated(false);
        list->setItemsExpandable(false);
        list->setUniformRowHeights(true);
        // The list starts with no columns until AddListColumn adds them.
        list->setColumnCount(0);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->header()->setStretchLastSection(true);
        // Only the first list view in the template stretches in Relayout; later lists are only
        // moved like any other control.
        if (!stretchList_) stretchList_ = list;
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(list, &QTreeWidget::customContextMenuRequested, widget_, [this, id, list](const QPoint& at) {
          // A right-click on empty space gives a null item and therefore row -1, so the handler is
          // not called.
          const int row = list->indexOfTopLevelItem(list->itemAt(at));
          if (!ended_ && row >= 0) handler_.OnRowContextMenu(*this, id, row);
        });
        // Double-click, or Enter on a row, as a list view's activation.
        QObject::connect(list, &QTreeWidget::itemActivated, widget_, [this, id, list](QTreeWidgetItem* item, int) {
          const int row = list->indexOfTopLevelItem(item);
          if (!ended_ && row >= 0) handler_.OnRowActivated(*this, id, row);
        });
        w = list;
        break;
      }
      case ControlKind::Icon: {
        auto* label = new QLabel(widget_);
        // The control text holds the icon number, and toInt gives 0 for text that is not a number.
        // A missing or unreadable icon leaves the label empty.
        const std::string_view bytes = LoadIconBytes(text.toInt());
        QPixmap pixmap;
        if (!bytes.empty() && pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                                  static_cast<uint>(bytes.size()))) {
          label->setPixmap(pixmap.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        w = label;
        break;
      }
    }
    w->setGeometry(DluToPixelsX(c.x), DluToPixelsY(c.y), DluToPixelsX(c.width), DluToPixelsY(c.height));
    w->setEnabled(!c.Has(control_flag::kDisabled));
    w->setHidden(c.Has(control_flag::kHidden));
    // Labels, icons and progress bars never take focus and stay out of the tab chain, so a waiting
    // label's buddy is the next control after them that does take focus.
    if (c.kind == ControlKind::Static || c.kind == ControlKind::Icon || c.kind == ControlKind::Progress) {
      w->setFocusPolicy(Qt::NoFocus);
    } else {
      w->setFocusPolicy(Qt::StrongFocus);
      // Template order is tab order.
      if (previous) QWidget::setTabOrder(previous, w);
      previous = w;
      if (waitingLabel) {
        waitingLabel->setBuddy(w);
        waitingLabel = nullptr;
      }
    }
    // Controls without an id are still laid out through baseGeometry_ but cannot be reached by id.
    if (c.id != kNoControlId) controls_[c.id] = w;
    baseGeometry_.emplace_back(w, w->geometry());
  }
  // With a list, the dialog may grow from its base size but not shrink below it; without one, its
  // size is fixed.
  if (stretchList_) {
    widget_->setMinimumSize(baseSize_);
    widget_->resize(baseSize_);
  } else {
    widget_->setFixedSize(baseSize_);
  }
}

int QtDialog::Exec() {
  // OnInitDialog runs before the window is shown. If the handler already called EndDialog, the
  // window never opens and the handler's result is returned.
  handler_.OnInitDialog(*this);
  if (ended_) return result_;
  // The first control that takes the focus gets it, unless the handler chose one.
  for (const ControlTemplate& c : template_.controls) {
    if (focusChosen_) break;
    QWidget* w = ControlWidget(c.id);
    if (w && w->isEnabled() && !w->isHidden() && w->focusPolicy() != Qt::NoFocus) {
      w->setFocus();
      break;
    }
  }
  // Blocks in a nested event loop until done is called. Afterwards ended_ is set and the queue
  // closed, however the loop ended, and result_ is returned rather than exec's value.
  widget_->exec();
  ended_ = true;
  queue_->Close();
  return result_;
}

void QtDialog::EndDialog(int result) {
  // Only the first call counts: it fixes the result, closes the queue, stops the timers, and then
  // done ends exec.
  if (ended_) return;
  ended_ = true;
  result_ = result;
  queue_->Close();
  for (auto& [id, timer] : timers_) timer->stop();
  widget_->done(result);
}

void QtDialog::SetControlText(int id, std::u16string_view text) {
  QWidget* w = ControlWidget(id);
  if (!w) return;
  const QString q = ToQ(text);
  setting_ = true;
  // QAbstractButton covers both push buttons and check boxes. Progress bars and lists are ignored.
  if (auto* label = qobject_cast<QLabel*>(w)) label->setText(q);
  else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(q);
  else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) multi->setPlainText(q);
  else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(q);
  setting_ = false;
}

std::u16string QtDialog::GetControlText(int id) {
  // For an unknown id w is null; qobject_cast of null gives null, so the result is empty.
  QWidget* w = ControlWidget(id);
  if (auto* label = qobject_cast<QLabel*>(w)) return FromQ(label->text());
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return FromQ(edit->text());
  if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) return FromQ(multi->toPlainText());
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return FromQ(button->text());
  return {};
}

void QtDialog::SetChecked(int id, bool checked) {
  // setChecked from code does not emit clicked, so the handler gets no command for it.
  if (auto* box = qobject_cast<QCheckBox*>(ControlWidget(id))) box->setChecked(checked);
}

bool QtDialog::IsChecked(int id) {
  auto* box = qobject_cast<QCheckBox*>(ControlWidget(id));
  return box && box->isChecked();
}

void QtDialog::ShowControl(int id, bool visible) {
  if (QWidget* w = ControlWidget(id)) w->setHidden(!visible);
}

void QtDialog::EnableControl(int id, bool enabled) {
  if (QWidget* w = ControlWidget(id)) w->setEnabled(enabled);
}

void QtDialog::SetProgressPosition(int id, int position) {
  // Example: 150 becomes 100 and -5 becomes 0.
  if (auto* bar = qobject_cast<QProgressBar*>(ControlWidget(id))) bar->setValue(std::clamp(position, 0, 100));
}

void QtDialog::SetControlFont(int id, const FontDescription& description) {
  QWidget* w = ControlWidget(id);
  if (!w) return;
  QFont font = w->font();
  // The face falls back to the dialog's family when it is missing. A height of either sign is
  // taken as that many pixels. A weight of 600 or more is bold, and anything lower is normal.
  if (!description.faceName.empty()) font.setFamilies({ToQ(description.faceName), widget_->font().family()});
  if (description.height != 0) font.setPixelSize(std::abs(description.height));
  font.setWeight(description.weight >= 600 ? QFont::Bold : QFont::Normal);
  font.setItalic(description.italic);
  font.setUnderline(description.underline);
  font.setStrikeOut(description.strikeOut);
  if (description.width != 0) {
    // A width asks for that average character width: the face is condensed
    // or widened to it, measured over the Latin letters as the dialog units are.
    constexpr int kMinStretch = 50;
    constexpr int kMaxStretch = 200;
    // The stretch is reset first, so natural is the face's unstretched width. Example: natural 6
    // px and width 9 give a stretch of 150; width 15 would give 250, which is clamped to 200.
    font.setStretch(100);
    const double natural = QFontMetricsF(font).horizontalAdvance(kLatinLetters) / 52.0;
    if (natural > 0) {
      const long stretch = std::lround(100.0 * std::abs(description.width) / natural);
      font.setStretch(static_cast<int>(std::clamp<long>(stretch, kMinStretch, kMaxStretch)));
    }
  }
  w->setFont(font);
}

void QtDialog::AddListColumn(int id, int index, std::u16string_view heading, int widthPixels) {
  auto* list = qobject_cast<QTreeWidget*>(ControlWidget(id));
  if (!list || index < 0) return;
  // The column count grows to include index, so adding column 3 to an empty list also creates
  // columns 0 to 2 with empty headings.
  if (list->columnCount() <= index) list->setColumnCount(index + 1);
  list->headerItem()->setText(index, ToQ(heading));
  list->headerItem()->setTextAlignment(index, Qt::AlignLeft | Qt::AlignVCenter);
  list->setColumnWidth(index, widthPixels);
}

void QtDialog::SetFullRowSelection(int id) {
  if (auto* list = qobject_cast<QTreeWidget*>(ControlWidget(id))) {
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setAllColumnsShowFocus(true);
  }
}

void QtDialog::DeleteAllRows(int id) {
  if (auto* list = qobject_cast<QTreeWidget*>(ControlWidget(id))) list->clear();
}

int QtDialog::InsertRow(int id, int row, std::u16string_view firstColumnText) {
  auto* list = qobject_cast<QTreeWidget*>(ControlWidget(id));
  // Returns -1 when there is no list or the row is negative. A row past the end appends: with 3
  // rows, row 10 inserts at 3 and returns 3.
  if (!list || row < 0) return -1;
  auto* item = new QTreeWidgetItem();
  item->setText(0, ToQ(firstColumnText));
  const int at = std::min(row, list->topLevelItemCount());
  list->insertTopLevelItem(at, item);
  return at;
}

void QtDialog::SetRowToolTip(int id, int row, std::u16string_view text) {
  auto* list = qobject_cast<QTreeWidget*>(ControlWidget(id));
  if (!list || row < 0 || row >= list->topLevelItemCount()) return;
  QTreeWidgetItem* item = list->topLevelItem(row);
  // The tip goes on every column, so hovering any cell shows it; column 0 gets it even when the
  // list has no columns yet.
  for (int column = 0; column < std::max(1, list->columnCount()); ++column) item->setToolTip(column, ToQ(text));
}

void QtDialog::SetItemToolTip(int id, int row, int column, std::u16string_view text) {
  auto* list = qobject_cast<QTreeWidget*>(ControlWidget(id));
  if (!list || row < 0 || row >= list->topLevelItemCount() || column < 0) return;
  list->topLevelItem(row)->setToolTip(column, ToQ(text));
}

void QtDialog::SetItemText(int id, int row, int column, std::u16string_view text) {
  auto* list = qobject_cast<QTreeWidget*>(ControlWidget(id));
  if (!list || row < 0 || row >= list->topLevelItemCount() || column < 0) return;
  list->topLevelItem(row)->setText(column, ToQ(text));
}

int QtDialog::RowCount(int id) {
  auto* list = qobject_cast<QTreeWidget*>(ControlWidget(id));
  return list ? list->topLevelItemCount() : 0;
}

std::u16string QtDialog::ItemText(int id, int row, int column) {
  auto* list = qobject_cast<QTreeWidget*>(ControlWidget(id));
  if (!list || row < 0 || row >= list->topLevelItemCount() || column < 0) return {};
  return FromQ(list->topLevelItem(row)->text(column));
}

void QtDialog::StartTimer(int timerId, int periodMs) {
  // Ignored for non-positive periods and once the dialog has ended. There is one QTimer per id,
  // created on first use as a child of widget_; starting an id that already has a timer restarts
  // it with the new period.
  if (ended_ || periodMs <= 0) return;
  QTimer*& timer = timers_[timerId];
  if (!timer) {
    timer = new QTimer(widget_);
    QObject::connect(timer, &QTimer::timeout, widget_, [this, timerId] {
      if (!ended_) handler_.OnTimer(*this, timerId);
    });
  }
  timer->start(periodMs);
}

void QtDialog::StopTimer(int timerId) {
  auto it = timers_.find(timerId);
  // A stopped timer stays in the map and is reused by the next StartTimer with its id.
  if (it != timers_.end()) it->second->stop();
}

void QtDialog::AppendSystemMenuItem(int commandId, std::u16string_view text) {
  // Each item is preceded by an id 0 entry, which contextMenuEvent shows as a separator.
  systemMenu_.emplace_back(0, u"");
  systemMenu_.emplace_back(commandId, std::u16string(text));
}

void QtDialog::SetIcons(int iconId) {
  const std::string_view bytes = LoadIconBytes(iconId);
  QPixmap pixmap;
  if (!bytes.empty() &&
      pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size())))
    widget_->setWindowIcon(QIcon(pixmap));
}

void QtDialog::MessageBox(std::u16string_view text) {
  QMessageBox box(QMessageBox::NoIcon, ToQ(ApplicationName()), ToQ(text), QMessageBox::Ok, widget_);
  box.exec();
}

bool QtDialog::MessageBoxYesNo(std::u16string_view text) {
  QMessageBox box(QMessageBox::NoIcon, ToQ(ApplicationName()), ToQ(text), QMessageBox::Yes | QMessageBox::No,
                  widget_);
  // No is the default button, so Enter does not confirm.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

int QtDialog::MessageBoxChoice(std::u16string_view text, const std::vector<std::u16string>& buttons) {
  QMessageBox box(QMessageBox::NoIcon, ToQ(ApplicationName()), ToQ(text), QMessageBox::NoButton, widget_);
  std::vector<QAbstractButton*> added;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const bool last = i + 1 == buttons.size();
    // The last button takes the reject role and is also the escape button, so Escape picks it.
    added.push_back(box.addButton(ToQ(buttons[i]), last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
  }
  if (!added.empty()) box.setEscapeButton(added.back());
  box.exec();
  for (size_t i = 0; i < added.size(); ++i)
    if (box.clickedButton() == added[i]) return int(i);
  // When no added button was clicked, the last index is returned; with no buttons at all the
  // result is -1.
  return int(buttons.size()) - 1;
}

int QtDialog::PopupMenu(const std::vector<std::u16string>& items) {
  QMenu menu(widget_);
  std::vector<QAction*> actions;
  for (const auto& item : items) actions.push_back(menu.addAction(ToQ(item)));
  // Opens at the pointer and returns the chosen item's index, or -1 when the menu is dismissed.
  QAction* chosen = menu.exec(QCursor::pos());
  for (size_t i = 0; i < actions.size(); ++i)
    if (chosen == actions[i]) return int(i);
  return -1;
}

void QtDialog::SetControlToolTip(int id, std::u16string_view text) {
  if (QWidget* w = ControlWidget(id)) w->setToolTip(ToQ(text));
}

std::vector<int> QtDialog::ListColumnWidths(int id) {
  std::vector<int> widths;
  if (auto* list = qobject_cast<QTreeWidget*>(ControlWidget(id)))
    for (int column = 0; column < list->columnCount(); ++column) widths.push_back(list->columnWidth(column));
  return widths;
}

void QtDialog::SetListColumnWidth(int id, int column, int widthPixels) {
  auto* list = qobject_cast<QTreeWidget*>(ControlWidget(id));
  // Out-of-range columns and widths of zero or less are ignored.
  if (list && column >= 0 && column < list->columnCount() && widthPixels > 0) list->setColumnWidth(column, widthPixels);
}

WindowRect QtDialog::Placement() {
  const QRect inside = widget_->geometry();
  // Gives the frame's origin together with the inside size, which is the form SetPlacement takes.
  return {widget_->x(), widget_->y(), inside.width(), inside.height()};
}

void QtDialog::SetPlacement(const WindowRect& rect) {
  // Before the window is shown its frame is unknown: allow for a usual one.
  constexpr int kFrameAllowanceX = 16;
  constexpr int kFrameAllowanceY = 48;
  // Once the window is shown, the real frame size is the difference between the frame and inside
  // geometries.
  const int frameX = widget_->isVisible() ? widget_->frameGeometry().width() - widget_->width() : kFrameAllowanceX;
  const int frameY = widget_->isVisible() ? widget_->frameGeometry().height() - widget_->height() : kFrameAllowanceY;
  std::vector<WindowRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect free = screen->availableGeometry();
    screens.push_back({free.x(), free.y(), free.width(), free.height()});
  }
  const QSize minimum = widget_->minimumSize();
  // The inside size plus the frame, together with the minimum framed size, goes to FitOnScreens
  // with the screens' available areas. The window then moves to the result's origin, and the frame
  // is subtracted again for the inside size.
  WindowRect framed{rect.x, rect.y, rect.width + frameX, rect.height + frameY};
  framed = FitOnScreens(framed, screens, minimum.width() + frameX, minimum.height() + frameY);
  widget_->move(framed.x, framed.y);
  widget_->resize(framed.width - frameX, framed.height - frameY);
}

void QtDialog::SetFocus(int id) {
  if (QWidget* w = ControlWidget(id)) {
    w->setFocus();
    // focusChosen_ makes Exec keep the handler's choice instead of picking the first focusable
    // control.
    focusChosen_ = true;
  }
}

void QtDialog::SetDefaultButton(int id) {
  for (const auto& [controlId, w] : controls_)
    if (auto* button = qobject_cast<QPushButton*>(w)) button->setDefault(controlId == id);
}

std::optional<std::u16string> QtDialog::FileDialog(const FileDialogRequest& request, bool save) {
  QFileDialog dialog(widget_, ToQ(request.title));
  if (!request.initialDirectory.empty()) dialog.setDirectory(NativeQ(request.initialDirectory));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Open mode accepts only existing files unless kOfnCreatePrompt is set. Overwrite confirmation
  // is shown only when saving with kOfnOverwritePrompt.
  const bool mayName = save || (request.flags & kOfnCreatePrompt) != 0;
  dialog.setFileMode(mayName ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && (request.flags & kOfnOverwritePrompt)));
  // Our descriptions name their patterns already ("Documents (*.DOC;...)"):
  // show each entry as its description alone.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  const QStringList filters = QtFilters(request.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  // Show each entry's description as given, not our added pattern list.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  if (!request.initialName.empty()) dialog.selectFile(ToQ(request.initialName));
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(ToQ(request.defaultExtension));
  // Wide enough for the longest entry's description to show whole beside
  // its label and the Cancel button.
  int widest = 0;
  for (const QString& entry : filters) {
    // The description is the text before the last '(', so "Text (*.txt)" gives "Text". The dialog
    // is widened to the widest description plus 320 px, and never narrowed.
    const QString description = entry.left(entry.lastIndexOf(u'(')).trimmed();
    widest = std::max(widest, dialog.fontMetrics().horizontalAdvance(description));
  }
  constexpr int kFilterRowExtra = 320;  // label, combo box frame and arrow, button
  if (widest > 0) dialog.resize(std::max(dialog.width(), widest + kFilterRowExtra), dialog.height());
  for (;;) {
    // Cancelling, or a selection with no file, gives no result.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString path = dialog.selectedFiles().first();
    // If the user refuses to create a missing file, the picker opens again instead of cancelling.
    if (!save && (request.flags & kOfnCreatePrompt) && !QFileInfo::exists(path)) {
      const auto answer = QMessageBox::question(&dialog, dialog.windowTitle(),
                                                QStringLiteral("%1\nThis file does not exist.\nCreate the file?")
                                                    .arg(QFileInfo(path).fileName()));
      if (answer != QMessageBox::Yes) continue;
    }
    return FromQ(path);
  }
}

std::optional<std::u16string> QtDialog::FileOpenDialog(const FileDialogRequest& request) {
  return FileDialog(request, false);
}

std::optional<std::u16string> QtDialog::FileSaveDialog(const FileDialogRequest& request) {
  return FileDialog(request, true);
}

std::optional<std::u16string> QtDialog::BrowseForFolder(const FolderPickerRequest& request) {
  // No owner, as with the shell picker. Qt still blocks input to every other
  // window while the picker runs (an application-modal dialog), so no handler
  // of the main dialog can run from inside this one.
  const QString path = QFileDialog::getExistingDirectory(nullptr, ToQ(request.title),
                                                         NativeQ(request.initialDirectory),
                                                         QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // An empty path means the picker was cancelled.
  if (path.isEmpty()) return std::nullopt;
  return FromQ(path);
}

void QtDialog::ShellOpen(std::u16string_view verb, std::u16string_view address) {
  // Only the "open" verb is acted on: the address goes to xdg-open as a detached process. Any
  // other verb, or an empty address, does nothing.
  if (verb != u"open" || address.empty()) return;
  StartDetachedProcess({"xdg-open", Utf16ToUtf8(address)});
}

int QtDialog::RunModalDialog(int templateId, DialogHandler& handler) {
  const DialogTemplate* found = FindDialogTemplate(templateId);
  if (!found) return -1;
  // The child is parented to this dialog's widget and lives on the stack only while its Exec runs.
  // An unknown template gives -1.
  QtDialog child(*found, handler, widget_);
  return child.Exec();
}

// The queue is shared, so callers may keep it after the dialog ends.
std::shared_ptr<UiCaller> QtDialog::Caller() { return queue_; }

int QtWindowSystem::RunModalDialog(int templateId, DialogHandler& handler) {
  const DialogTemplate* found = FindDialogTemplate(templateId);
  if (!found) return -1;
  // Without a parent, FitToScreen sizes the dialog against the primary screen.
  QtDialog dialog(*found, handler, nullptr);
  return dialog.Exec();
}
