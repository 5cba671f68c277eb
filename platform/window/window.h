// The window layer: everything the dialog logic asks of a window system.
//
// Dialog logic is written once, against these two classes, by control id,
// and knows nothing of the toolkit. A dialog is built from a template
// (dialog_template.h) by a realisation: Qt Widgets for people
// (window_qt.h) or an in-memory one for tests and batch use
// (window_headless.h).
//
// Threads: every operation runs on the user-interface thread, except
// `UiCaller::CallAndWait`, which a worker thread uses to have the
// user-interface thread carry out a block of these operations for it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Command ids and notification codes with their usual values.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdHelp = 9;  // F1
constexpr int kNotifyClicked = 0;        // push button, check box, notifying static
constexpr int kNotifyEditChanged = 768;  // the user changed an edit box's text
// System commands.
constexpr int kSysCommandClose = 0xF060;

// File-dialog option flags the realisations act on, with the values of the
// common dialogs.
constexpr uint32_t kOfnOverwritePrompt = 0x00000002;
constexpr uint32_t kOfnCreatePrompt = 0x00002000;

struct FileDialogRequest {
  std::u16string title;  // empty: the system's own title
  // Entries "description|patterns|description|patterns", patterns separated
  // by ';' (e.g. "Text (*.txt)|*.txt"); a trailing '|' is allowed.
  std::u16string filter;
  uint32_t flags = 0;
  std::u16string initialName;
  std::u16string defaultExtension;
  std::u16string initialDirectory;  // empty: the system's choice
};

struct FolderPickerRequest {
  std::u16string title;  // the text above the tree
  std::u16string initialDirectory;  // shown first; empty: the system's choice
};

// A font as the dialog logic describes it (the fields of a logical font
// that a realisation acts on). Heights are in pixels; negative means
// character height.
struct FontDescription {
  int height = 0;
  int width = 0;
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::u16string faceName;
};

// A window's place on the screen in pixels: the top-left corner of its
// frame and the size of its inside.
struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowRect&) const = default;
};

// `wanted` moved, and shrunk where it must, so that it lies wholly within one
// of `screens` (their free areas): the one it overlaps most, else the first.
// A size below the minimum (or no size at all) becomes the minimum.
WindowRect FitOnScreens(WindowRect wanted, const std::vector<WindowRect>& screens, int minWidth, int minHeight);

class Window;

// Carries calls from a worker thread to the user-interface thread. Obtained
// from a Window; stays valid after the window has ended, so a worker may hold
// it for as long as it likes.
class UiCaller {
 public:
  virtual ~UiCaller() = default;
  // Runs `call` on the user-interface thread and returns once it has run;
  // calls run in the order made. Returns false, without running it, once the
  // window has ended (so a worker never waits on a closed dialog). From the
  // user-interface thread itself the call runs at once.
  virtual bool CallAndWait(std::function<void()> call) = 0;
};

// The logic of one dialog. The realisation calls these on the user-interface
// thread; the defaults give a dialog's standard behaviour.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;
  // After the controls exist and before the dialog is shown.
  virtual void OnInitDialog(Window& window) {}
  // A click (kNotifyClicked) or another notification of a control; the Ok,
  // Cancel and Help commands arrive here too (Enter, Esc, F1). Default: Ok and Cancel end
  // the dialog with their id.
  virtual void OnCommand(Window& window, int id, int notifyCode);
  // A system command: kSysCommandClose (title-bar close, Alt+F4) or an item
  // appended to the system menu. Default: Close ends the dialog with Cancel.
  virtual void OnSysCommand(Window& window, int command);
  virtual void OnTimer(Window& window, int timerId) {}
  // A row of a list view was double-clicked (or activated with the keyboard).
  virtual void OnRowActivated(Window& window, int listId, int row) {}
  // The context menu was asked for on a row of a list view (right click, menu key).
  virtual void OnRowContextMenu(Window& window, int listId, int row) {}
  // Files or folders were dropped on the dialog (native paths as our text).
  virtual void OnDropFiles(Window& window, const std::vector<std::u16string>& paths) {}
};

// One open dialog, its controls reached by id.
class Window {
 public:
  virtual ~Window() = default;

  virtual int TemplateId() const = 0;
  // Ends the dialog: its modal run returns `result`.
  virtual void EndDialog(int result) = 0;
  // True once the dialog has ended.
  virtual bool HasEnded() const = 0;

