// rtf_extract FILE OUT: writes the text of one RTF document the way the
// converter program does (filter, chunk joining, atomic write), for quality
// scoring and whole-process timing against other RTF readers.
// Exit codes: 0 ok, 1 cannot read the document, 2 cannot write OUT, 99 other.
#include <cstdio>
#include <string>

#include "converters/common/text_output.h"
#include "filters/core/registry.h"
#include "platform/core/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rtf_extract FILE OUT\n");
    return kExitOther;
  }
  const std::u16string source = PathFromNative(argv[1]);
  IFilter* raw = nullptr;
  HRESULT hr = CreateFilterForType(u"rtf", source.c_str(), &raw);
  if (FAILED(hr)) {
    std::fprintf(stderr, "rtf_extract: cannot open %s (0x%08X)\n", argv[1], unsigned(hr));
    return ExitCodeForFilterFailure(hr);
  }
  ComPtr<IFilter> filter(raw);
  uint32_t flags = 0;
  hr = filter->Init(IFILTER_INIT_CANON_PARAGRAPHS, 0, nullptr, &flags);
  if (FAILED(hr)) {
    std::fprintf(stderr, "rtf_extract: cannot read %s (0x%08X)\n", argv[1], unsigned(hr));
    return ExitCodeForFilterFailure(hr);
  }
  std::string text;
  const DrainResult drained = DrainFilterText(filter.get(), text);
  if (!WriteTextTarget(PathFromNative(argv[2]), text)) {
    std::fprintf(stderr, "rtf_extract: cannot write %s\n", argv[2]);
    return kExitCannotWriteTarget;
  }
  if (drained.tooLarge) return kExitOther;
  if (FAILED(drained.code)) {
    std::fprintf(stderr, "rtf_extract: %s is damaged (0x%08X); wrote the text before the damage\n", argv[1],
                 unsigned(drained.code));
    return ExitCodeForFilterFailure(drained.code);
  }
  return kExitOk;
}
