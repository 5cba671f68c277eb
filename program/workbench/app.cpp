#include "program/workbench/app.h"

#include <cstdio>
#include <cstdlib>

#include "platform/window/window.h"
#include "program/resources/resources.h"
#include "program/workbench/control_ids.h"
#include "program/workbench/main_dialog.h"

int CQuillmereApp::Run(WindowSystem& windows) {
  RegisterProgramResources();
  SetApplicationName(u"Quillmere");
  CQuillmereDlg dialog;
  windows.RunModalDialog(kMainDialogTemplate, dialog);
  if (!dialog.Job().WorkerFinished()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
