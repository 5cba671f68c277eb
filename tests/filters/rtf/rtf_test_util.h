// Runs the RTF parser on bytes and joins its chunks the way the converters
// do, with LF line ends so expectations stay readable.
#pragma once
#include <string>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "filters/rtf/rtf_parser.h"
#include "platform/core/text.h"

struct RtfOutcome {
  HRESULT code;
  std::string text;
};

inline RtfOutcome ExtractRtf(std::string_view rtf, RtfInput input = RtfInput::Document) {
  ChunkSink sink;
  RtfOutcome outcome{ParseRtf(rtf, sink, input), {}};
  std::u16string joined;
  bool first = true;
  for (const ChunkSink::Entry& entry : sink.Entries()) {
    if (!first) {
      if (entry.breakType == CHUNK_EOW) joined += u' ';
      if (entry.breakType >= CHUNK_EOS) joined += u'\n';
    }
    first = false;
    joined += entry.text;
  }
  outcome.text = Utf16ToUtf8(joined);
  return outcome;
}
