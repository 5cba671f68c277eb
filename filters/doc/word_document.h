// Text of a Word binary document (Word 97-2003, and Word 6.0/95), read from
// the bytes of its compound file, emitted as chunks: main text, then
// footnotes, endnotes, text boxes, comments, headers and footers.
#pragma once
#include <cstddef>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "platform/winapi/hresult.h"

// Largest document file we read.
constexpr size_t kMaxDocFileBytes = size_t(512) * 1024 * 1024;
// Most characters we take from one document, over all its parts.
constexpr size_t kMaxDocChars = size_t(64) * 1024 * 1024;
// Most pieces a piece table may hold; Word's fast saves stay far below it.
constexpr size_t kMaxPieces = size_t(1) << 20;
// Nesting of fields we track; deeper ones count as field code.
constexpr size_t kMaxFieldDepth = 64;

// Codes: S_OK; FILTER_E_UNKNOWNFORMAT (not a Word 6-2003 document);
// FILTER_E_PASSWORD (encrypted or obfuscated); E_FILE_CORRUPT (damaged; the
// text before the damage has been emitted); E_OUTOFMEMORY (the sink is full).
HRESULT ExtractWordDocument(std::string_view fileBytes, ChunkSink& sink);
