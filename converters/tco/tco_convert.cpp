#include "converters/tco/tco_convert.h"

#include "converters/common/text_output.h"
#include "filters/core/registry.h"
#include "filters/zipxml/sniff.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

ConversionOutcome ConvertWithTco(const TcoOptions& options) {
  const std::u16string source = PathFromNative(options.source);
  const std::u16string target = PathFromNative(options.target);
  // Writing over the document itself would destroy it.
  if (const auto sourceId = IdentityOf(source); sourceId && sourceId == IdentityOf(target))
    return {kExitCannotWriteTarget, "the target " + options.target + " is the source itself"};

  // Judge the content: a clear type wins over MODE.
  std::u16string type = Utf8ToUtf16(options.mode);
  {
    DocumentKind kind = DocumentKind::Unknown;
    const HRESULT hr = SniffDocumentFile(source, kind);
    if (FAILED(hr)) return {ExitCodeForFilterFailure(hr), "cannot read " + options.source};
    if (kind == DocumentKind::EncryptedOoxml) return {kExitNotPermitted, "the document is encrypted"};
    if (const std::u16string_view actual = FilterTypeOfKind(kind); !actual.empty()) type = actual;
  }

  IFilter* raw = nullptr;
  HRESULT hr = CreateFilterForType(type, source.c_str(), &raw);
  ComPtr<IFilter> filter(raw);
  if (hr == E_FAIL && !filter) return {kExitOther, "no filter for " + Utf16ToUtf8(type) + " documents"};
  if (FAILED(hr)) return {ExitCodeForFilterFailure(hr), "cannot open " + options.source};

  uint32_t flags = 0;
  hr = filter->Init(IFILTER_INIT_CANON_PARAGRAPHS | IFILTER_INIT_HARD_LINE_BREAKS, 0, nullptr, &flags);
  if (FAILED(hr)) return {ExitCodeForFilterFailure(hr), "cannot read " + options.source};

  // The text goes out as the joiner gives it: tco never holds it whole.
  const StreamedText streamed = StreamFilterText(filter.get(), target);
  filter.Reset();
  if (streamed.writeFailed) return {kExitCannotWriteTarget, "cannot write " + options.target};
  // Nothing read writes nothing, and an existing target stays.
  if (!streamed.written) return {ExitCodeForFilterFailure(streamed.code), "cannot read " + options.source};
  // Text read before damage is still the user's text: it was written; say so.
  if (streamed.tooLarge) return {kExitPartial, "the text passes the output bound; the start was written"};
  if (FAILED(streamed.code)) {
    const int code = ExitCodeForFilterFailure(streamed.code);
    return {code == kExitCannotOpenSource ? kExitPartial : code,
            "the document is damaged; the text before the damage was written"};
  }
  return {};
}
