#include "filters/core/filter_input.h"

#include "filters/core/registry.h"
#include "platform/core/files.h"

HRESULT ReadFilterInput(std::u16string_view path, uint64_t maxBytes, std::string& bytes) {
  ReadResult read = ReadWholeFile(path, maxBytes);
  if (read.status == ReadStatus::Ok) bytes = std::move(read.bytes);
  return FilterInputStatus(read.status);
}

HRESULT FilterInputStatus(ReadStatus status) {
  switch (status) {
    case ReadStatus::Ok: return S_OK;
    case ReadStatus::NotFound: return E_FILE_NOT_FOUND;
    case ReadStatus::AccessDenied: return E_ACCESSDENIED;
    case ReadStatus::TooLarge: return E_OUTOFMEMORY;
    case ReadStatus::IsDirectory: return FILTER_E_ACCESS;
    case ReadStatus::Error: return E_FAIL;
  }
  return E_FAIL;
}
