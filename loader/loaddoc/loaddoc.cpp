// loaddoc FILE [OUT]: a document's text through libBrindlecap.so.
//
// Writes the text as UTF-8 without a byte-order mark and with CR LF line
// ends, to OUT (through a temporary file, so a failure leaves any old OUT as
// it was) or to standard output. Prints the library's result code in hex on
// standard error. Exit status: 0 for S_OK and S_FALSE (text cut at the
// limit), 1 for any failure code or when OUT cannot be written. With a
// failure code and no text, OUT is not written.
#include <cstdio>
#include <cstring>
#include <string>

#include "loader/brindlecap.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace {
// The manual page is made from this text at build time.
constexpr const char* kHelp =
    "Usage: loaddoc FILE [OUT]\n"
    "  or:  loaddoc --help\n"
    "\n"
    "Reads the text of FILE through the Brindlecap library (DOC, HTM, HTML, and\n"
    "the other types the library reads) and writes it as UTF-8 without a\n"
    "byte-order mark, with CR LF line ends, to OUT or to standard output. OUT is\n"
    "written through a temporary file, so a failure leaves an existing OUT as it\n"
    "was. The library's result code is printed in hex on standard error.\n"
    "\n"
    "Exit codes:\n"
    "  0   the text was read (result S_OK, or S_FALSE when it was cut at the\n"
    "      library's limit)\n"
    "  1   the library failed, OUT cannot be written, or a wrong command line\n";
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::fputs(kHelp, stderr);
    return 1;
  }
  const std::u16string source = PathFromNative(argv[1]);
  BSTR path = SysAllocString(source.c_str());
  BSTR text = SysAllocString(u"");
  const HRESULT hr = LoadDoc(&path, &text);
  std::u16string docText(text ? std::u16string_view(text) : std::u16string_view());
  SysFreeString(path);
  SysFreeString(text);
  std::fprintf(stderr, "0x%08X\n", static_cast<unsigned>(hr));

  int status = FAILED(hr) ? 1 : 0;
  if (FAILED(hr) && docText.empty()) return status;
  const std::string bytes = WithCrLf(Utf16ToUtf8(docText));
  if (argc == 3) {
    if (!WriteFileAtomically(PathFromNative(argv[2]), bytes)) {
      std::fprintf(stderr, "loaddoc: cannot write %s\n", argv[2]);
      return 1;
    }
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    return 1;
  }
  return status;
}
