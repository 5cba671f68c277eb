// Mutation and fuzz harnesses take their counts and seeds from the
// environment, so a long run needs no rebuild.
#pragma once
#include <cstddef>
#include <cstdlib>

inline size_t EnvNumber(const char* name, size_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? size_t(std::strtoull(value, nullptr, 10)) : fallback;
}
