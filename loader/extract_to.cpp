#include "loader/extract_to.h"

#include <new>
#include <string>

#include "filters/core/chunk_filter.h"
#include "filters/filters.h"
#include "platform/winapi/com.h"

namespace {

// Passes pieces on and notes whether any came.
class Watched final : public TextSink {
 public:
  explicit Watched(TextSink& out) : out_(out) {}
  SinkAnswer Put(std::u16string_view text) override {
    anyText = true;
    return out_.Put(text);
  }
  void ChunkDone() override { out_.ChunkDone(); }
  bool anyText = false;

 private:
  TextSink& out_;
};

ExtractToResult Extract(const std::u16string& path, TextSink& sink) {
  ExtractToResult result;
  Watched watched(sink);
  try {
    ComPtr<IUnknown> unknown;
    if (const HRESULT hr = LoadIFilter(path.c_str(), nullptr, unknown.PutVoid()); FAILED(hr)) return {hr};
    if (!unknown) return {E_FAIL};
    ComPtr<IFilter> filter;  // declared after `unknown`, so released first
    if (FAILED(unknown->QueryInterface(IID_IFilter, filter.PutVoid())) || !filter) return {E_FAIL};
    uint32_t returnedFlags = 0;
    ReadPlainTextOnly(*filter.get());
    if (const HRESULT hr = filter->Init(kLibraryInitFlags, 0, nullptr, &returnedFlags); FAILED(hr)) return {hr};
    const JoinResult joined = JoinChunks(*filter.get(), watched);
    result.code = joined.code;
    result.stopped = joined.stopped;
  } catch (const std::bad_alloc&) {
    // Out of memory between pieces: the text given so far stands.
    result.code = E_OUTOFMEMORY;
  } catch (...) {
    result.code = E_FAIL;
  }
  result.anyText = watched.anyText;
  return result;
}

}  // namespace

ExtractToResult ExtractTo(std::u16string_view path, TextSink& sink) {
  // As the per-call wrapper copies a BSTR: up to the first NUL.
  const std::u16string copy(path.substr(0, path.find(u'\0')));
  if (copy.empty()) return {E_INVALIDARG};
  const HRESULT co = CoInitialize(nullptr);
  const ExtractToResult result = Extract(copy, sink);
  if (SUCCEEDED(co)) CoUninitialize();
  return result;
}
