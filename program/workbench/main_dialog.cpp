/*
 * Drives the program's main window: it fills the path boxes, type and format check boxes and
 * results list from the shared job state, writes each edit or click back into that state, and
 * hands Convert, Stop and Continue to the conversion job. Every read or write of the shared
 * JobState takes its mutex, because settings loading and saving and job snapshots read the same
 * fields. Before a new job starts, Convert checks the paths, may create the target directory, asks
 * before discarding unsaved rows and saves the settings. Rows of the results list are read back
 * for Save List, double-clicks and the context menu, which open files through xdg-mime and the
 * desktop.
 */
#include "program/workbench/main_dialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <optional>
#include <utility>

#include "platform/core/files.h"
#include "platform/core/text.h"
#include "platform/window/dialog_template.h"
#include "program/workbench/browse.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/info_dialogs.h"
#include "program/workbook/workbook.h"

// The process environment, handed unchanged to the xdg-mime child that posix_spawnp starts.
extern char** environ;

namespace {

// A desktop entry's name is short; a longer answer is not one.
constexpr size_t kMaxQueryAnswerBytes = 4096;
// Column widths in pixels at the default size.
constexpr int kIdColumnWidth = 44;
constexpr int kPathColumnWidth = 200;
constexpr int kReasonColumnWidth = 200;
// Save List offers this name in the target folder.
constexpr std::u16string_view kResultListName = u"Quillmere results.xls";

// Ties each row of the document-type table to the template's check box id at compile time. FlagOf,
// SetFlag and the tool tips find a row by its box id, so a mismatch with the dialog template fails
// the build instead of going unnoticed.
static_assert(RowOf(DocType::Doc).checkBoxId == kDocCheck && RowOf(DocType::Docx).checkBoxId == kDocxCheck &&
              RowOf(DocType::Htm).checkBoxId == kHtmCheck && RowOf(DocType::Html).checkBoxId == kHtmlCheck &&
              RowOf(DocType::Odt).checkBoxId == kOdtCheck && RowOf(DocType::Pdf).checkBoxId == kPdfCheck &&
              RowOf(DocType::Pptx).checkBoxId == kPptxCheck && RowOf(DocType::Rtf).checkBoxId == kRtfCheck &&
                  RowOf(DocType::Xls).checkBoxId == kXlsCheck && RowOf(DocType::Xlsx).checkBoxId == kXlsxCheck &&
                  RowOf(DocType::Ods).checkBoxId == kOdsCheck && RowOf(DocType::Ppt).checkBoxId == kPptCheck &&
                  RowOf(DocType::Odp).checkBoxId == kOdpCheck && RowOf(DocType::Epub).checkBoxId == kEpubCheck &&
                  RowOf(DocType::Eml).checkBoxId == kEmlCheck && RowOf(DocType::Msg).checkBoxId == kMsgCheck,
              "the type table names the template's boxes");

// The check boxes: the subdirectory box and one per document type.
bool IsFlagBox(int id) {
  // The subdirectory box is tested first; any other id counts only when some type row names it.
  // FlagOf and SetFlag are therefore called only for ids this accepts.
  if (id == kSubDirCheck) return true;
  for (const DocTypeRow& row : kDocTypes)
    if (row.checkBoxId == id) return true;
  return false;
}

// A type box reads its type from the filter; every other id falls through to isSubDir, which is
// why callers first check IsFlagBox. The caller holds state.mutex.
bool FlagOf(const JobState& state, int id) {
  for (const DocTypeRow& row : kDocTypes)
    if (row.checkBoxId == id) return state.typeFilter.Allows(row.type);
  return state.isSubDir;
}

// Mirrors FlagOf: a type box sets its type in the filter, and any other id sets isSubDir. The
// caller holds state.mutex.
void SetFlag(JobState& state, int id, bool on) {
  for (const DocTypeRow& row : kDocTypes)
    if (row.checkBoxId == id) return state.typeFilter.Set(row.type, on);
  state.isSubDir = on;
}

// The output boxes, one per format, ticked alone.
constexpr std::pair<int, OutputFormat> kFormatBoxes[] = {
    {kPlainTextCheck, OutputFormat::Text}, {kMarkdownCheck, OutputFormat::Markdown}, {kJsonCheck, OutputFormat::Json}};

// Empty for every id that is not one of the three output boxes, which lets OnCommand try this only
// after the flag boxes.
std::optional<OutputFormat> FormatOfBox(int id) {
  for (const auto& [box, format] : kFormatBoxes)
    if (box == id) return format;
  return std::nullopt;
}

// Ticks the chosen box and clears the other two, so the three boxes act as one choice.
void ShowFormat(Window& window, OutputFormat chosen) {
  for (const auto& [box, format] : kFormatBoxes) window.SetChecked(box, format == chosen);
}

// Save List reads the rows back and asks for a file through the dialog.
class ResultListOfDialog : public ResultListPort {
 public:
  // The folder is the target directory at the moment Save List or the clear prompt was used; it
  // becomes the save dialog's starting folder.
  ResultListOfDialog(Window& window, std::u16string folder) : window_(window), folder_(std::move(folder)) {}
  std::optional<std::u16string> ChooseSavePath(std::u16string_view title, std::u16string_view filter) override {
    FileDialogRequest request;
    request.title = title;
    request.filter = filter;
    request.flags = kOfnOverwritePrompt | kOfnCreatePrompt;
    // Beside the texts the list is about, under a name that says what it is.
    request.initialDirectory = folder_;
    request.initialName = std::u16string(kResultListName);
    auto path = window_.FileSaveDialog(request);
    // Remembers whether a path was picked. Callers use this to tell a cancelled dialog, which
    // needs no message, from a save that failed after a file was chosen.
    chosen_ = path.has_value();
    return path;
  }
  bool Chosen() const { return chosen_; }
  int ResultRowCount() override { return window_.RowCount(kResultsList); }
  std::u16string ResultItemText(int row, int column) override { return window_.ItemText(kResultsList, row, column); }
  void ShowMessage(std::u16string_view text) override { window_.MessageBox(text); }

