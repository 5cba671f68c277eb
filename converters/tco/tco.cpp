// tco MODE SOURCE TARGET: writes the text of a DOCX, ODT, PPTX or RTF document
// to TARGET as UTF-8 with CR LF line ends.
//
// MODE names the type the caller expects. A document whose content clearly is
// another of the four types (a DOCX named .odt, an RTF named .docx) is read as
// what it is; one whose type cannot be told is handed to MODE's filter, which
// refuses what it cannot read.
//
// Exit codes:
//   0   the whole text was written
//   1   the source cannot be opened or read (missing, not a document of these
//       types, damaged); when a damaged document yielded text before the
//       damage, that text is written and the code is still 1
//   2   the target cannot be written
//   3   the document is encrypted (needs a password)
//   99  anything else: bad arguments, no filter for the type, a size bound hit
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "converters/common/text_output.h"
#include "filters/core/registry.h"
#include "filters/zipxml/sniff.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace {
constexpr const char* kUsage =
    "Usage: tco MODE SOURCE TARGET\n"
    "       tco --help\n"
    "\n"
    "Writes the text of SOURCE to TARGET (UTF-8, no byte-order mark, CR LF line ends).\n"
    "MODE is one of: docx, odt, pptx, rtf. A document whose content is clearly of\n"
    "another of these types is read as what it is.\n"
    "\n"
    "Exit codes:\n"
    "  0   the text was written\n"
    "  1   the source cannot be opened or read (missing, unknown format, damaged;\n"
    "      the text before the damage is still written)\n"
    "  2   the target cannot be written\n"
    "  3   the document is encrypted\n"
    "  99  other errors (bad arguments, no filter for the type, a size bound hit)\n";

bool IsMode(std::string_view mode) { return mode == "docx" || mode == "odt" || mode == "pptx" || mode == "rtf"; }

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "tco: %s\n", message.c_str());
  return code;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (argc != 4 || !IsMode(argv[1])) {
    std::fputs(kUsage, stderr);
    return kExitOther;
  }
  const std::string mode = argv[1];
  const std::u16string source = PathFromNative(argv[2]);
  const std::u16string target = PathFromNative(argv[3]);

  // Judge the content: a clear type wins over MODE.
  std::u16string type = Utf8ToUtf16(mode);
  {
    std::string bytes;
    const HRESULT hr = ReadDocumentFile(source, bytes);
    if (FAILED(hr)) return Fail(ExitCodeForFilterFailure(hr), "cannot read " + std::string(argv[2]));
    const DocumentKind kind = SniffDocument(bytes);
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

  std::string text;
  const DrainResult drained = DrainFilterText(filter.get(), text);
  filter.Reset();
  const bool failed = FAILED(drained.code) || drained.tooLarge;
  // Text read before damage is still the user's text: write it, then report.
  if (!failed || !text.empty()) {
    if (!WriteTextTarget(target, text)) return Fail(kExitCannotWriteTarget, "cannot write " + std::string(argv[3]));
  }
  if (drained.tooLarge) return Fail(kExitOther, "the text passes the output bound; the start was written");
  if (FAILED(drained.code))
    return Fail(ExitCodeForFilterFailure(drained.code), "the document is damaged; the text before the damage was written");
  return kExitOk;
}
