// A filter's document as bytes, with the failure codes every filter reports
// for one it cannot take.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/byte_source.h"
#include "platform/core/files.h"
#include "platform/winapi/hresult.h"

// The whole of `source` as one run of bytes: its memory when it is held in
// memory, else read into `storage`. S_OK; E_OUTOFMEMORY when it is larger than
// `maxBytes`; E_FAIL when it cannot be read to its end.
HRESULT ViewFilterInput(const ByteSource& source, uint64_t maxBytes, std::string& storage, std::string_view& bytes);
// S_OK, or E_OUTOFMEMORY when `source` is larger than `maxBytes`.
HRESULT CheckFilterInputSize(const ByteSource& source, uint64_t maxBytes);
// The failure code for a file that cannot be read (S_OK for Ok).
HRESULT FilterInputStatus(ReadStatus status);

// A filter for formats that are parsed from the whole file at once: it takes
// at most `kMaxBytes` and hands the bytes to `Extract`, which emits every
// chunk into the sink.
#include "filters/core/chunk_filter.h"

template <HRESULT (*Extract)(std::string_view bytes, ChunkSink& sink), uint64_t kMaxBytes>
class WholeFileFilter final : public ChunkFilter {
 protected:
  HRESULT Parse(const ByteSource& source, ChunkSink& sink) override {
    std::string storage;
    std::string_view bytes;
    if (const HRESULT hr = ViewFilterInput(source, kMaxBytes, storage, bytes); FAILED(hr)) return hr;
    const HRESULT hr = Extract(bytes, sink);
    return FAILED(hr) ? hr : S_FALSE;  // everything is in the sink already
  }
};

// A filter that holds its document and lets `Reader` go on a step of
// `kStepChars` code units at a time, as its text is asked for, so that it
// holds a bounded amount of text. Reader has Start(bytes) or Start(bytes,
// sink), and Continue(sink, heldChars) giving S_FALSE at the end.
template <typename Reader>
HRESULT StartReader(Reader& reader, std::string_view bytes, ChunkSink& sink) {
  if constexpr (requires { reader.Start(bytes, sink); })
    return reader.Start(bytes, sink);
  else
    return reader.Start(bytes);
}

template <typename Reader, uint64_t kMaxBytes, size_t kStepChars = size_t(64) * 1024>
class SteppedFilter final : public ChunkFilter {
 protected:
  HRESULT Parse(const ByteSource& source, ChunkSink& sink) override {
    std::string_view bytes;
    if (const HRESULT hr = ViewFilterInput(source, kMaxBytes, storage_, bytes); FAILED(hr)) return hr;
    if (const HRESULT hr = StartReader(reader_, bytes, sink); FAILED(hr)) return hr;
    return reader_.Continue(sink, kStepChars);
  }
  HRESULT More(ChunkSink& sink) override { return reader_.Continue(sink, kStepChars); }

 private:
  std::string storage_;  // declared first: the reader may read from it
  Reader reader_;
};

// The whole text of `bytes` at once, through the same reader.
template <typename Reader>
HRESULT ExtractWithReader(std::string_view bytes, ChunkSink& sink) {
  Reader reader;
  if (const HRESULT hr = StartReader(reader, bytes, sink); FAILED(hr)) return hr;
  const HRESULT hr = reader.Continue(sink, SIZE_MAX);
  return hr == S_FALSE ? S_OK : hr;
}
