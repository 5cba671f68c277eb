/*
 * Turns tco's arguments into a TcoOptions and supplies the help text. The caller prints TcoUsage
 * for Help or Refuse, or runs the conversion for Convert.
 */
#include "converters/tco/tco_options.h"

// The comparison is exact and case-sensitive, so "DOCX" or "Rtf" is refused.
bool IsTcoMode(std::string_view mode) { return mode == "docx" || mode == "odt" || mode == "pptx" || mode == "rtf"; }

TcoOptions ParseTcoArguments(const std::vector<std::string>& args) {
  TcoOptions options;
  // Help is chosen only when the flag is the sole argument. "tco --help x" has two arguments and
  // is refused.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    options.action = TcoOptions::Action::Help;
    return options;
  }
  // Any other shape, such as three arguments with mode "pdf", keeps the default Refuse with empty
  // fields.
  if (args.size() != 3 || !IsTcoMode(args[0])) return options;
  options.action = TcoOptions::Action::Convert;
  options.mode = args[0];
  // The paths are kept as given. Their existence is checked later, by the conversion.
  options.source = args[1];
  options.target = args[2];
  return options;
}

// The minutes come from integer division: 600 seconds gives "10 minutes", and 630 would also print
// 10.
std::string TcoUsage() {
  return "Usage: tco MODE SOURCE TARGET\n"
         "  or:  tco --help\n"
         "\n"
         "Writes the text of SOURCE to TARGET (UTF-8, no byte-order mark, CR LF line ends).\n"
         "MODE is one of: docx, odt, pptx, rtf. A document whose content is clearly of\n"
         "another of these types is read as what it is.\n"
         "\n"
         "The target is written to a temporary file beside it and renamed into place\n"
         "when complete (keeping its permission bits); a symbolic link keeps pointing\n"
         "to the file it names, which receives the text; a FIFO or device is written\n"
         "in place. A read-only target is not replaced.\n"
         "\n"
         "Exit codes:\n"
         "  0   the text was written\n"
         "  1   nothing could be read (missing, unknown format, damaged from the start);\n"
         "      no target is written and an existing one is left as it was\n"
         "  2   the target cannot be written (read-only, a directory, a full disk)\n"
         "  3   the document is encrypted\n"
         "  4   partial text: the document is damaged, its text passes 1 GiB, or it\n"
         "      runs out of memory or past a bound; the text before that point was\n"
         "      written\n"
         "  99  other errors (bad arguments, no filter for the type, out of memory\n"
         "      before any text,\n"
         "      a run past " + std::to_string(kMaxConversionSeconds / 60) + " minutes, a signal); no target is written\n";
}
