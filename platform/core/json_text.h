// JSON string literals of bytes, for the report, the manifest and the
// renderers' JSON alike.
#pragma once
#include <string>
#include <string_view>

// A JSON string literal of bytes: valid UTF-8 as it is, each other byte as
// the escape "\udcXX" (Python's surrogateescape convention).
std::string JsonBytes(std::string_view bytes);
// The same, appended to `out` without the quotes, for text written piece by
// piece.
void AppendJsonBytes(std::string& out, std::string_view bytes);
