// Bytes read as UTF-8 text where they must be valid (a record's strings).
#pragma once
#include <string>
#include <string_view>

// The text as valid UTF-8: each invalid, overlong, surrogate or truncated
// sequence becomes U+FFFD, one per maximal invalid subpart, as Utf8ToUtf16
// replaces them.
std::string ValidUtf8(std::string_view text);
