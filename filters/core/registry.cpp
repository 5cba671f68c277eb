/*
 * Keeps a process-wide table from lower-case extension to filter factory, behind one mutex, and
 * turns a path or a byte source into a loaded filter. LoadIFilter takes the path's extension.
 * CreateFilterForType refuses unregistered types before opening the file. CreateFilterForSource
 * lets sniffed content override the claimed type before calling the factory and Load.
 */
#include "filters/core/registry.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "filters/core/filter_input.h"
#include "filters/core/type_sniff.h"

namespace {
struct Registry {
  std::mutex mutex;
  std::map<std::u16string, FilterFactory> factories;
};
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Folds only ASCII A-Z, so keys and lookups match without regard to case only for ASCII letters.
std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return out;
}

FilterFactory FactoryFor(std::u16string_view type) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  const auto it = r.factories.find(Lower(type));
  return it == r.factories.end() ? nullptr : it->second;
}
}  // namespace

bool RegisterFilter(std::u16string_view extension, FilterFactory factory) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // A second registration for the same extension replaces the first.
  r.factories[Lower(extension)] = factory;
  return true;
}

std::vector<std::u16string> RegisteredExtensions() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  std::vector<std::u16string> out;
  // Comes out sorted, in std::map order of the lower-case keys.
  for (const auto& [ext, _] : r.factories) out.push_back(ext);
  return out;
}

bool IsRegisteredType(std::u16string_view type) { return FactoryFor(type) != nullptr; }

std::u16string FilterTypeOfPath(std::u16string_view path) {
  // Only '/' separates components: "dir.v2/readme" gives empty, "a/b.tar.GZ" gives "gz",
  // ".profile" gives "profile".
  const size_t slash = path.find_last_of(u"/");
  const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return {};
  return Lower(name.substr(dot + 1));
}

HRESULT OpenSourceFile(std::u16string_view path, std::shared_ptr<const ByteSource>& out) {
  out.reset();
  auto file = std::make_shared<FileSource>();
  if (const HRESULT hr = FilterInputStatus(file->Open(path, kMaxSourceFileBytes)); FAILED(hr)) return hr;
  out = std::move(file);
  return S_OK;
}

std::u16string ResolveDocumentType(const ByteSource& source, std::u16string_view claimed) {
  std::u16string_view sniffed = SniffDocumentType(source);
  // An encrypted OOXML package does not show its kind: a claimed xlsx or pptx is kept, and
  // anything else is read as docx.
  if (sniffed == kEncryptedOoxmlType) {
    const std::u16string type = Lower(claimed);
    sniffed = type == u"xlsx" || type == u"pptx" ? std::u16string_view() : u"docx";
  }
  // Content wins only when known, different from the claim and registered: claimed "DOC" with
  // sniffed "pdf" gives "pdf" if pdf has a filter, else "doc".
  if (!sniffed.empty() && Lower(claimed) != sniffed && IsRegisteredType(sniffed)) return std::u16string(sniffed);
  return Lower(claimed);
}

HRESULT CreateFilterForSource(std::u16string_view type, std::shared_ptr<const ByteSource> source, IFilter** out) {
  if (!source || !out) return E_INVALIDARG;
  *out = nullptr;
  const FilterFactory factory = FactoryFor(ResolveDocumentType(*source, type));
  if (!factory) return E_FAIL;
  FilterBase* filter = nullptr;
  try {
    filter = factory();
  } catch (...) {
    // A factory that throws is reported as out of memory, like one returning nullptr.
    return E_OUTOFMEMORY;
  }
  if (!filter) return E_OUTOFMEMORY;
  if (const HRESULT hr = filter->Load(std::move(source)); FAILED(hr)) {
    // The new filter is released when Load fails; on success its reference passes to the caller.
    filter->Release();
    return hr;
  }
  *out = filter;
  return S_OK;
}

HRESULT CreateFilterForType(std::u16string_view type, const char16_t* path, IFilter** out) {
  if (!path || !out) return E_INVALIDARG;
  *out = nullptr;
  // A type no filter reads is refused before the file is looked at.
  if (!IsRegisteredType(type)) return E_FAIL;
  std::shared_ptr<const ByteSource> source;
  if (const HRESULT hr = OpenSourceFile(path, source); FAILED(hr)) return hr;
  return CreateFilterForSource(type, std::move(source), out);
}

HRESULT LoadIFilter(const char16_t* path, IUnknown* outer, void** ppIUnk) {
  if (!ppIUnk) return E_INVALIDARG;
  *ppIUnk = nullptr;
  // *ppIUnk is already cleared, so it is nullptr on every failure; an outer object (aggregation)
  // is refused.
  if (!path || outer) return E_INVALIDARG;
  IFilter* filter = nullptr;
  const HRESULT hr = CreateFilterForType(FilterTypeOfPath(path), path, &filter);
  if (FAILED(hr)) return hr;
  *ppIUnk = static_cast<IUnknown*>(filter);
  return S_OK;
}
