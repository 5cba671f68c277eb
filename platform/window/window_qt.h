// The Qt Widgets realisation: each dialog is built from its template with
// real widgets, sized from the dialog font (dialog units to pixels), without
// minimise or maximise. A dialog too large for the screen's free area gets a
// smaller dialog unit (and font) so that it fits. A dialog with a results
// list may be made larger by the user: the list takes the extra room, what
// lies below it moves down, and its last column fills its width; other
// dialogs keep a fixed size. Worker calls are queued to the user-interface
// thread and the worker waits for them.
//
// Keys: Esc is Cancel; Enter is Ok unless a push button has the focus (then
// it presses that button). The title-bar close button is the system Close
// command; items appended to the system menu appear in the dialog's context
// menu.
#pragma once
#include <QRect>
#include <QSize>
#include <map>
#include <memory>
#include <vector>

#include "platform/window/dialog_template.h"
#include "platform/window/window.h"

class QDialog;
class QFont;
class QTimer;
class QWidget;
class UiCallQueue;
class QtDialogWidget;

class QtDialog : public Window {
 public:
  // Builds the dialog and its controls (not yet shown). `parent` owns it
  // while it runs modally; null for a top-level dialog.
  QtDialog(const DialogTemplate& dialogTemplate, DialogHandler& handler, QWidget* parent);
  ~QtDialog() override;

  // Runs the handler's start-up, then the dialog modally; returns its result.
  int Exec();

  // For tests and the realisation itself.
  QDialog* Widget() const;
  QWidget* ControlWidget(int id) const;
  // Pixels of a rectangle in dialog units, from the dialog font.
  int DluToPixelsX(int dlu) const;
  int DluToPixelsY(int dlu) const;
  const std::vector<std::pair<int, std::u16string>>& SystemMenuItems() const { return systemMenu_; }

  int TemplateId() const override { return template_.id; }
  void EndDialog(int result) override;
  bool HasEnded() const override { return ended_; }
  void SetControlText(int id, std::u16string_view text) override;
  std::u16string GetControlText(int id) override;
  void SetChecked(int id, bool checked) override;
  bool IsChecked(int id) override;
  void ShowControl(int id, bool visible) override;
  void EnableControl(int id, bool enabled) override;
  void SetProgressPosition(int id, int position) override;
  void SetControlFont(int id, const FontDescription& font) override;
  void AddListColumn(int id, int index, std::u16string_view heading, int widthPixels) override;
  void SetFullRowSelection(int id) override;
  void DeleteAllRows(int id) override;
  int InsertRow(int id, int row, std::u16string_view firstColumnText) override;
  void SetItemText(int id, int row, int column, std::u16string_view text) override;
  int RowCount(int id) override;
  std::u16string ItemText(int id, int row, int column) override;
  void SetRowToolTip(int id, int row, std::u16string_view text) override;
  void SetItemToolTip(int id, int row, int column, std::u16string_view text) override;
  void StartTimer(int timerId, int periodMs) override;
  void StopTimer(int timerId) override;
  void AppendSystemMenuItem(int commandId, std::u16string_view text) override;
  void SetIcons(int iconId) override;
  void MessageBox(std::u16string_view text) override;
  bool MessageBoxYesNo(std::u16string_view text) override;
  int MessageBoxChoice(std::u16string_view text, const std::vector<std::u16string>& buttons) override;
  int PopupMenu(const std::vector<std::u16string>& items) override;
  void SetControlToolTip(int id, std::u16string_view text) override;
  std::vector<int> ListColumnWidths(int id) override;
  void SetListColumnWidth(int id, int column, int widthPixels) override;
  WindowRect Placement() override;
  void SetPlacement(const WindowRect& rect) override;
  void SetFocus(int id) override;
  void SetDefaultButton(int id) override;
  std::optional<std::u16string> FileOpenDialog(const FileDialogRequest& request) override;
  std::optional<std::u16string> FileSaveDialog(const FileDialogRequest& request) override;
  std::optional<std::u16string> BrowseForFolder(const FolderPickerRequest& request) override;
  void ShellOpen(std::u16string_view verb, std::u16string_view address) override;
  int RunModalDialog(int templateId, DialogHandler& handler) override;
  std::shared_ptr<UiCaller> Caller() override;

 private:
  friend class QtDialogWidget;
  void Build();
  void FitToScreen(QFont& font);
  void Relayout();
  std::optional<std::u16string> FileDialog(const FileDialogRequest& request, bool save);

  DialogTemplate template_;
  DialogHandler& handler_;
  QtDialogWidget* widget_ = nullptr;  // owned here, or by the parent widget
  std::map<int, QWidget*> controls_;
  std::map<int, QTimer*> timers_;
  std::vector<std::pair<int, std::u16string>> systemMenu_;
  std::vector<std::unique_ptr<QFont>> fonts_;
  // Control geometries at the template's size, for relayout on resizing.
  std::vector<std::pair<QWidget*, QRect>> baseGeometry_;
  QWidget* stretchList_ = nullptr;  // the list that takes the extra room
  QSize baseSize_;
  double baseUnitX_ = 6;
  double baseUnitY_ = 13;
  bool ended_ = false;
  bool focusChosen_ = false;  // the handler put the focus at start
  bool setting_ = false;  // a change made by the program, not the user
  int result_ = 0;
  std::shared_ptr<UiCallQueue> queue_;
};

// Needs a QApplication to exist for as long as it is used.
class QtWindowSystem : public WindowSystem {
 public:
  int RunModalDialog(int templateId, DialogHandler& handler) override;
};
