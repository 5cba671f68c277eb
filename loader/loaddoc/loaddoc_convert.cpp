#include "loader/loaddoc/loaddoc_convert.h"

#include <cstdio>

#include "loader/load_doc_text.h"
#include "platform/core/output_file.h"
#include "platform/core/text.h"

ConversionOutcome ConvertWithLoadDoc(const LoaddocOptions& options) {
  const LoadedText loaded = LoadDocText(options.source);
  std::fprintf(stderr, "0x%08X\n", static_cast<unsigned>(loaded.code));

  if (FAILED(loaded.code) && loaded.text.empty()) return {kExitCannotOpenSource, {}};
  const std::string bytes = WithCrLf(Utf16ToUtf8(loaded.text));
  if (options.target) {
    if (!WriteOutputFileNative(*options.target, bytes)) return {kExitCannotWriteTarget, "cannot write " + *options.target};
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    return {kExitCannotWriteTarget, {}};
  }
  return {FAILED(loaded.code) ? kExitPartial : kExitOk, {}};
}
