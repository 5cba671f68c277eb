// Gathering a filter's whole text as the library hands it out: the text is
// what a delivery after every completed text chunk would hold at that
// moment, cut after the piece that passes a limit. The library's LoadDoc and
// a worker converting a library type both read through this, so they agree.
#pragma once
#include <cstdint>
#include <string>

#include "filters/core/ifilter.h"

// The library's limit: 10 MiB code units (20 MiB of UTF-16).
constexpr int32_t kMaxDocChars = 0xA00000;

struct GatheredText {
  // S_OK: read to the end. S_FALSE: cut after the piece that passed the
  // limit. A failure code may come with the text completed before it.
  HRESULT code = S_OK;
  bool delivered = false;  // a text chunk was completed (or the limit passed)
  std::u16string text;     // the last delivery
};

// Reads an initialised filter to its end or the limit (`maxChars` 0: none).
// An exception from the filter (out of memory) ends the reading with E_FAIL
// and keeps the last delivery when it can.
GatheredText GatherFilterText(IFilter& filter, int32_t maxChars);
