// The most text one document may give (bytes of UTF-8). The engine, the
// worker, the converters and loaddoc all stop there; the document is then
// partial, too large.
#pragma once
#include <cstdint>

constexpr uint64_t kMaxTextBytes = uint64_t(1) << 30;
