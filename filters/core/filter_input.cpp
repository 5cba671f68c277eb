/*
 * Gives a filter its whole document as bytes, either the source's own memory or a copy read into
 * caller-held storage, after a size check, and maps file read statuses to HRESULTs.
 */
#include "filters/core/filter_input.h"

HRESULT CheckFilterInputSize(const ByteSource& source, uint64_t maxBytes) {
  return source.Size() > maxBytes ? E_OUTOFMEMORY : S_OK;
}

HRESULT ViewFilterInput(const ByteSource& source, uint64_t maxBytes, std::string& storage, std::string_view& bytes) {
  if (const HRESULT hr = CheckFilterInputSize(source, maxBytes); FAILED(hr)) return hr;
  // A null data pointer with a nonzero size means the source is not held in memory; an empty
  // source yields an empty view either way.
  if (const std::span<const uint8_t> memory = source.Memory(); memory.data() || source.Size() == 0) {
    bytes = std::string_view(reinterpret_cast<const char*>(memory.data()), memory.size());
    return S_OK;
  }
  storage.resize(size_t(source.Size()));
  if (source.ReadAt(0, reinterpret_cast<uint8_t*>(storage.data()), storage.size()) != storage.size()) {
    storage = std::string();
    return E_FAIL;
  }
  bytes = storage;
  return S_OK;
}

HRESULT FilterInputStatus(ReadStatus status) {
  switch (status) {
    case ReadStatus::Ok: return S_OK;
    case ReadStatus::NotFound: return E_FILE_NOT_FOUND;
    case ReadStatus::AccessDenied: return E_ACCESSDENIED;
    case ReadStatus::TooLarge: return E_OUTOFMEMORY;
    case ReadStatus::IsDirectory:
    case ReadStatus::NotRegular: return FILTER_E_ACCESS;
    case ReadStatus::Error: return E_FAIL;
  }
  return E_FAIL;
}
