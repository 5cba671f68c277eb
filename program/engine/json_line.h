// One JSON object per line: the report's and the manifest's records. Writing
// keeps every byte of a name; reading takes the flat objects we write.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/json_text.h"

// The same for our UTF-16 text (messages); a lone surrogate becomes U+FFFD.
std::string JsonString(std::u16string_view text);

// A value of a flat object: a string (as bytes: UTF-8, with "\udcXX" back to
// byte XX), a whole number, true/false, or null.
struct JsonValue {
  enum class Kind { Null, String, Number, Bool } kind = Kind::Null;
  std::string text;
  int64_t number = 0;
  bool flag = false;
};
// Parses one object whose values are strings, whole numbers, booleans or
// null; nullopt for anything else (nested values, a torn line).
std::optional<std::map<std::string, JsonValue>> ParseFlatJsonObject(std::string_view line);
