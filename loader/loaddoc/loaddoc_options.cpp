#include "loader/loaddoc/loaddoc_options.h"

LoaddocOptions ParseLoaddocArguments(const std::vector<std::string>& args) {
  LoaddocOptions options;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    options.action = LoaddocOptions::Action::Help;
  } else if (args.size() == 1 || args.size() == 2) {
    options.action = LoaddocOptions::Action::Convert;
    options.source = args[0];
    if (args.size() == 2) options.target = args[1];
  }
  return options;
}

const char* LoaddocUsage() {
  return "Usage: loaddoc FILE [OUT]\n"
         "  or:  loaddoc --help\n"
         "\n"
         "Reads the text of FILE through the Brindlecap library (DOC, HTM, HTML, and\n"
         "the other types the library reads) and writes it as UTF-8 without a\n"
         "byte-order mark, with CR LF line ends, to OUT or to standard output. A regular\n"
         "OUT is replaced through a temporary file, so a failure leaves it as it was;\n"
         "a pipe or device is written in place. The library's result code is printed\n"
         "in hex on standard error.\n"
         "\n"
         "Exit codes:\n"
         "  0   the text was written (result S_OK, or S_FALSE when it was cut at the\n"
         "      library's limit)\n"
         "  1   nothing could be read, nothing written; or a wrong command line\n"
         "  2   OUT cannot be written\n"
         "  4   the document is damaged; the text before the damage was written\n"
         "  99  ended by a signal; nothing written\n";
}
