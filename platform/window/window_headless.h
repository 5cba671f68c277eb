// The in-memory realisation: every control's state is kept in memory and a
// driver (a test, a batch run) plays the user. Nothing is drawn.
//
// The thread that creates the HeadlessWindowSystem is the user-interface
// thread. Worker calls wait until the driver pumps them (PumpWorkerCalls);
// timers tick only when the driver advances them (AdvanceTimers).
#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/dialog_template.h"
#include "platform/window/window.h"

class UiCallQueue;

struct HeadlessControl {
  ControlKind kind = ControlKind::Static;
  std::u16string text;
  bool checked = false;
  bool visible = true;
  bool enabled = true;
  int progress = 0;
  std::optional<FontDescription> font;
  std::vector<std::u16string> columns;       // list view headings
  std::vector<int> columnWidths;
  bool fullRowSelection = false;
  std::vector<std::vector<std::u16string>> rows;  // list view items
  std::vector<std::u16string> rowToolTips;        // one per row
  std::vector<std::vector<std::u16string>> cellToolTips;  // per row, per column
  std::u16string toolTip;
};

// One open dialog, and the driver's handle on it.
class HeadlessDialog : public Window {
 public:
  HeadlessDialog(const DialogTemplate& dialogTemplate, DialogHandler& handler, class HeadlessWindowSystem& system);
  ~HeadlessDialog() override;

  // --- Driver: play the user --------------------------------------------
  void Click(int id);  // a push button, a check box (toggles it first) or a notifying static
  void TypeText(int id, std::u16string_view text);  // an edit box; notifies a change
  void PressEnter();   // Ok
  void PressEscape();  // Cancel
  void Close();        // the title-bar close button: the system Close command
  void ChooseSystemCommand(int command);
  void AdvanceTimers(std::chrono::milliseconds elapsed);  // fires the ticks due, in time order
  void DoubleClickRow(int id, int row);
  void RightClickRow(int id, int row);  // asks for the row's context menu
  void DropFiles(const std::vector<std::u16string>& paths);

  // --- Driver: look ------------------------------------------------------
  const HeadlessControl* Control(int id) const;
  bool IsVisible(int id) const;
  bool IsEnabled(int id) const;
  int ProgressPosition(int id) const;
  std::vector<std::vector<std::u16string>> Rows(int id) const;
  std::u16string RowToolTip(int id, int row) const;
  // A cell's own tooltip, else its row's.
  std::u16string ItemToolTip(int id, int row, int column) const;
  std::vector<std::pair<int, std::u16string>> SystemMenuItems() const;
  int IconId() const { return iconId_; }
  bool IsTimerRunning(int timerId) const;
  int Result() const { return result_; }
  const DialogTemplate& Template() const { return template_; }
  int DefaultButton() const { return defaultButton_; }
  // The control with the keyboard focus: at start the first one that takes it.
  int FocusedControl() const { return focus_; }
  // F1: the Help command.
  void PressF1();

  // --- Window ------------------------------------------------------------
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
  WindowRect Placement() override { return placement_; }
  void SetPlacement(const WindowRect& rect) override;
  void SetDefaultButton(int id) override { defaultButton_ = id; }
  void SetFocus(int id) override { focus_ = id; }
  // The template's size in pixels, at 6 by 13 pixels a character.
  int MinimumWidth() const;
  int MinimumHeight() const;
  std::optional<std::u16string> FileOpenDialog(const FileDialogRequest& request) override;
  std::optional<std::u16string> FileSaveDialog(const FileDialogRequest& request) override;
  std::optional<std::u16string> BrowseForFolder(const FolderPickerRequest& request) override;
  void ShellOpen(std::u16string_view verb, std::u16string_view address) override;
  int RunModalDialog(int templateId, DialogHandler& handler) override;
  std::shared_ptr<UiCaller> Caller() override;

