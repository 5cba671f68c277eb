#include "filters/rtf/rtf_filter.h"

#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/rtf/rtf_parser.h"
#include "platform/core/files.h"

namespace {
// This filter serves files that their name or the caller's mode says are RTF,
// so a fragment without the {\rtf header is read too.
HRESULT ParseRtfFile(std::string_view bytes, ChunkSink& sink) {
  return ParseRtf(bytes, sink, RtfInput::DocumentOrFragment);
}
}  // namespace

FilterBase* CreateRtfFilter() { return new WholeFileFilter<ParseRtfFile, kMaxRtfBytes>(); }

QM_REGISTER_FILTER(u"rtf", CreateRtfFilter);
