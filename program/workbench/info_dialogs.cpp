#include "program/workbench/info_dialogs.h"

#include "program/workbench/about_dialog.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/help_dialog.h"
#include "program/workbench/support_dialog.h"

// Each dialog lives on this stack only while it runs; nothing is read back.

void OnHelp(Window& mainDialog) {
  CHelpDlg dialog;
  mainDialog.RunModalDialog(kHelpDialogTemplate, dialog);
}

void OnSupport(Window& mainDialog) {
  CSupportDlg dialog;
  mainDialog.RunModalDialog(kSupportDialogTemplate, dialog);
}

void ShowAboutDialog(Window& mainDialog) {
  CAboutDlg dialog;
  mainDialog.RunModalDialog(kAboutDialogTemplate, dialog);
}
