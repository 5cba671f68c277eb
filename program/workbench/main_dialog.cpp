#include "program/workbench/main_dialog.h"

#include "platform/core/files.h"
#include "platform/window/dialog_template.h"
#include "program/workbench/browse.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/info_dialogs.h"
#include "program/workbook/workbook.h"

namespace {

static_assert(RowOf(DocType::Doc).checkBoxId == kDocCheck && RowOf(DocType::Docx).checkBoxId == kDocxCheck &&
              RowOf(DocType::Htm).checkBoxId == kHtmCheck && RowOf(DocType::Html).checkBoxId == kHtmlCheck &&
              RowOf(DocType::Odt).checkBoxId == kOdtCheck && RowOf(DocType::Pdf).checkBoxId == kPdfCheck &&
              RowOf(DocType::Pptx).checkBoxId == kPptxCheck && RowOf(DocType::Rtf).checkBoxId == kRtfCheck,
              "the type table names the template's boxes");

// The check boxes: the subdirectory box and one per document type.
bool IsFlagBox(int id) {
  if (id == kSubDirCheck) return true;
  for (const DocTypeRow& row : kDocTypes)
    if (row.checkBoxId == id) return true;
  return false;
}

bool FlagOf(const JobState& state, int id) {
  for (const DocTypeRow& row : kDocTypes)
    if (row.checkBoxId == id) return state.typeFilter.Allows(row.type);
  return state.isSubDir;
}

void SetFlag(JobState& state, int id, bool on) {
  for (const DocTypeRow& row : kDocTypes)
    if (row.checkBoxId == id) return state.typeFilter.Set(row.type, on);
  state.isSubDir = on;
}

// Save List reads the rows back and asks for a file through the dialog.
class ResultListOfDialog : public ResultListPort {
 public:
  explicit ResultListOfDialog(Window& window) : window_(window) {}
  std::optional<std::u16string> ChooseSavePath(std::u16string_view title, std::u16string_view filter) override {
    FileDialogRequest request;
    request.title = title;
    request.filter = filter;
    request.flags = kOfnOverwritePrompt | kOfnCreatePrompt;
    return window_.FileSaveDialog(request);
  }
  int ResultRowCount() override { return window_.RowCount(kResultsList); }
  std::u16string ResultItemText(int row, int column) override { return window_.ItemText(kResultsList, row, column); }
  void ShowMessage(std::u16string_view text) override { window_.MessageBox(text); }

 private:
  Window& window_;
};

}  // namespace

void CQuillmereDlg::OnInitDialog(Window& window) {
  const std::u16string aboutText = LoadResourceString(kAboutMenuString);
  if (!aboutText.empty()) window.AppendSystemMenuItem(kAboutSysCommand, aboutText);
  window.SetIcons(kAppIcon);
  window.ShowControl(kProgressBar, false);
  window.SetChecked(kUtf8Check, true);
  if (const auto read = LoadSettings(SettingsOf(TheJobState()))) ApplySettings(TheJobState(), *read);
  ShowSettings(window);
  if (!columnsCreated_) {
    window.DeleteAllRows(kResultsList);
    window.AddListColumn(kResultsList, 0, u"ID", 80);
    window.AddListColumn(kResultsList, 1, u"Source File", 272);
    window.AddListColumn(kResultsList, 2, u"Target File", 272);
    window.SetFullRowSelection(kResultsList);
    columnsCreated_ = true;
  }
}

void CQuillmereDlg::ShowSettings(Window& window) {
  JobState& state = TheJobState();
  std::lock_guard lock(state.mutex);
  window.SetControlText(kSourceFileEdit, state.srcFile);
  window.SetControlText(kSourceDirEdit, state.srcDir);
  window.SetControlText(kTargetDirEdit, state.destDir);
  window.SetChecked(kSubDirCheck, state.isSubDir);
  for (const DocTypeRow& row : kDocTypes) window.SetChecked(row.checkBoxId, FlagOf(state, row.checkBoxId));
}

