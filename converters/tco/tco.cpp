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

#include "converters/common/text_output.h"
#include "filters/core/registry.h"
#include "filters/zipxml/sniff.h"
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

bool IsMode(std::string_view mode) { return mode == "docx" || mode == "odt" || mode == "pptx" || mode == "rtf"; }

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
  if (argc != 4 || !IsMode(argv[1])) {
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

  // Judge the content: a clear type wins over MODE.
  std::u16string type = Utf8ToUtf16(mode);
  {
    DocumentKind kind = DocumentKind::Unknown;
    const HRESULT hr = SniffDocumentFile(source, kind);
    if (FAILED(hr)) return Fail(ExitCodeForFilterFailure(hr), "cannot read " + std::string(argv[2]));
    if (kind == DocumentKind::EncryptedOoxml) return Fail(kExitNotPermitted, "the document is encrypted");
    if (const std::u16string_view actual = FilterTypeOfKind(kind); !actual.empty()) type = actual;
  }

  IFilter* raw = nullptr;
  HRESULT hr = CreateFilterForType(type, source.c_str(), &raw);
  ComPtr<IFilter> filter(raw);
  if (hr == E_FAIL && !filter) return Fail(kExitOther, "no filter for " + Utf16ToUtf8(type) + " documents");
  if (FAILED(hr)) return Fail(ExitCodeForFilterFailure(hr), "cannot open " + std::string(argv[2]));

  uint32_t flags = 0;
  hr = filter->Init(IFILTER_INIT_CANON_PARAGRAPHS | IFILTER_INIT_HARD_LINE_BREAKS, 0, nullptr, &flags);
  if (FAILED(hr)) return Fail(ExitCodeForFilterFailure(hr), "cannot read " + std::string(argv[2]));

  // The text goes out as the joiner gives it: tco never holds it whole.
  const StreamedText streamed = StreamFilterText(filter.get(), target);
  filter.Reset();
  const int exit = ExitCodeForStreamedText(streamed);
  if (streamed.writeFailed) return Fail(exit, "cannot write " + std::string(argv[3]));
  // Nothing read writes nothing, and an existing target stays.
  if (!streamed.written) return Fail(exit, "cannot read " + std::string(argv[2]));
  // Text read before damage or a bound is still the user's text: it was
  // written; say so.
  if (streamed.tooLarge) return Fail(exit, "the text passes the output bound; the start was written");
  if (streamed.code == E_OUTOFMEMORY)
    return Fail(exit, "the document passes a memory or size bound; the text before it was written");
  if (FAILED(streamed.code)) return Fail(exit, "the document is damaged; the text before the damage was written");
  return exit;
}
