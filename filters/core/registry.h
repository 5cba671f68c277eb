// Which filter reads which document type: a table from file extension to a
// factory, filled by the filters a program links (each registers itself),
// and the one way a document's bytes reach a filter. A path becomes bytes
// only at the edge (LoadIFilter, CreateFilterForType); below it every filter
// reads a ByteSource, and a document inside another is a memory source.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filters/core/ifilter.h"
#include "platform/core/byte_source.h"

using FilterFactory = FilterBase* (*)();

// `extension` without the dot, matched without regard to letter case.
// Returns true so that it can initialise a static: see QM_REGISTER_FILTER.
bool RegisterFilter(std::u16string_view extension, FilterFactory factory);
// The registered extensions, lower case, for tests and help texts.
std::vector<std::u16string> RegisteredExtensions();
bool IsRegisteredType(std::u16string_view type);

// Largest document opened from a path; each filter has its own, smaller
// bound for what it reads.
constexpr uint64_t kMaxSourceFileBytes = uint64_t(1) << 30;

// The file at `path` as a source: S_OK; E_FILE_NOT_FOUND, E_ACCESSDENIED,
// FILTER_E_ACCESS (a directory, a pipe or a device), E_OUTOFMEMORY (larger
// than kMaxSourceFileBytes) or E_FAIL.
HRESULT OpenSourceFile(std::u16string_view path, std::shared_ptr<const ByteSource>& out);

// The type (extension) of the filter that reads `source`: what its content
// clearly is (a PDF, RTF, an office package or compound document of a type
// registered here), else `claimed`, lower case.
std::u16string ResolveDocumentType(const ByteSource& source, std::u16string_view claimed);

// A new, loaded filter for `source`, for a document its caller calls `type`
// (an extension, any letter case); the content decides where it is clear
// (ResolveDocumentType). E_FAIL when no filter reads it.
HRESULT CreateFilterForSource(std::u16string_view type, std::shared_ptr<const ByteSource> source, IFilter** out);

// The same for the file at `path` (OpenSourceFile's codes).
HRESULT CreateFilterForType(std::u16string_view type, const char16_t* path, IFilter** out);

// The filter registered for the document's extension, as an IUnknown.
// Codes: E_INVALIDARG (no path or out pointer, or an outer object given),
// E_FAIL (no filter for the type), E_FILE_NOT_FOUND, E_ACCESSDENIED (the file
// cannot be read), FILTER_E_ACCESS (it is not a regular file), E_OUTOFMEMORY.
HRESULT LoadIFilter(const char16_t* path, IUnknown* outer, void** ppIUnk);

// The extension of the file name in `path` (after the last dot of the last
// path component), lower case; empty when there is none.
std::u16string FilterTypeOfPath(std::u16string_view path);

#define QM_FILTER_CONCAT2(a, b) a##b
#define QM_FILTER_CONCAT(a, b) QM_FILTER_CONCAT2(a, b)
// Registers a filter for an extension when the program starts. The filter's
// library must be linked whole (qm_link_filters in CMake) for this to run.
#define QM_REGISTER_FILTER(extension, factory) \
  [[maybe_unused]] static const bool QM_FILTER_CONCAT(qmFilterRegistered_, __LINE__) = RegisterFilter(extension, factory)