void CQuillmereDlg::StoreCheckBox(Window& window, int id) {
  if (!IsFlagBox(id)) return;
  const bool checked = window.IsChecked(id);
  JobState& state = TheJobState();
  std::lock_guard lock(state.mutex);
  SetFlag(state, id, checked);
}

void CQuillmereDlg::OnCommand(Window& window, int id, int notifyCode) {
  if (notifyCode != kNotifyClicked) return;
  switch (id) {
    case kBrowseSourceFileButton: OnBrowseSourceFile(window); return;
    case kBrowseSourceDirButton: OnBrowseSourceDirectory(window); return;
    case kBrowseTargetDirButton: OnBrowseTargetDirectory(window); return;
    case kConvertFileButton: ConvertSourceFile(window); return;
    case kConvertDirButton: ConvertSourceDirectory(window); return;
    case kSaveListButton: {
      ResultListOfDialog port(window);
      SaveResultList(port);
      return;
    }
    case kHelpButton: OnHelp(window); return;
    case kSupportButton: OnSupport(window); return;
    // Enter and Esc: a main window ends only through its Close, which asks
    // first while a job runs and saves the settings.
    case kIdOk:
    case kIdCancel: return;
    default:
      if (IsFlagBox(id)) return StoreCheckBox(window, id);
      DialogHandler::OnCommand(window, id, notifyCode);
  }
}

void CQuillmereDlg::OnSysCommand(Window& window, int command) {
  if ((command & 0xFFF0) == kAboutSysCommand) {
    ShowAboutDialog(window);
    return;
  }
  if ((command & 0xFFF0) == kSysCommandClose) {
    if (job_.IsRunning() && !window.MessageBoxYesNo(kQuitWhileRunningQuestion)) return;
    SaveSettings(SettingsOf(TheJobState()));
  }
  DialogHandler::OnSysCommand(window, command);
}

void CQuillmereDlg::OnTimer(Window& window, int timerId) {
  if (timerId == kProgressTimer) job_.OnTimer(window);
}

void CQuillmereDlg::OnRowActivated(Window& window, int listId, int row) {
  if (listId != kResultsList) return;
  const std::u16string target = window.ItemText(kResultsList, row, 2);
  if (target.empty() || target == kFailure || !CanOpenFile(target)) return;
  window.ShellOpen(u"open", target);
}

void CQuillmereDlg::ConvertSourceFile(Window& window) {
  if (job_.IsRunning()) return;
  std::u16string srcFile, destDir;
  {
    JobState& state = TheJobState();
    std::lock_guard lock(state.mutex);
    srcFile = state.srcFile;
    destDir = state.destDir;
  }
  if (srcFile.empty()) {
    window.MessageBox(u"Source File should not be empty. Select a file to convert.");
    return;
  }
  if (destDir.empty()) {
    window.MessageBox(u"Target Directory should not be empty. Select a directory to convert.");
    return;
  }
  if (!IsDirWritable(destDir)) {
    window.MessageBox(u"Target Directory is readonly or not exists. Select a directory to save convert files.");
    return;
  }
  window.StopTimer(kProgressTimer);
  job_.StartJob(window, TakeJobSnapshot(/*isSingleFile=*/true));
}

void CQuillmereDlg::ConvertSourceDirectory(Window& window) {
  if (job_.IsRunning()) return;
  std::u16string srcDir, destDir;
  {
    JobState& state = TheJobState();
    std::lock_guard lock(state.mutex);
    srcDir = state.srcDir;
    destDir = state.destDir;
  }
  if (srcDir.empty()) {
    window.MessageBox(u"Source Directory should not be empty. Select a Directory to convert.");
    return;
  }
  if (destDir.empty()) {
    window.MessageBox(u"Target Directory should not be empty. Select a directory to save convert files.");
    return;
  }
  if (!IsDirWritable(destDir)) {
    window.MessageBox(u"Target Directory is readonly or not exists. Select a directory to save convert files.");
    return;
  }
  window.StopTimer(kProgressTimer);
  job_.StartJob(window, TakeJobSnapshot(/*isSingleFile=*/false));
}
