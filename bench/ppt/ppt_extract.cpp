// ppt_extract DOCUMENT OUTPUT: writes a PowerPoint presentation's text as
// our text files hold it, the way the converters do; for quality scores and
// whole-process timings against catppt.
// Exit codes: 0 ok, 1 cannot open or read the document, 2 cannot write the
// output, 3 the document needs a password, 99 other.
#include <cstdio>
#include <string>

#include "converters/common/text_output.h"
#include "filters/core/registry.h"
#include "platform/core/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ppt_extract DOCUMENT OUTPUT\n");
    return kExitOther;
  }
  const std::u16string source = PathFromNative(argv[1]);
  ComPtr<IFilter> filter;
  HRESULT hr = CreateFilterForType(u"ppt", source.c_str(), filter.Put());
  if (FAILED(hr)) return ExitCodeForFilterFailure(hr);
  uint32_t flags = 0;
  hr = filter->Init(IFILTER_INIT_CANON_PARAGRAPHS | IFILTER_INIT_CANON_HYPHENS | IFILTER_INIT_CANON_SPACES |
                        IFILTER_INIT_APPLY_INDEX_ATTRIBUTES | IFILTER_INIT_INDEXING_ONLY |
                        IFILTER_INIT_FILTER_OWNED_VALUE_OK,
                    0, nullptr, &flags);
  if (FAILED(hr)) return ExitCodeForFilterFailure(hr);
  std::string text;
  const DrainResult drained = DrainFilterText(filter.get(), text);
  if (!WriteTextTarget(PathFromNative(argv[2]), text)) return kExitCannotWriteTarget;
  if (drained.tooLarge) return kExitOther;
  if (FAILED(drained.code)) {
    std::fprintf(stderr, "ppt_extract: text ends early, code 0x%08X\n", unsigned(drained.code));
    return ExitCodeForFilterFailure(drained.code);
  }
  return kExitOk;
}
