// Which filter reads which document type: a table from file extension to a
// factory, filled by the filters a program links (each registers itself), and
// LoadIFilter, which picks by the document's extension.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "filters/core/ifilter.h"

using FilterFactory = FilterBase* (*)();

// `extension` without the dot, matched without regard to letter case.
// Returns true so that it can initialise a static: see QM_REGISTER_FILTER.
bool RegisterFilter(std::u16string_view extension, FilterFactory factory);
// The registered extensions, lower case, for tests and help texts.
std::vector<std::u16string> RegisteredExtensions();

// A new, loaded filter for the document at `path` chosen by `type` (an
// extension, any letter case), checking first that the file can be read.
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
