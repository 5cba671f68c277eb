// The text a browser shows for an HTML document, as chunks: the title first,
// then one chunk per line of the rendered page (blocks, list items, table
// rows, line breaks) joined by paragraph breaks, table cells separated by a
// tab, whitespace collapsed outside <pre> and kept inside it.
#pragma once
#include <cstdint>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "platform/winapi/hresult.h"

// Largest HTML file read (bytes); the parser needs about fifteen times this.
constexpr uint64_t kMaxHtmlBytes = uint64_t(64) * 1024 * 1024;
// The tree builder checks the stack of open elements for each tag, so deep
// nesting makes parsing quadratic. Past this estimate of that work (the sum
// over start tags of the nesting depth) a page is read by a plain tag
// stripper instead, which is linear.
constexpr uint64_t kMaxParseWork = 200'000'000;

// The parser's work for `utf8` as above, estimated from its tags alone.
uint64_t EstimateParseWork(std::string_view utf8);
// The linear fallback: text outside tags, scripts and styles, lines at block tags.
void EmitStrippedText(std::string_view utf8, ChunkSink& sink);

// Whether the page's <title> comes first: a page read on its own shows it;
// a part of a book or a mail does not.
enum class HtmlTitle { Emit, Skip };

// Parses UTF-8 HTML and emits its text. E_OUTOFMEMORY when the parser runs
// out of memory (what was emitted before stays); E_MODULE_NOT_FOUND when the
// HTML library cannot be loaded.
HRESULT EmitHtmlText(std::string_view utf8, ChunkSink& sink, HtmlTitle title = HtmlTitle::Emit);
