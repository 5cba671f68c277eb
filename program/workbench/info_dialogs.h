// The Help, Support and About dialogs, each modal over the main dialog.
#pragma once

class Window;

// Button 1010: the Help dialog (template 130).
void OnHelp(Window& mainDialog);
// Button 1013: the Support dialog (template 141).
void OnSupport(Window& mainDialog);
// System-menu item 16: the About dialog (template 100).
void ShowAboutDialog(Window& mainDialog);
