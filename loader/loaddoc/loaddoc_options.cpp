#include "loader/loaddoc/loaddoc_options.h"

// Maps loaddoc's arguments to an action. One argument that is --help or -h asks for help, and one
// or two other arguments convert the first path into the second path or into standard output. Any
// other count keeps the default Refuse. LoaddocUsage returns the fixed text printed for both Help
// and Refuse.
LoaddocOptions ParseLoaddocArguments(const std::vector<std::string>& args) {
  LoaddocOptions options;
  // This is checked before the count, so `loaddoc -h` shows help while `loaddoc -h out.txt`
  // converts a file named -h.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    options.action = LoaddocOptions::Action::Help;
    return options;
  }
  if (args.empty() || args.size() > 2) return options;
  options.action = LoaddocOptions::Action::Convert;
  options.source = args[0];
  if (args.size() == 2) options.target = args[1];
  return options;
}

const char* LoaddocUsage() {
  return "Usage: loaddoc FILE [OUT]\n"
         "  or:  loaddoc --help\n"
         "\n"
         "Reads the text of FILE with the Brindlecap library's extraction (DOC, HTM,\n"
         "HTML, and the other types the library reads) and writes it, as it is read,\n"
         "as UTF-8 without a byte-order mark, with CR LF line ends, to OUT or to\n"
         "standard output, up to 1 GiB. A regular OUT is replaced through a temporary\n"
         "file, so a failure leaves it as it was; a pipe or device is written in\n"
         "place. The result code is printed in hex on standard error (S_FALSE when\n"
         "the text was cut at 1 GiB).\n"
         "\n"
         "Exit codes:\n"
         "  0   the whole text was written\n"
         "  1   nothing could be read, nothing written; or a wrong command line\n"
         "  2   OUT cannot be written\n"
         "  4   part of the text was written: the document is damaged (the text\n"
         "      before the damage), or its text is longer than 1 GiB (the first 1 GiB)\n"
         "  99  ended by a signal; nothing written\n";
}
