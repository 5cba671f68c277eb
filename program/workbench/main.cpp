// Quillmere: the desktop program.
#include <QApplication>

#include "platform/window/window_qt.h"
#include "program/workbench/app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtWindowSystem windows;
  return CQuillmereApp().Run(windows);
}