 private:
  friend class HeadlessWindowSystem;
  HeadlessControl* Find(int id);
  struct Timer {
    int period = 0;
    int64_t due = 0;
  };
  DialogTemplate template_;
  DialogHandler& handler_;
  HeadlessWindowSystem& system_;
  std::map<int, HeadlessControl> controls_;
  std::map<int, Timer> timers_;
  int64_t clockMs_ = 0;
  std::vector<std::pair<int, std::u16string>> systemMenu_;
  int iconId_ = 0;
  int defaultButton_ = kNoControlId;
  int focus_ = kNoControlId;
  WindowRect placement_;
  bool ended_ = false;
  int result_ = 0;
  std::shared_ptr<UiCallQueue> queue_;
};

// What the dialogs asked of the user and the system, in order.
struct HeadlessMessage {
  std::u16string caption;
  std::u16string text;
  bool question = false;  // asked with Yes and No, or with `buttons`
  std::vector<std::u16string> buttons;
};
struct HeadlessFileRequest {
  bool save = false;
  FileDialogRequest request;
};
struct HeadlessShellOpen {
  std::u16string verb;
  std::u16string address;
};

class HeadlessWindowSystem : public WindowSystem {
 public:
  HeadlessWindowSystem();
  ~HeadlessWindowSystem() override;

  // Opens a dialog and runs its start-up, then returns it for the driver to
  // play; it stays open until it ends or the system is destroyed.
  HeadlessDialog& Open(int templateId, DialogHandler& handler);

  // A modal run (top-level or owned) opens the dialog, runs the script given
  // for its template, if any, and then ends it with Cancel if still open.
  // Without a script the dialog is opened and cancelled at once. An unknown
  // template gives -1 and opens nothing (it is still recorded as run).
  using ModalScript = std::function<void(HeadlessDialog&)>;
  void SetModalScript(int templateId, ModalScript script);
  int RunModalDialog(int templateId, DialogHandler& handler) override;
  const std::vector<int>& ModalRuns() const { return modalRuns_; }

  // Answers for the next pickers, in order; with none queued a picker is cancelled.
  void AnswerNextFileDialog(std::optional<std::u16string> path);
  void AnswerNextFolderPicker(std::optional<std::u16string> path);
  // Answers for the next Yes/No questions; with none queued the answer is No.
  void AnswerNextQuestion(bool yes);
  // The button (its index) for the next MessageBoxChoice; unanswered: the last.
  void AnswerNextChoice(int index);
  // The item for the next PopupMenu; unanswered: none (-1).
  void AnswerNextMenu(int index);
  const std::vector<std::vector<std::u16string>>& Menus() const { return menus_; }
  const std::vector<HeadlessFileRequest>& FileRequests() const { return fileRequests_; }
  const std::vector<FolderPickerRequest>& FolderRequests() const { return folderRequests_; }
  const std::vector<HeadlessMessage>& Messages() const { return messages_; }
  void ClearMessages() { messages_.clear(); }
  const std::vector<HeadlessShellOpen>& ShellOpens() const { return shellOpens_; }
  // The free areas of the screens windows are placed on (one 1366 x 768 screen
  // with a 32-pixel panel at first).
  void SetScreens(std::vector<WindowRect> screens) { screens_ = std::move(screens); }

  // Serves the worker calls waiting now; returns how many ran.
  int PumpWorkerCalls();
  // Serves the oldest waiting worker call of the first dialog that has one.
  bool PumpOneWorkerCall();
  // Waits, without serving, until a worker call waits; false after `timeout`.
  bool WaitForWorkerCall(std::chrono::milliseconds timeout);
  // Serves worker calls until `done()` holds or `timeout` passes; true when it holds.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  friend class HeadlessDialog;
  std::vector<std::unique_ptr<HeadlessDialog>> dialogs_;
  std::map<int, ModalScript> scripts_;
  std::vector<int> modalRuns_;
  std::deque<std::optional<std::u16string>> fileAnswers_;
  std::deque<std::optional<std::u16string>> folderAnswers_;
  std::deque<bool> questionAnswers_;
  std::deque<int> choiceAnswers_;
  std::deque<int> menuAnswers_;
  std::vector<std::vector<std::u16string>> menus_;
  std::vector<HeadlessFileRequest> fileRequests_;
  std::vector<FolderPickerRequest> folderRequests_;
  std::vector<HeadlessMessage> messages_;
  std::vector<HeadlessShellOpen> shellOpens_;
  std::vector<WindowRect> screens_{{0, 0, 1366, 736}};
};
