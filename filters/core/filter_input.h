// Reading a filter's document into memory, with the failure codes every
// filter reports for a file it cannot read.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/files.h"
#include "platform/winapi/hresult.h"

// S_OK with the file's bytes; E_FILE_NOT_FOUND, E_ACCESSDENIED, E_OUTOFMEMORY
// (larger than `maxBytes`), FILTER_E_ACCESS (not a file) or E_FAIL.
HRESULT ReadFilterInput(std::u16string_view path, uint64_t maxBytes, std::string& bytes);
// The failure code for a file that cannot be read (S_OK for Ok).
HRESULT FilterInputStatus(ReadStatus status);

// A filter for formats that are parsed from the whole file at once: it reads
// at most `kMaxBytes` and hands the bytes to `Extract`, which emits every
// chunk into the sink.
#include "filters/core/chunk_filter.h"

template <HRESULT (*Extract)(std::string_view bytes, ChunkSink& sink), uint64_t kMaxBytes>
class WholeFileFilter final : public ChunkFilter {
 protected:
  HRESULT Parse(const std::u16string& path, ChunkSink& sink) override {
    std::string bytes;
    if (const HRESULT hr = ReadFilterInput(path, kMaxBytes, bytes); FAILED(hr)) return hr;
    const HRESULT hr = Extract(bytes, sink);
    return FAILED(hr) ? hr : S_FALSE;  // everything is in the sink already
  }
};
