// tco MODE SOURCE TARGET: writes the text of a DOCX, ODT, PPTX or RTF document
// to TARGET as UTF-8 with CR LF line ends.
//
// MODE names the type the caller expects. A document whose content clearly is
// another of the four types (a DOCX named .odt, an RTF named .docx) is read as
// what it is; one whose type cannot be told is handed to MODE's filter, which
// refuses what it cannot read.
//
// Exit codes: see kUsage. A damaged document that yielded text before the
// damage is written and reported apart (4), so a caller can tell a partial
// result from a file that was never written (1).
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "converters/tco/tco_convert.h"
#include "platform/core/files.h"
#include "platform/core/output_file.h"
#include "platform/core/text.h"

namespace {
const std::string kUsage =
    "Usage: tco MODE SOURCE TARGET\n"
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

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "tco: %s\n", message.c_str());
  return code;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage.c_str(), stdout);
    return kExitOk;
  }
  if (argc != 4 || !IsTcoMode(argv[1])) {
    std::fputs(kUsage.c_str(), stderr);
    return kExitOther;
  }
  RemoveOutputsAndExitOnSignals(kExitOther, kMaxConversionSeconds);
  const std::string mode = argv[1];
  const std::u16string source = PathFromNative(argv[2]);
  const std::u16string target = PathFromNative(argv[3]);
  // Writing over the document itself would destroy it.
  if (const auto sourceId = IdentityOf(source); sourceId && sourceId == IdentityOf(target))
    return Fail(kExitCannotWriteTarget, "the target " + std::string(argv[3]) + " is the source itself");

  FileTextTarget file(argv[3]);
  const TcoOutcome outcome = ConvertWithTco(mode, source, file, argv[2], argv[3]);
  if (outcome.exitCode != kExitOk) return Fail(outcome.exitCode, outcome.message);
  return kExitOk;
}
