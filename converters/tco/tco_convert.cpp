#include "converters/tco/tco_convert.h"

#include "filters/core/chunk_filter.h"
#include "filters/core/registry.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace {
TcoOutcome Fail(int exitCode, std::string message, HRESULT code = S_OK) {
  TcoOutcome outcome;
  outcome.exitCode = exitCode;
  outcome.message = std::move(message);
  outcome.code = code;
  return outcome;
}
}  // namespace

TcoOutcome ConvertWithTco(std::string_view mode, std::shared_ptr<const ByteSource> source, TextTarget& target,
                          const std::string& sourceName, const std::string& targetName, uint64_t maxBytes) {
  // The registry judges the content: a clear type wins over the mode.
  const std::u16string type = Utf8ToUtf16(mode);
  IFilter* raw = nullptr;
  HRESULT hr = CreateFilterForSource(type, std::move(source), &raw);
  ComPtr<IFilter> filter(raw);
  if (hr == E_FAIL && !filter) return Fail(kExitOther, "no filter for " + Utf16ToUtf8(type) + " documents", hr);
  if (FAILED(hr)) return Fail(ExitCodeForFilterFailure(hr), "cannot open " + sourceName, hr);

  uint32_t flags = 0;
  ReadPlainTextOnly(*filter.get());
  hr = filter->Init(IFILTER_INIT_CANON_PARAGRAPHS | IFILTER_INIT_HARD_LINE_BREAKS, 0, nullptr, &flags);
  if (hr == FILTER_E_PASSWORD) return Fail(kExitNotPermitted, "the document is encrypted", hr);
  if (FAILED(hr)) return Fail(ExitCodeForFilterFailure(hr), "cannot read " + sourceName, hr);

  // The text goes out as the joiner gives it: tco never holds it whole.
  const StreamedText streamed = StreamFilterText(filter.get(), target, maxBytes);
  filter.Reset();
  if (streamed.writeFailed) return Fail(kExitCannotWriteTarget, "cannot write " + targetName, streamed.code);
  // Nothing read writes nothing, and an existing target stays.
  if (!streamed.written)
    return Fail(ExitCodeForFilterFailure(streamed.code), "cannot read " + sourceName, streamed.code);
  // Text read before damage is still the user's text: it was written; say so.
  if (streamed.tooLarge) {
    TcoOutcome outcome = Fail(kExitPartial, "the text passes the output bound; the start was written", streamed.code);
    outcome.tooLarge = true;
    return outcome;
  }
  // Damage, a memory failure or a bound after text was written: partial.
  if (streamed.code == E_OUTOFMEMORY)
    return Fail(ExitCodeForStreamedText(streamed),
                "the document passes a memory or size bound; the text before it was written", streamed.code);
  if (FAILED(streamed.code))
    return Fail(ExitCodeForStreamedText(streamed), "the document is damaged; the text before the damage was written",
                streamed.code);
  return {};
}

TcoOutcome ConvertTcoDocument(const TcoOptions& options) {
  const std::u16string source = PathFromNative(options.source);
  // Writing over the document itself would destroy it.
  if (const auto sourceId = IdentityOf(source); sourceId && sourceId == IdentityOf(PathFromNative(options.target)))
    return Fail(kExitCannotWriteTarget, "the target " + options.target + " is the source itself");
  std::shared_ptr<const ByteSource> bytes;
  if (const HRESULT hr = OpenSourceFile(source, bytes); FAILED(hr))
    return Fail(ExitCodeForFilterFailure(hr), "cannot read " + options.source, hr);
  FileTextTarget file(options.target);
  return ConvertWithTco(options.mode, std::move(bytes), file, options.source, options.target);
}
