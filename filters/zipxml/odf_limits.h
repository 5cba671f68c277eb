// Bounds the OpenDocument filters (text, presentation, spreadsheet) share.
#pragma once
#include <cstddef>

// Spaces one text:s may stand for.
constexpr unsigned kMaxSpaceRun = 1024;
// List styles kept from one document.
constexpr size_t kMaxListStyles = 4096;
// Nested lists followed; deeper ones count at the deepest level.
constexpr size_t kMaxListNesting = 64;
// Master pages kept from one document.
constexpr size_t kMaxMasterPages = 1024;