 private:
  Window& window_;
  std::u16string folder_;
  bool chosen_ = false;
};

// What a person typed or pasted into a path box: blanks around it dropped,
// and a file address ("file:///home/a%20b") as its path.
std::u16string TypedPath(std::u16string text) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  text.erase(0, start);
  if (text.rfind(u"file://", 0) != 0) return text;
  const std::string address = PathToNative(text.substr(7));
  std::string path;
  for (size_t i = 0; i < address.size(); ++i) {
    auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    // A percent sign is decoded only when two hex digits follow it; "%2" at the end or "%zz" is
    // copied as it stands. Example: "%20" gives 2*16+0 = 32, a space, and i then skips both
    // digits.
    if (address[i] == '%' && i + 2 < address.size() && hex(address[i + 1]) >= 0 && hex(address[i + 2]) >= 0) {
      path += char(hex(address[i + 1]) * 16 + hex(address[i + 2]));
      i += 2;
    } else {
      path += address[i];
    }
  }
  return PathFromNative(path);
}

// Maps each path edit box to the JobState field it feeds. Any other control gets nullptr, so
// OnCommand ignores edit notifications from boxes it does not store.
std::u16string JobState::*FieldOfEdit(int id) {
  switch (id) {
    case kSourceFileEdit: return &JobState::srcFile;
    case kSourceDirEdit: return &JobState::srcDir;
    case kTargetDirEdit: return &JobState::destDir;
  }
  return nullptr;
}

// mkdir -p; false when the directory is not there afterwards.
// The part of a shown path before its last separator ("" when there is none).
std::u16string_view FolderPart(std::u16string_view path) {
  // Example: "/home/u/out/a.txt" gives "/home/u/out"; "a.txt" with no slash gives an empty view.
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash);
}

