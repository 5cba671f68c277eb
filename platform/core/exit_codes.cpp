/*
 * Failure reporting shared by the per-document programs' main functions.
 */
#include "platform/core/exit_codes.h"

#include <cstdio>

int EndWith(int code, const char* program, const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  return code;
}
