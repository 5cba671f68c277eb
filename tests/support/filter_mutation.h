// The run every filter's mutation harness makes: mutated inputs through the
// filter's extraction, each ending in a code, never a crash, a hang or a read
// out of bounds (the sanitizer build shows those), with no more text than
// the bound. One line of counts is printed, so a run shows what it reached.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "filters/core/chunk_filter.h"
#include "tests/support/mutation.h"

// The codes a filter gives for damaged input.
inline bool IsDamagedInputCode(HRESULT hr) {
  return hr == S_OK || hr == E_FILE_CORRUPT || hr == FILTER_E_UNKNOWNFORMAT || hr == FILTER_E_PASSWORD ||
         hr == E_OUTOFMEMORY;
}

struct MutationTally {
  size_t inputs = 0;
  size_t withText = 0;
  size_t refused = 0;
  std::map<HRESULT, size_t> byCode;
};

enum class CodeCheck { DamagedInputCodes, Any };

// Runs `count` inputs from `next()` through `extract(input, sink)`. A code
// outside IsDamagedInputCode (unless `codes` is Any) or text past `maxChars`
// fails the test and ends the run.
template <class Next, class Extract>
MutationTally RunFilterMutations(const char* name, size_t count, uint64_t seed, Next&& next, Extract&& extract,
                                 size_t maxChars, CodeCheck codes = CodeCheck::DamagedInputCodes) {
  MutationTally tally;
  for (size_t i = 0; i < count; ++i) {
    const std::string input = next();
    ChunkSink sink;
    const HRESULT hr = extract(input, sink);
    if (codes == CodeCheck::DamagedInputCodes && !IsDamagedInputCode(hr)) {
      ADD_FAILURE() << name << " input " << i << " (seed " << seed << "): code " << std::hex << hr;
      break;
    }
    if (sink.TotalChars() > maxChars) {
      ADD_FAILURE() << name << " input " << i << " (seed " << seed << "): " << sink.TotalChars() << " characters";
      break;
    }
    ++tally.inputs;
    if (sink.TotalChars() > 0) ++tally.withText;
    if (FAILED(hr)) ++tally.refused;
    ++tally.byCode[hr];
  }
  std::printf("%s: %zu mutated inputs, %zu with text, %zu refused; by code:", name, tally.inputs, tally.withText,
              tally.refused);
  for (const auto& [code, n] : tally.byCode) std::printf(" 0x%08X %zu", unsigned(code), n);
  std::printf("\n");
  return tally;
}
