/*
 * Turns a path into one BSTR of document text. ExtractInApartment copies the path and brackets the
 * call with CoInitialize and CoUninitialize, and ExtractDocText checks the arguments and releases
 * the caller's old string. Extract then loads the registered filter, limits it to plain text,
 * initialises it and gathers chunks up to maxChars. Any exception ends as E_FAIL.
 */
#include "loader/extract.h"

#include <string>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "filters/core/text_gatherer.h"
#include "filters/filters.h"
#include "platform/winapi/com.h"

namespace {
HRESULT Extract(BSTR path, int32_t maxChars, BSTR* text);
}

HRESULT ExtractDocText(BSTR path, int32_t maxChars, BSTR* text) {
  if (!path) return E_POINTER;
  if (SysStringLen(path) == 0) return E_INVALIDARG;
  if (!text) return E_POINTER;
  // The old string is released only after all three checks pass, so a refused call leaves it
  // alone; nulling it means a failure before delivery hands back null, not a freed pointer.
  SysFreeString(*text);
  *text = nullptr;

  try {
    return Extract(path, maxChars, text);
  } catch (...) {
    return E_FAIL;  // out of memory, or a filter that threw
  }
}

namespace {
HRESULT Extract(BSTR path, int32_t maxChars, BSTR* text) {
  ComPtr<IUnknown> unknown;
  if (const HRESULT hr = LoadIFilter(path, nullptr, unknown.PutVoid()); FAILED(hr)) return hr;
  if (!unknown) return E_FAIL;
  ComPtr<IFilter> filter;  // declared after `unknown`, so released first
  if (FAILED(unknown->QueryInterface(IID_IFilter, filter.PutVoid())) || !filter) return E_FAIL;
  uint32_t returnedFlags = 0;
  ReadPlainTextOnly(*filter.get());
  if (const HRESULT hr = filter->Init(kLibraryInitFlags, 0, nullptr, &returnedFlags); FAILED(hr)) return hr;
  GatheredText gathered = GatherFilterText(*filter.get(), maxChars);
  if (gathered.delivered) {
    BSTR copy = SysAllocStringLen(gathered.text.data(), uint32_t(gathered.text.size()));
    if (!copy) return E_FAIL;
    *text = copy;
  }
  return gathered.code;
}
}  // namespace

HRESULT ExtractInApartment(BSTR callerPath, BSTR* text) {
  BSTR path = SysAllocString(callerPath);
  const HRESULT co = CoInitialize(nullptr);
  const HRESULT result = ExtractDocText(path, MaxDocChars, text);
  // CoUninitialize is called only when CoInitialize succeeded (S_OK or S_FALSE), because a failed
  // initialisation must not be balanced.
  if (SUCCEEDED(co)) CoUninitialize();
  SysFreeString(path);
  return result;
}