  // Controls. An unknown id is ignored (reads give empty values).
  virtual void SetControlText(int id, std::u16string_view text) = 0;
  virtual std::u16string GetControlText(int id) = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual bool IsChecked(int id) = 0;
  virtual void ShowControl(int id, bool visible) = 0;
  virtual void EnableControl(int id, bool enabled) = 0;
  virtual void SetProgressPosition(int id, int position) = 0;  // 0 to 100
  // The control draws its text in this font; the window keeps the font alive
  // for as long as the control exists.
  virtual void SetControlFont(int id, const FontDescription& font) = 0;

  // List view (report view).
  virtual void AddListColumn(int id, int index, std::u16string_view heading, int widthPixels) = 0;
  virtual void SetFullRowSelection(int id) = 0;
  virtual void DeleteAllRows(int id) = 0;
  // Inserts before `row`, or at the end when `row` is past it; returns the
  // index where the row landed (-1 when it was not inserted).
  virtual int InsertRow(int id, int row, std::u16string_view firstColumnText) = 0;
  virtual void SetItemText(int id, int row, int column, std::u16string_view text) = 0;
  virtual int RowCount(int id) = 0;
  virtual std::u16string ItemText(int id, int row, int column) = 0;
  // The text shown when the pointer rests on any cell of the row.
  virtual void SetRowToolTip(int id, int row, std::u16string_view text) = 0;
  // The text shown when the pointer rests on one cell (over the row's).
  virtual void SetItemToolTip(int id, int row, int column, std::u16string_view text) = 0;
  // The text shown when the pointer rests on a control.
  virtual void SetControlToolTip(int id, std::u16string_view text) = 0;
  // Widths of a list view's columns in pixels, as the user left them.
  virtual std::vector<int> ListColumnWidths(int id) = 0;
  virtual void SetListColumnWidth(int id, int column, int widthPixels) = 0;

  // Where the dialog is, and a new place for it, kept on the screens' free
  // area and no smaller than its template.
  virtual WindowRect Placement() = 0;
  virtual void SetPlacement(const WindowRect& rect) = 0;
  // The push button that Enter presses unless another push button has the
  // focus; kNoControlId for none. A template's defbutton is the first.
  virtual void SetDefaultButton(int id) = 0;
  // Puts the keyboard focus (the cursor of an edit box) on a control.
  virtual void SetFocus(int id) = 0;

  // Timers deliver OnTimer(timerId) every period until stopped; starting a
  // running timer restarts it, stopping a stopped one does nothing.
  virtual void StartTimer(int timerId, int periodMs) = 0;
  virtual void StopTimer(int timerId) = 0;

  // Appends a separator and an item to the system menu; choosing the item
  // delivers OnSysCommand(commandId).
  virtual void AppendSystemMenuItem(int commandId, std::u16string_view text) = 0;
  // Big and small window icon from an icon resource.
  virtual void SetIcons(int iconId) = 0;

  // Modal, owned by this window, OK button only, no icon, captioned with the
  // application name.
  virtual void MessageBox(std::u16string_view text) = 0;
  // The same with Yes and No buttons: true for Yes.
  virtual bool MessageBoxYesNo(std::u16string_view text) = 0;
  // The same with buttons of the caller's (the last one answers Esc and the
  // close button): the index of the one chosen.
  virtual int MessageBoxChoice(std::u16string_view text, const std::vector<std::u16string>& buttons) = 0;
  // A context menu at the pointer: the index of the item chosen, or -1.
  virtual int PopupMenu(const std::vector<std::u16string>& items) = 0;
  // Common file dialogs owned by this window: the chosen full path, or
  // nullopt when cancelled.
  virtual std::optional<std::u16string> FileOpenDialog(const FileDialogRequest& request) = 0;
  virtual std::optional<std::u16string> FileSaveDialog(const FileDialogRequest& request) = 0;
  // The folder picker, with no owner: the chosen folder's path, or nullopt.
  virtual std::optional<std::u16string> BrowseForFolder(const FolderPickerRequest& request) = 0;
  // Hands an address ("https://...", "mailto:...") to the system's handler;
  // the outcome is not reported.
  virtual void ShellOpen(std::u16string_view verb, std::u16string_view address) = 0;

  // Runs a dialog from its template, modal and owned by this window (which is
  // disabled meanwhile); returns the result given to EndDialog.
  virtual int RunModalDialog(int templateId, DialogHandler& handler) = 0;

  // The channel a worker thread uses to reach this window.
  virtual std::shared_ptr<UiCaller> Caller() = 0;
};

// The realisation as a whole: runs the program's top-level dialog.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Runs a dialog with no owner; returns when it ends, with its result.
  virtual int RunModalDialog(int templateId, DialogHandler& handler) = 0;
};

// The caption of message boxes; set once by the application at start.
void SetApplicationName(std::u16string name);
const std::u16string& ApplicationName();

