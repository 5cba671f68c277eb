/*
 * Runs one document through the filter registered for `type` and writes its text to the output
 * file, turning each failure into a process exit code. A failure to create or initialise the
 * filter stops before any output is written. Once Init succeeds, the drained text is always
 * written first, so a damaged document still leaves the text read before the damage. Only after
 * that write is the drain's outcome mapped to the exit code.
 */
#include "bench/common/filter_extract.h"

#include <cstdio>
#include <string>

#include "converters/common/text_output.h"
#include "filters/core/registry.h"
#include "platform/core/files.h"

int ExtractWithFilter(int argc, char** argv, const char* program, const char16_t* type, uint32_t initFlags) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DOCUMENT OUTPUT\n", program);
    return kExitOther;
  }
  const std::u16string source = PathFromNative(argv[1]);
  ComPtr<IFilter> filter;
  HRESULT hr = CreateFilterForType(type, source.c_str(), filter.Put());
  if (FAILED(hr)) {
    std::fprintf(stderr, "%s: cannot open %s (0x%08X)\n", program, argv[1], unsigned(hr));
    return ExitCodeForFilterFailure(hr);
  }
  uint32_t flags = 0;
  hr = filter->Init(initFlags, 0, nullptr, &flags);
  if (FAILED(hr)) {
    std::fprintf(stderr, "%s: cannot read %s (0x%08X)\n", program, argv[1], unsigned(hr));
    return ExitCodeForFilterFailure(hr);
  }
  std::string text;
  const DrainResult drained = DrainFilterText(filter.get(), text);
  if (!WriteTextTarget(PathFromNative(argv[2]), text)) {
    std::fprintf(stderr, "%s: cannot write %s\n", program, argv[2]);
    return kExitCannotWriteTarget;
  }
  // A drain stopped by the size bound exits as other and prints no message, though the text up to
  // the bound has already been written.
  if (drained.tooLarge) return kExitOther;
  if (FAILED(drained.code)) {
    std::fprintf(stderr, "%s: %s is damaged (0x%08X); wrote the text before the damage\n", program, argv[1],
                 unsigned(drained.code));
    return ExitCodeForFilterFailure(drained.code);
  }
  return kExitOk;
}
