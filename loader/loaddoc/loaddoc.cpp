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
#include "platform/core/files.h"
#include "platform/core/output_file.h"
#include "platform/core/text.h"

namespace {
enum LoaddocExit : int { kOk = 0, kNothingRead = 1, kCannotWrite = 2, kPartial = 4 };

void Usage(FILE* to) {
  std::fputs(
      "usage: loaddoc FILE [OUT]\n"
      "Writes the text of FILE, read through libBrindlecap, to OUT or to standard\n"
      "output, and the library's result code in hex to standard error.\n"
      "Exit codes: 0 the text was written; 1 nothing could be read, nothing written;\n"
      "2 OUT cannot be written; 4 the document is damaged, the text before the\n"
      "damage was written; 99 ended by a signal, nothing written.\n",
      to);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return kOk;
  }
  if (argc < 2 || argc > 3) {
    Usage(stderr);
    return kNothingRead;
  }
  RemoveOutputsAndExitOnSignals(99, 0);
  const std::u16string source = PathFromNative(argv[1]);
  BSTR path = SysAllocString(source.c_str());
  BSTR text = SysAllocString(u"");
  const HRESULT hr = LoadDoc(&path, &text);
  std::u16string docText(text ? std::u16string_view(text) : std::u16string_view());
  SysFreeString(path);
  SysFreeString(text);
  std::fprintf(stderr, "0x%08X\n", static_cast<unsigned>(hr));

  if (FAILED(hr) && docText.empty()) return kNothingRead;
  const std::string bytes = WithCrLf(Utf16ToUtf8(docText));
  if (argc == 3) {
    if (!WriteOutputFileNative(argv[2], bytes)) {
      std::fprintf(stderr, "loaddoc: cannot write %s\n", argv[2]);
      return kCannotWrite;
    }
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    return kCannotWrite;
  }
  return FAILED(hr) ? kPartial : kOk;
}
