// Placeholder until the information dialogs land: the commands do nothing.
#include "program/workbench/info_dialogs.h"

void OnHelp(Window&) {}
void OnSupport(Window&) {}
void ShowAboutDialog(Window&) {}
