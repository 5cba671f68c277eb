#include "platform/core/exit_codes.h"

#include <cstdio>

int EndWith(std::string_view program, const ConversionOutcome& outcome) {
  if (!outcome.message.empty())
    std::fprintf(stderr, "%.*s: %s\n", int(program.size()), program.data(), outcome.message.c_str());
  return outcome.exitCode;
}
