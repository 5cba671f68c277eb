#include "filters/core/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/core/files.h"
#include "platform/core/memory_files.h"

namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::u16string, FilterFactory> factories;
};
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return out;
}

// Can the file be read? Maps the reasons it cannot to filter codes.
HRESULT CheckReadable(const char16_t* path) {
  if (FindMemoryFile(path)) return S_OK;
  const std::string native = PathToNative(path);
  // Non-blocking, so a FIFO named like a document is refused, not waited on.
  const int fd = OpenForReading(native, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return (errno == ENOENT || errno == ENOTDIR) ? E_FILE_NOT_FOUND
           : (errno == EACCES || errno == EPERM) ? E_ACCESSDENIED
                                                 : FILTER_E_ACCESS;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular ? S_OK : FILTER_E_ACCESS;
}
}  // namespace

bool RegisterFilter(std::u16string_view extension, FilterFactory factory) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.factories[Lower(extension)] = factory;
  return true;
}

std::vector<std::u16string> RegisteredExtensions() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  std::vector<std::u16string> out;
  for (const auto& [ext, _] : r.factories) out.push_back(ext);
  return out;
}

std::u16string FilterTypeOfPath(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"/");
  const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  return Lower(name.substr(dot + 1));
}

HRESULT CreateFilterForType(std::u16string_view type, const char16_t* path, IFilter** out) {
  if (!path || !out) return E_INVALIDARG;
  *out = nullptr;
  FilterFactory factory = nullptr;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const auto it = r.factories.find(Lower(type));
    if (it != r.factories.end()) factory = it->second;
  }
  if (!factory) return E_FAIL;
  if (const HRESULT hr = CheckReadable(path); FAILED(hr)) return hr;
  FilterBase* filter = nullptr;
  try {
    filter = factory();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  if (!filter) return E_OUTOFMEMORY;
  if (const HRESULT hr = filter->Load(path); FAILED(hr)) {
    filter->Release();
    return hr;
  }
  *out = filter;
  return S_OK;
}

HRESULT LoadIFilter(const char16_t* path, IUnknown* outer, void** ppIUnk) {
  if (!ppIUnk) return E_INVALIDARG;
  *ppIUnk = nullptr;
  if (!path || outer) return E_INVALIDARG;
  IFilter* filter = nullptr;
  const HRESULT hr = CreateFilterForType(FilterTypeOfPath(path), path, &filter);
  if (FAILED(hr)) return hr;
  *ppIUnk = static_cast<IUnknown*>(filter);
  return S_OK;
}
