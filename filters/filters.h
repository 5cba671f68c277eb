// The filter framework as a caller sees it; read this first.
//
//   LoadIFilter(path, nullptr, &unknown)  picks the filter registered for the
//       document's extension (CreateFilterForType picks by a type you name);
//   IFilter::Init, then the chunk loop: JoinChunks(filter, sink) reads every
//       chunk and pushes the text, with a separator between chunks chosen by
//       their break type, to a TextSink (Utf8TextSink gives our files' bytes);
//   the codes: S_OK, FILTER_E_* and the other failures, all in
//       platform/winapi/hresult.h.
//
// A filter is one class per format (see filters/core/chunk_filter.h for the
// base most of them share), registered with QM_REGISTER_FILTER under the
// factory Create<Format>Filter.
#pragma once

#include "filters/core/chunk_joiner.h"
#include "filters/core/ifilter.h"
#include "filters/core/registry.h"
