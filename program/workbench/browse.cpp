#include "program/workbench/browse.h"

#include <optional>

#include "platform/window/window.h"
#include "program/engine/doc_types.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/state/job_state.h"

namespace {

// Both pickers hand back the path in a buffer of this many UTF-16 code
// units, its terminating NUL included; a longer path counts as no choice.
constexpr size_t kPathBufferUnits = 260;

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
// A typed name of a missing document is accepted after a question; the
// read-only box stays visible (no hide flag) and its state is not used.
constexpr uint32_t kSourceFileFlags =
    kOfnOverwritePrompt | kOfnCreatePrompt | kOfnExplorer | kOfnLongNames | kOfnEnableSizing;
// File-system folders only, no computers below the domain, a box to type a name.
constexpr uint32_t kFolderPickerFlags = kBifReturnOnlyFsDirs | kBifDontGoBelowDomain | kBifEditBox;

constexpr std::u16string_view kSourceDirTitle = u"Open Document Directory to convert";
constexpr std::u16string_view kTargetDirTitle = u"Select Directory to save";

bool FitsPathBuffer(std::u16string_view path) { return path.size() < kPathBufferUnits; }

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
  FileDialogRequest request;  // no title, initial name, extension or folder
  request.filter = DocumentFilter();
  request.flags = kSourceFileFlags;
  const std::optional<std::u16string> path = mainDialog.FileOpenDialog(request);
  if (!path || path->empty() || !FitsPathBuffer(*path)) return;
  StorePath(mainDialog, &JobState::srcFile, kSourceFileEdit, *path);
  mainDialog.DeleteAllRows(kResultsList);
}

std::u16string BrowseForFolder(Window& window, std::u16string_view title) {
  FolderPickerRequest request;
  request.title = title;
  request.flags = kFolderPickerFlags;
  const std::optional<std::u16string> path = window.BrowseForFolder(request);
  if (!path || !FitsPathBuffer(*path)) return {};
  return *path;
}

void OnBrowseSourceDirectory(Window& mainDialog) {
  const std::u16string path = BrowseForFolder(mainDialog, kSourceDirTitle);
  if (path.empty()) return;
  StorePath(mainDialog, &JobState::srcDir, kSourceDirEdit, path);
  mainDialog.DeleteAllRows(kResultsList);
}

void OnBrowseTargetDirectory(Window& mainDialog) {
  const std::u16string path = BrowseForFolder(mainDialog, kTargetDirTitle);
  if (path.empty()) return;
  StorePath(mainDialog, &JobState::destDir, kTargetDirEdit, path);
}