// mkdir -p: 0 when the directory is there afterwards, else the errno of
// the step that failed.
int MakeDirectories(std::u16string_view directory) {
  const std::string native = PathToNative(directory);
  int error = 0;
  // Visits each prefix that ends just before a slash, plus the whole path: "/a/b" makes "/a" and
  // then "/a/b". Starting at 1 avoids a call for the root "/" on its own.
  for (size_t p = 1; p <= native.size(); ++p) {
    if (p != native.size() && native[p] != '/') continue;
    // An existing directory (EEXIST) is not an error. Any other failure is kept, with a later one
    // replacing an earlier one, and the loop goes on so that the final check decides.
    if (::mkdir(native.substr(0, p).c_str(), 0777) != 0 && errno != EEXIST) error = errno;
  }
  // Success is judged by the result, not by the mkdir calls: if the path ends up a directory,
  // earlier errors do not matter. If it is a file, every mkdir saw EEXIST, no errno was kept, and
  // ENOTDIR is reported.
  if (IsDirectory(directory)) return 0;
  return error != 0 ? error : ENOTDIR;
}

// The system's words for an errno.
std::u16string ErrorText(int error) { return Utf8ToUtf16(std::strerror(error)); }

// Why a path cannot be used: the errno of stat, or of the access wanted.
int AccessError(std::u16string_view path, int mode) {
  // A failing stat, for example for a missing path, gives its errno first; only for an existing
  // path does access decide. 0 means both passed, so callers supply their own errno for that case.
  const std::string native = PathToNative(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return errno;
  if (::access(native.c_str(), mode) != 0) return errno;
  return 0;
}

// The desktop's answer to "xdg-mime query default TYPE": the desktop entry
// that opens TYPE, empty when none does or xdg-mime is not there.
std::string DefaultApplicationFor(const char* type) {
  int pipeEnds[2];
  // O_CLOEXEC keeps both pipe ends out of the child, except the write end that dup2 below places
  // as its stdout; that copy does not carry the flag.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdin and stderr go to /dev/null, so the query neither waits for input nor prints into this
  // program's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char program[] = "xdg-mime", query[] = "query", which[] = "default";
  std::string typeText = type;
  char* argv[] = {program, query, which, typeText.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp searches PATH for xdg-mime. When the program is missing, started is false and the
  // function returns empty after closing the pipe.
  const bool started = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  // The parent's copy of the write end is closed just above, so read reaches end of file once the
  // child closes its stdout.
  std::string answer;
  char buffer[256];
  ssize_t n;
  // Reads until end of file or error, retrying on EINTR, and stops taking more once
  // kMaxQueryAnswerBytes is reached. One read may go past the cap by up to 255 bytes.
  while (started && answer.size() < kMaxQueryAnswerBytes &&
         ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) answer.append(buffer, size_t(n));
  ::close(pipeEnds[0]);
  int status = 0;
  // A started child is always reaped, with waitpid retried on EINTR, so no zombie process is left
  // behind.
  if (started) while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // A spawn failure, an abnormal end or a non-zero exit status all count as no default
  // application.
  if (!started || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) answer.pop_back();
  return answer;
}

// Hands `path` to the desktop's program for `type`, or says that there is
// none rather than doing nothing (xdg-open reports nothing back).
void OpenOnDesktop(Window& window, const std::u16string& path, const char* type, std::u16string_view what) {
  const std::string app = DefaultApplicationFor(type);
  // An empty answer, or this program's own desktop entry, is treated as having no handler. The
  // path is then not handed back to this program, and the message names the path instead.
  if (!app.empty() && app != "quillmere.desktop") {
    window.ShellOpen(u"open", path);
    return;
  }
  window.MessageBox(u"No program is set up on this desktop to open " + std::u16string(what) + u". It is " +
                    PathForDisplay(path) + u".");
}

}  // namespace

void SetInitialSource(std::u16string path) {
  JobState& state = TheJobState();
  std::lock_guard lock(state.mutex);
  state.initialSource = std::move(path);
}

// Order matters here. Saved settings are loaded into the shared state first, a path given on the
// command line then overrides one source field, and only then does ShowSettings copy the state
// into the controls.
void CQuillmereDlg::OnInitDialog(Window& window) {
  const std::u16string aboutText = LoadResourceString(kAboutMenuString);
  if (!aboutText.empty()) window.AppendSystemMenuItem(kAboutSysCommand, aboutText);
  window.SetIcons(kAppIcon);
  window.ShowControl(kProgressBar, false);
  window.SetChecked(kUtf8Check, true);
  // read is empty when nothing could be loaded. The state then keeps its defaults, and every
  // layout field stays unset.
  const std::optional<SavedSettings> read = LoadSettings(SettingsOf(TheJobState()));
  if (read) ApplySettings(TheJobState(), *read);
  const WindowLayout layout = read ? read->layout : WindowLayout{};
  std::optional<bool> givenIsFile;
  {
    // "quillmere PATH": the path given is this run's source.
    JobState& state = TheJobState();
    std::lock_guard lock(state.mutex);
    if (!state.initialSource.empty()) {
      // A path that is not a directory is taken as a document even if it does not exist; Convert
      // reports it later.
      givenIsFile = !IsDirectory(state.initialSource);
      (*givenIsFile ? state.srcFile : state.srcDir) = state.initialSource;
      state.initialSource.clear();
    }
  }
  ShowSettings(window);
  for (const DocTypeRow& row : kDocTypes) window.SetControlToolTip(row.checkBoxId, row.description);
  window.SetControlToolTip(kOpenTargetButton, u"Open the target directory");
  // columnsCreated_ keeps the four columns from being added a second time if the dialog is
  // initialised again.
  if (!columnsCreated_) {
    window.DeleteAllRows(kResultsList);
    // Together narrower than the list at its smallest, so an empty list has
    // no horizontal scroll bar; the last column takes the rest of the width.
    window.AddListColumn(kResultsList, 0, u"ID", kIdColumnWidth);
    window.AddListColumn(kResultsList, 1, u"Source File", kPathColumnWidth);
    window.AddListColumn(kResultsList, 2, u"Target File", kPathColumnWidth);
    window.AddListColumn(kResultsList, 3, u"Reason", kReasonColumnWidth);
    window.SetFullRowSelection(kResultsList);
    columnsCreated_ = true;
  }
  // The window as it was left; what the file lacks keeps its default.
  for (size_t column = 0; column < layout.columnWidths.size(); ++column)
    window.SetListColumnWidth(kResultsList, int(column), layout.columnWidths[column]);
  // The placement is restored only when all four values were saved; a partial record leaves the
  // window where the system puts it.
  if (layout.x && layout.y && layout.width && layout.height)
    window.SetPlacement({*layout.x, *layout.y, *layout.width, *layout.height});
  // The cursor starts in the source used last, and Enter converts that one.
  const bool isFile = givenIsFile.value_or(layout.lastSourceIsFile.value_or(false));
  // The source is chosen in this order: a path given on the command line, then the source saved
  // last, then the directory.
  window.SetFocus(isFile ? kSourceFileEdit : kSourceDirEdit);
  UseSource(window, isFile);
  // When another window holds the settings file, this status line tells the person that nothing
  // chosen here will be kept.
  if (!settingsWritable_)
    window.SetControlText(kStatusText, u"Another Quillmere window is open: the choices made here are not kept");
}

// lastSourceIsFile_ is what Layout saves, and the default button decides which Convert the Enter
// key triggers.
void CQuillmereDlg::UseSource(Window& window, bool isFile) {
  lastSourceIsFile_ = isFile;
  window.SetDefaultButton(isFile ? kConvertFileButton : kConvertDirButton);
}

// Collects what SaveSettings keeps of the window: its placement, the column widths and which
// source was used last.
WindowLayout CQuillmereDlg::Layout(Window& window) const {
  WindowLayout layout;
  const WindowRect place = window.Placement();
  layout.x = place.x;
  layout.y = place.y;
  layout.width = place.width;
  layout.height = place.height;
  layout.columnWidths = window.ListColumnWidths(kResultsList);
  layout.lastSourceIsFile = lastSourceIsFile_;
  return layout;
}

// Reads every field under one lock, so the controls show one consistent state.
void CQuillmereDlg::ShowSettings(Window& window) {
  JobState& state = TheJobState();
  std::lock_guard lock(state.mutex);
  window.SetControlText(kSourceFileEdit, state.srcFile);
  window.SetControlText(kSourceDirEdit, state.srcDir);
  window.SetControlText(kTargetDirEdit, state.destDir);
  window.SetChecked(kSubDirCheck, state.isSubDir);
  for (const DocTypeRow& row : kDocTypes) window.SetChecked(row.checkBoxId, FlagOf(state, row.checkBoxId));
  ShowFormat(window, state.format);
}

// Ignores ids that are not flag boxes, so only the subdirectory and type boxes reach SetFlag. The
// box is read before the lock is taken.
void CQuillmereDlg::StoreCheckBox(Window& window, int id) {
  if (!IsFlagBox(id)) return;
  const bool checked = window.IsChecked(id);
  JobState& state = TheJobState();
  std::lock_guard lock(state.mutex);
  SetFlag(state, id, checked);
}

void CQuillmereDlg::OnCommand(Window& window, int id, int notifyCode) {
  if (notifyCode == kNotifyEditChanged) {
    // A typed or pasted path is the path; it is checked on Convert.
    if (auto field = FieldOfEdit(id)) {
      // The state stores the text as TypedPath cleans it, while the box keeps what was typed; a
      // file address is decoded only in the state.
      const std::u16string text = window.GetControlText(id);
      JobState& state = TheJobState();
      {
        std::lock_guard lock(state.mutex);
        // state.*field writes through the pointer-to-member from FieldOfEdit, so one line serves
        // all three edit boxes.
        state.*field = TypedPath(text);
      }
      // Typing in a source box makes that source the one Enter converts; the target box leaves the
      // choice alone.
      if (id != kTargetDirEdit) UseSource(window, id == kSourceFileEdit);
      ChoicesChanged(window);
    }
    return;
  }
  // Only button clicks are handled past this point; other notifications are dropped.
  if (notifyCode != kNotifyClicked) return;
  switch (id) {
    case kBrowseSourceFileButton:
      UseSource(window, true);
      OnBrowseSourceFile(window);
      ChoicesChanged(window);
      return;
    case kBrowseSourceDirButton:
      UseSource(window, false);
      OnBrowseSourceDirectory(window);
      ChoicesChanged(window);
      return;
    case kBrowseTargetDirButton:
      OnBrowseTargetDirectory(window);
      ChoicesChanged(window);
      return;
    case kConvertFileButton: ConvertSourceFile(window); return;
    case kConvertDirButton: ConvertSourceDirectory(window); return;
    case kSaveListButton: {
      // SaveResultList reads the rows as they are now. On success, SetRowsSaved marks them saved
      // so that MayClearList does not ask again.
      ResultListOfDialog port(window, TargetDirectory());
      if (SaveResultList(port)) job_.SetRowsSaved();
      // A list saved while the job runs holds the rows so far: say so.
      if (port.Chosen() && job_.IsRunning())
        window.MessageBox(u"The list was saved with the " + WithThousands(size_t(window.RowCount(kResultsList))) +
                          u" rows so far; the conversion is still running.");
      return;
    }
    case kOpenTargetButton: {
      std::u16string destDir;
      {
        JobState& state = TheJobState();
        std::lock_guard lock(state.mutex);
        destDir = state.destDir;
      }
      if (!IsDirectory(destDir))
        window.MessageBox(u"The target directory " + PathForDisplay(destDir) + u" does not exist.");
      else
        OpenOnDesktop(window, destDir, "inode/directory", u"folders (a file manager)");
      return;
    }
    case kHelpButton:
    case kIdHelp: OnHelp(window); return;
    case kSupportButton: OnSupport(window); return;
    // Enter and Esc: a main window ends only through its Close, which asks
    // first while a job runs and saves the settings.
    case kIdOk:
    // These are swallowed so that Enter or Esc never closes the window; closing goes through
    // OnSysCommand.
    case kIdCancel: return;
    default:
      if (IsFlagBox(id)) {
        StoreCheckBox(window, id);
        ChoicesChanged(window);
        return;
      }
      // Format boxes are tried only after flag boxes. An id that matches neither goes to the base
      // handler.
      if (const std::optional<OutputFormat> format = FormatOfBox(id)) {
        // A click on the ticked box leaves it ticked: one format is always chosen.
        ShowFormat(window, *format);
        {
          JobState& state = TheJobState();
          std::lock_guard lock(state.mutex);
          state.format = *format;
        }
        ChoicesChanged(window);
        return;
      }
      DialogHandler::OnCommand(window, id, notifyCode);
  }
}

void CQuillmereDlg::OnSysCommand(Window& window, int command) {
  // The low four bits of the command are masked off before each comparison, so the About item and
  // Close match whatever those bits hold.
  if ((command & 0xFFF0) == kAboutSysCommand) {
    ShowAboutDialog(window);
    return;
  }
  if ((command & 0xFFF0) == kSysCommandClose) {
    if (job_.IsRunning() && !window.MessageBoxYesNo(kQuitWhileRunningQuestion)) return;
    // Settings and the current layout are written only on a close that goes ahead, and only by a
    // window that holds the settings file.
    if (settingsWritable_) SaveSettings(SettingsOf(TheJobState(), Layout(window)));
  }
  DialogHandler::OnSysCommand(window, command);
}

void CQuillmereDlg::OnTimer(Window& window, int timerId) {
  // Only the progress timer is forwarded to the job; other timer ids are ignored.
  if (timerId == kProgressTimer) job_.OnTimer(window);
}

void CQuillmereDlg::OnRowContextMenu(Window& window, int listId, int row) {
  if (listId != kResultsList) return;
  const std::u16string source = window.ItemText(kResultsList, row, 1);
  const std::u16string target = window.ItemText(kResultsList, row, 2);
  // Column 2 holds the target text file, or the failure or skipped marker. Only a real target that
  // can be opened offers Open text, and with it Show in folder for the target.
  const bool hasText = !target.empty() && target != kFailure && target != kSkipped && CanOpenFile(target);
  std::vector<std::u16string> items;
  std::vector<int> actions;  // 0 open text, 1 open document, 2 show in folder
  if (hasText) {
    items.push_back(u"Open &text");
    actions.push_back(0);
  }
  if (!source.empty() && CanOpenFile(source)) {
    items.push_back(u"Open &document");
    actions.push_back(1);
  }
  if (hasText || PathExists(source)) {
    items.push_back(u"Show in &folder");
    actions.push_back(2);
  }
  if (items.empty()) return;
  const int chosen = window.PopupMenu(items);
  // A negative or out-of-range index does nothing. Otherwise actions maps the menu position to the
  // action offered, since items left out shift the positions.
  if (chosen < 0 || chosen >= int(actions.size())) return;
  switch (actions[size_t(chosen)]) {
    case 0: OpenOnDesktop(window, target, "text/plain", u"text files"); break;
    case 1: window.ShellOpen(u"open", source); break;
    case 2:
      // Shows the folder of the text file when there is one, otherwise the folder of the source
      // document.
      OpenOnDesktop(window, std::u16string(FolderPart(hasText ? target : source)), "inode/directory",
                    u"folders (a file manager)");
      break;
  }
}

void CQuillmereDlg::OnDropFiles(Window& window, const std::vector<std::u16string>& paths) {
  // Only the first path is used; the rest of a multi-item drop is ignored.
  if (paths.empty()) return;
  // The first one dropped becomes the source: a folder or a document.
  const std::u16string& path = paths.front();
  // The shared state, the edit box and the default button are all updated, just as for a path
  // typed or chosen by browsing.
  const bool folder = IsDirectory(path);
  {
    JobState& state = TheJobState();
    std::lock_guard lock(state.mutex);
    (folder ? state.srcDir : state.srcFile) = path;
  }
  window.SetControlText(folder ? kSourceDirEdit : kSourceFileEdit, path);
  UseSource(window, !folder);
  ChoicesChanged(window);
}

std::u16string CQuillmereDlg::TargetDirectory() const {
  JobState& state = TheJobState();
  std::lock_guard lock(state.mutex);
  return state.destDir;
}

void CQuillmereDlg::ChoicesChanged(Window& window) {
  // With no stopped job to continue, there is nothing to invalidate.
  const auto& continuation = job_.Continuation();
  if (!continuation) return;
  const JobSnapshot now = TakeJobSnapshot(continuation->isSingleFile);
  // Takes the current choices in the same form, single file or directory, as the stopped job, and
  // compares source, target, type filter and subdirectory flag. The output format is not compared,
  // so changing it keeps Continue available.
  if (now.srcFile != continuation->srcFile || now.srcDir != continuation->srcDir ||
      now.destDir != continuation->destDir || now.typeFilter != continuation->typeFilter ||
      now.isSubDir != continuation->isSubDir)
    job_.ForgetContinuation(window);
}

bool CQuillmereDlg::MayClearList(Window& window) {
  const int rows = window.RowCount(kResultsList);
  // No prompt appears for an empty list or one already saved.
  if (rows == 0 || !job_.RowsUnsaved()) return true;
  const int answer = window.MessageBoxChoice(
      u"The results list holds " + WithThousands(size_t(rows)) +
          (rows == 1 ? u" row that was not saved" : u" rows that were not saved") +
          u". A new conversion clears it. Save the list first?",
      {u"&Save List...", u"&Clear it", u"Cancel"});
  // The buttons go by index: 0 is Save List and 1 is Clear it. Any other answer, Cancel included,
  // stops the new conversion.
  if (answer == 1) return true;
  if (answer != 0) return false;
  ResultListOfDialog port(window, TargetDirectory());
  if (!SaveResultList(port)) {
    // A cancelled save dialog returns false without a message, while a failed save to a chosen
    // file is reported. Either way the list is left intact.
    if (port.Chosen()) window.MessageBox(u"The list could not be saved there; it was kept and nothing was converted.");
    return false;
  }
  job_.SetRowsSaved();
  return true;
}

void CQuillmereDlg::OnRowActivated(Window& window, int listId, int row) {
  if (listId != kResultsList) return;
  const std::u16string target = window.ItemText(kResultsList, row, 2);
  // Uses the same test as the context menu: failure and skipped markers and unreadable targets are
  // ignored.
  if (target.empty() || target == kFailure || target == kSkipped || !CanOpenFile(target)) return;
  OpenOnDesktop(window, target, "text/plain", u"text files");
}

void CQuillmereDlg::ConvertSourceFile(Window& window) { Convert(window, /*isSingleFile=*/true); }
void CQuillmereDlg::ConvertSourceDirectory(Window& window) { Convert(window, /*isSingleFile=*/false); }

// Steps run in this order: a running job is stopped, and a matching stopped job is continued. Only
// otherwise are the paths checked, the list cleared and a new job started from a fresh snapshot.
void CQuillmereDlg::Convert(Window& window, bool isSingleFile) {
  // During a job the pressed Convert button reads Stop.
  if (job_.IsRunning()) {
    job_.Stop();
    window.SetControlText(kStatusText, u"Stopping...");
    return;
  }
  // After a stop the same button reads Continue: the job goes on where it stopped.
  if (const auto& continuation = job_.Continuation(); continuation && continuation->isSingleFile == isSingleFile) {
    // Continuing applies only to the same kind of source; pressing the other Convert falls through
    // and starts a new job. The stored snapshot is copied out before StartJob receives it by move.
    JobSnapshot next = *continuation;
    job_.StartJob(window, std::move(next), isSingleFile ? kConvertFileButton : kConvertDirButton);
    return;
  }
  std::u16string source, destDir;
  {
    JobState& state = TheJobState();
    std::lock_guard lock(state.mutex);
    // Paths are copied out under the lock, so the checks below run without holding it.
    source = isSingleFile ? state.srcFile : state.srcDir;
    destDir = state.destDir;
  }
  if (source.empty()) {
    window.MessageBox(isSingleFile ? u"Source File should not be empty. Select a file to convert."
                                   : u"Source Directory should not be empty. Select a Directory to convert.");
    return;
  }
  if (destDir.empty()) {
    window.MessageBox(isSingleFile ? u"Target Directory should not be empty. Select a directory to convert."
                                   : u"Target Directory should not be empty. Select a directory to save convert files.");
    return;
  }
  // A path that is gone, mistyped or closed to us is named, with the cause.
  if (isSingleFile && !CanOpenFile(source)) {
    // CanOpenFile failed, and AccessError names why. When stat and access both pass, EACCES is
    // shown instead of a zero errno.
    const int error = AccessError(source, R_OK);
    window.MessageBox(u"The source document " + PathForDisplay(source) + u" cannot be read: " +
                      ErrorText(error != 0 ? error : EACCES) + u". Select a file to convert.");
    return;
  }
  // A missing path, a file, or a directory closed to reading gives its errno. ENOTDIR is shown
  // when stat and access pass but the path is still not a directory.
  if (!isSingleFile && !IsDirectory(source)) {
    const int error = AccessError(source, R_OK | X_OK);
    window.MessageBox(u"The source directory " + PathForDisplay(source) + u" cannot be used: " +
                      ErrorText(error != 0 ? error : ENOTDIR) + u". Select a directory to convert.");
    return;
  }
  if (!PathExists(destDir)) {
    if (!window.MessageBoxYesNo(u"The target directory " + PathForDisplay(destDir) + u" does not exist. Create it?"))
      return;
    // Creating the directory needs the person's consent; a refusal ends the conversion with
    // nothing done.
    if (const int error = MakeDirectories(destDir); error != 0) {
      window.MessageBox(u"The target directory " + PathForDisplay(destDir) + u" could not be created: " +
                        ErrorText(error) + u".");
      return;
    }
  }
  // This also catches a target that exists but is a file, which shows ENOTDIR; otherwise the
  // access errno is shown, or EACCES.
  if (!IsDirWritable(destDir)) {
    const int error = AccessError(destDir, W_OK | X_OK);
    const std::u16string cause = !IsDirectory(destDir) ? ErrorText(ENOTDIR) : ErrorText(error != 0 ? error : EACCES);
    window.MessageBox(u"Text files cannot be written into " + PathForDisplay(destDir) + u": " + cause +
                      u". Select a directory to save convert files.");
    return;
  }
  // The list is cleared only after every check has passed and the person has agreed, so a failed
  // check never loses rows.
  if (!MayClearList(window)) return;
  window.DeleteAllRows(kResultsList);
  UseSource(window, isSingleFile);
  // A program killed during the job keeps the choices it was started with.
  if (settingsWritable_) SaveSettings(SettingsOf(TheJobState(), Layout(window)));
  window.StopTimer(kProgressTimer);
  // The snapshot is taken after the settings are saved, from the same shared state.
  job_.StartJob(window, TakeJobSnapshot(isSingleFile), isSingleFile ? kConvertFileButton : kConvertDirButton);
}
