// The text a browser shows for an HTML document, as chunks: the title first,
// then one chunk per line of the rendered page (blocks, list items, table
// rows, line breaks) joined by paragraph breaks, table cells separated by a
// tab, whitespace collapsed outside <pre> and kept inside it.
#pragma once
#include <cstdint>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "platform/core/hresult.h"

// Largest HTML file read (bytes); the parser needs several times this.
constexpr uint64_t kMaxHtmlBytes = uint64_t(96) * 1024 * 1024;

// Parses UTF-8 HTML and emits its text. E_OUTOFMEMORY when the parser runs
// out of memory (what was emitted before stays).
HRESULT EmitHtmlText(std::string_view utf8, ChunkSink& sink);
