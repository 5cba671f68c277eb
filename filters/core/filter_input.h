// Reading a filter's document into memory, with the failure codes every
// filter reports for a file it cannot read.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/hresult.h"

// S_OK with the file's bytes; E_FILE_NOT_FOUND, E_ACCESSDENIED, E_OUTOFMEMORY
// (larger than `maxBytes`), FILTER_E_ACCESS (not a file) or E_FAIL.
HRESULT ReadFilterInput(std::u16string_view path, uint64_t maxBytes, std::string& bytes);
