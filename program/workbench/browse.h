// The three browse buttons of the main dialog: each picks a path, stores it
// in the job state and shows it in its edit box.
#pragma once

class Window;

// Button 1004: the source document (file-open dialog); empties the results list.
void OnBrowseSourceFile(Window& mainDialog);
// Button 1006: the source directory (folder picker); empties the results list.
void OnBrowseSourceDirectory(Window& mainDialog);
// Button 1007: the target directory (folder picker).
void OnBrowseTargetDirectory(Window& mainDialog);
