// The three browse buttons of the main dialog: each picks a path, stores it
// in the job state and shows it in its edit box.
#pragma once
#include <string>
#include <string_view>

class Window;

// Button 1004: the source document (file-open dialog); empties the results list.
void OnBrowseSourceFile(Window& mainDialog);
// Button 1006: the source directory (folder picker); empties the results list.
void OnBrowseSourceDirectory(Window& mainDialog);
// Button 1007: the target directory (folder picker).
void OnBrowseTargetDirectory(Window& mainDialog);

// The folder picker of the two directory buttons, opened at
// `initialDirectory`: the chosen folder's path exactly as the picker gives
// it (of any length), or empty when the user cancelled.
std::u16string BrowseForFolder(Window& window, std::u16string_view title, std::u16string_view initialDirectory = {});
