// Quillmere: the desktop program.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/window/window_qt.h"
#include "platform/core/files.h"
#include "program/workbench/app.h"
#include "program/workbench/main_dialog.h"

namespace {
// Answered before Qt starts, so it needs no display. The manual page is made
// from this text at build time.
constexpr const char* kHelp =
    "Usage: quillmere [PATH]\n"
    "  or:  quillmere --help\n"
    "\n"
    "Opens the Quillmere dialog, which turns office and web documents (DOC, DOCX,\n"
    "HTM, HTML, ODT, PDF, PPTX, RTF) into plain UTF-8 text files. Pick one\n"
    "document, or a directory with or without its subdirectories and the document\n"
    "types to take, pick a target directory and press Convert. Every document\n"
    "becomes TARGET/BASENAME.txt (UTF-8 without a byte-order mark, CR LF line\n"
    "ends); the results list shows each outcome and can be saved as an Excel\n"
    "97-2003 workbook or as CSV.\n"
    "\n"
    "PATH, a document or a directory, is this run's source (the desktop's file\n"
    "manager passes the files opened with Quillmere so).\n"
    "\n"
    "Options:\n"
    "  -h, --help   print this help and end\n"
    "\n"
    "Files:\n"
    "  app.dat      the last choices (documents, target, types), read at start\n"
    "               and written when the dialog is closed. An installed Quillmere\n"
    "               keeps it in $XDG_CONFIG_HOME/quillmere/app.dat (by default\n"
    "               ~/.config/quillmere/app.dat); one run from its build tree\n"
    "               keeps it beside the program.\n"
    "  xto, tco     the converters for PDF and for DOCX, ODT, PPTX and RTF, and\n"
    "               libBrindlecap.so, the library for DOC, HTM and HTML: all beside\n"
    "               the program (/usr/lib/quillmere when installed).\n";
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // Qt aborts without a display; say what is wrong instead.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland)) {
    std::fputs("quillmere: no display to open the dialog on (neither DISPLAY nor WAYLAND_DISPLAY is set);\n"
               "quillmere-batch converts from the command line.\n",
               stderr);
    return 1;
  }
  // The first path given (a file manager passes the files chosen) is the source.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && std::strcmp(argv[i], "-") != 0) continue;
    std::string path = argv[i];
    if (!path.empty() && path[0] != '/') {
      if (char* cwd = ::getcwd(nullptr, 0)) {
        path = std::string(cwd) + "/" + path;
        std::free(cwd);
      }
    }
    SetInitialSource(PathFromNative(path));
    break;
  }
  QApplication application(argc, argv);
  // Ties the windows to the menu entry, for the desktops that match them by name.
  QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));
  QtWindowSystem windows;
  return CQuillmereApp().Run(windows);
}
