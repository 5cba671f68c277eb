// Gathering one document's text through the content filter registered for
// its type: chunks joined by the filters' one joiner, cut at a size limit.
#pragma once
#include <cstdint>

#include "filters/core/text_gatherer.h"
#include "platform/winapi/bstr.h"
#include "platform/winapi/hresult.h"

// The limit every entry point passes: 10 MiB code units (20 MiB of UTF-16).
constexpr int32_t MaxDocChars = kMaxDocChars;

// Reads the document at `path` and stores its text (a new BSTR, or null) in
// `*text`, releasing what the variable held. `maxChars` 0 means no limit.
// S_OK: read to the end. S_FALSE: cut after the piece that passed the limit.
// A failure code may come with the text of the chunks completed before it.
HRESULT ExtractDocText(BSTR path, int32_t maxChars, BSTR* text);

// What every extracting entry point does around ExtractDocText: copies the
// path up to its first NUL, enters a single-threaded apartment for the call
// and leaves it only if it entered one.
HRESULT ExtractInApartment(BSTR callerPath, BSTR* text);
