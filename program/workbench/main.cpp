// Quillmere: the desktop program.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/window/window_qt.h"
#include "platform/core/files.h"
#include "platform/core/version.h"
#include "program/engine/doc_types.h"
#include "program/workbench/app.h"
#include "program/workbench/main_dialog.h"

namespace {
// The types' extensions, upper case, from the type table.
std::string TypeList() {
  // Each extension is upper-cased by shifting it from 'a' to 'A', which is right only for
  // lower-case ASCII letters. Types are joined with ", ", so "doc" becomes "DOC".
  std::string names;
  for (const DocTypeRow& row : kDocTypes) {
    if (!names.empty()) names += ", ";
    for (char16_t c : row.extension) names += char(c - u'a' + u'A');
  }
  return names;
}

// `text` cut into lines of at most `width` characters at spaces.
std::string Wrapped(const std::string& text, size_t width) {
  // Greedy filling: a word goes on the current line unless the line, a space and the word would
  // exceed `width`, and a longer word stands alone unbroken. With width 10, "aaa bbb cccc" gives
  // "aaa bbb" and then "cccc".
  std::string out, line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    // After the last word, `end` is the size, so `start` passes it and the loop ends; the final
    // partial line is added below.
    start = end + 1;
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

constexpr size_t kHelpWidth = 79;

// Answered before Qt starts, so it needs no display. The manual page is made
// from this text at build time.
std::string HelpText() {
  std::string help =
      "Usage: quillmere [PATH]\n"
      "  or:  quillmere --help | --version\n"
      "\n";
  // Only this paragraph is wrapped to kHelpWidth; the option and file tables below are laid out by
  // hand.
  help += Wrapped("Opens the Quillmere dialog, which turns documents of " + std::to_string(kDocTypeCount) +
                      " types (" + TypeList() +
                      ") into plain UTF-8 text files. Pick one document, or a directory with or without its "
                      "subdirectories and the document types to take, pick a target directory and press Convert. "
                      "Every document becomes TARGET/BASENAME.txt (UTF-8 without a byte-order mark, CR LF line "
                      "ends); a file of that name that Quillmere did not write is replaced only when you say so. "
                      "The results list shows each outcome and can be saved as an Excel 97-2003 workbook or as CSV.",
                  kHelpWidth);
  help +=
      "\n"
      "PATH, a document or a directory, is this run's source.\n"
      "\n"
      "Options:\n"
      "  -h, --help     print this help and end\n"
      "      --version  print the version and end\n"
      "\n"
      "Files:\n"
      "  app.dat      the last choices (documents, target, types), read at start\n"
      "               and written when the dialog is closed. An installed Quillmere\n"
      "               keeps it in $XDG_CONFIG_HOME/quillmere/app.dat (by default\n"
      "               ~/.config/quillmere/app.dat); one run from its build tree\n"
      "               keeps it beside the program. While one dialog is open, a\n"
      "               second one leaves the file to the first.\n"
      "  quillmere-worker, xto, tco, libBrindlecap.so\n"
      "               the conversion programs and library, beside the program\n"
      "               (/usr/lib/quillmere when installed).\n"
      "\n"
      "quillmere-batch converts the same way from the command line.\n";
  return help;
}
}  // namespace

int main(int argc, char** argv) {
  // Only a single argument is taken as an option; with more arguments, all of them go on to the
  // dialog.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quillmere %s\n", kQuillmereVersion);
    return 0;
  }
  // Qt aborts without a display; say what is wrong instead.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty variable counts as unset. Setting QT_QPA_PLATFORM alone is enough to go on, so other
  // platform plugins are not refused here.
  if ((!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland)) {
    std::fputs("quillmere: no display to open the dialog on (neither DISPLAY nor WAYLAND_DISPLAY is set);\n"
               "quillmere-batch converts from the command line.\n",
               stderr);
    return 1;
  }
  // The first path given (a file manager passes the files chosen) is the source.
  for (int i = 1; i < argc; ++i) {
    // Other arguments that start with '-' are skipped as options, but a lone "-" is taken as a
    // path.
    if (argv[i][0] == '-' && std::strcmp(argv[i], "-") != 0) continue;
    std::string path = argv[i];
    // A relative path is made absolute against the working directory; if getcwd fails, it stays
    // relative.
    if (!path.empty() && path[0] != '/') {
      if (char* cwd = ::getcwd(nullptr, 0)) {
        path = std::string(cwd) + "/" + path;
        std::free(cwd);
      }
    }
    // Only the first path becomes the source; any later paths are ignored.
    SetInitialSource(PathFromNative(path));
    break;
  }
  // Constructed only after the checks and the source are settled; QApplication may remove the
  // arguments it recognises from argc and argv.
  QApplication application(argc, argv);
  // Ties the windows to the menu entry, for the desktops that match them by name.
  QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));
  QtWindowSystem windows;
  // The dialog runs inside Run, whose return value becomes the exit status.
  return CQuillmereApp().Run(windows);
}
