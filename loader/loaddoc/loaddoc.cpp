// loaddoc FILE [OUT]: a document's text through libBrindlecap.so.
//
// Writes the text as UTF-8 without a byte-order mark and with CR LF line
// ends, to OUT (through the one writer, so a failure leaves any old OUT as
// it was) or to standard output. Prints the library's result code in hex on
// standard error. Exit codes as the converters': 0 for S_OK and S_FALSE (text
// cut at the limit), 4 for a failure code that came with text (written), 1
// for a failure code without text (nothing written), 2 when OUT cannot be
// written.
#include <cstdio>
#include <cstring>
#include <string>

#include "loader/brindlecap.h"
#include "platform/core/exit_codes.h"
#include "platform/core/files.h"
#include "platform/core/output_file.h"
#include "platform/core/text.h"

namespace {
// The manual page is made from this text at build time.
constexpr const char* kHelp =
    "Usage: loaddoc FILE [OUT]\n"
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
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (argc < 2 || argc > 3) {
    std::fputs(kHelp, stderr);
    return kExitCannotOpenSource;
  }
  RemoveOutputsAndExitOnSignals(kExitOther, 0);
  const std::u16string source = PathFromNative(argv[1]);
  BSTR path = SysAllocString(source.c_str());
  BSTR text = SysAllocString(u"");
  const HRESULT hr = LoadDoc(&path, &text);
  std::u16string docText(text ? std::u16string_view(text) : std::u16string_view());
  SysFreeString(path);
  SysFreeString(text);
  std::fprintf(stderr, "0x%08X\n", static_cast<unsigned>(hr));

  if (FAILED(hr) && docText.empty()) return kExitCannotOpenSource;
  const std::string bytes = WithCrLf(Utf16ToUtf8(docText));
  if (argc == 3) {
    if (!WriteOutputFileNative(argv[2], bytes)) {
      std::fprintf(stderr, "loaddoc: cannot write %s\n", argv[2]);
      return kExitCannotWriteTarget;
    }
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    return kExitCannotWriteTarget;
  }
  return FAILED(hr) ? kExitPartial : kExitOk;
}
