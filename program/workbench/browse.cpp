#include "program/workbench/browse.h"

#include <optional>

#include "platform/core/files.h"
#include "platform/window/window.h"
#include "program/engine/doc_types.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/state/job_state.h"

namespace {

// "Documents (*.DOC;...)|*.doc;...", from the document-type table.
std::u16string DocumentFilter() {
  std::u16string shown, patterns;
  for (const DocTypeRow& row : kDocTypes) {
    if (!patterns.empty()) {
      shown += u';';
      patterns += u';';
    }
    shown += u"*.";
    for (char16_t c : row.extension) shown += char16_t(c - u'a' + u'A');
    patterns += u"*." + std::u16string(row.extension);
  }
  return u"Documents (" + shown + u")|" + patterns;
}

// A typed name of a missing document is accepted after a question.
constexpr uint32_t kSourceFileFlags = kOfnOverwritePrompt | kOfnCreatePrompt;

constexpr std::u16string_view kSourceDirTitle = u"Open Document Directory to convert";
constexpr std::u16string_view kTargetDirTitle = u"Select Directory to save";

// The folder a picker opens at: the folder of the current value.
std::u16string FolderOf(std::u16string JobState::*field, bool isFile) {
  JobState& state = TheJobState();
  std::lock_guard lock(state.mutex);
  const std::u16string& value = state.*field;
  if (!isFile) return value;
  const size_t separator = value.rfind(kPathSeparator);
  if (separator == std::u16string::npos) return {};
  return separator == 0 ? value.substr(0, 1) : value.substr(0, separator);
}

// Stores a chosen path in its job-state field and shows it in its edit box.
void StorePath(Window& mainDialog, std::u16string JobState::*field, int editId, const std::u16string& path) {
  JobState& state = TheJobState();
  {
    std::lock_guard lock(state.mutex);  // a running job may be taking its copy
    state.*field = path;
  }
  mainDialog.SetControlText(editId, path);
}

}  // namespace

void OnBrowseSourceFile(Window& mainDialog) {
  FileDialogRequest request;  // no title, initial name or extension
  request.filter = DocumentFilter();
  request.flags = kSourceFileFlags;
  request.initialDirectory = FolderOf(&JobState::srcFile, /*isFile=*/true);
  const std::optional<std::u16string> path = mainDialog.FileOpenDialog(request);
  if (!path || path->empty()) return;
  // The results list stays until the next Convert, which asks before clearing it.
  StorePath(mainDialog, &JobState::srcFile, kSourceFileEdit, *path);
}

std::u16string BrowseForFolder(Window& window, std::u16string_view title, std::u16string_view initialDirectory) {
  FolderPickerRequest request;
  request.title = title;
  request.initialDirectory = initialDirectory;
  const std::optional<std::u16string> path = window.BrowseForFolder(request);
  if (!path) return {};
  return *path;
}

void OnBrowseSourceDirectory(Window& mainDialog) {
  const std::u16string path =
      BrowseForFolder(mainDialog, kSourceDirTitle, FolderOf(&JobState::srcDir, /*isFile=*/false));
  if (path.empty()) return;
  StorePath(mainDialog, &JobState::srcDir, kSourceDirEdit, path);
}

void OnBrowseTargetDirectory(Window& mainDialog) {
  const std::u16string path =
      BrowseForFolder(mainDialog, kTargetDirTitle, FolderOf(&JobState::destDir, /*isFile=*/false));
  if (path.empty()) return;
  StorePath(mainDialog, &JobState::destDir, kTargetDirEdit, path);
}
