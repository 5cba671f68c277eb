// Golden runs of our programs on corpus documents: the program's exit code
// and the bytes it writes, against a reference kept in the tree, so that any
// change in output shows in review. QM_UPDATE_GOLDEN=1 rewrites the references
// from the current programs instead of comparing.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/process.h"

struct GoldenRun {
  const char* mode;        // tco's MODE; unused for loaddoc
  const char* document;    // corpus path, "format/name"
  int exitCode;
  const char* golden;      // reference file; nullptr: no target is written
};

inline std::optional<std::string> GoldenReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `argv` (whose last argument is the target) and checks the row.
inline void CheckGoldenRun(const GoldenRun& row, const std::vector<std::string>& argv,
                           const std::filesystem::path& goldenDir) {
  SCOPED_TRACE(row.document);
  const std::string target = argv.back();
  std::filesystem::remove(target);
  ProcessOptions options;
  options.timeLimit = std::chrono::seconds(60);
  const ProcessResult result = RunHiddenProcessArgv(argv, options);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, row.exitCode);
  const std::optional<std::string> written = GoldenReadBytes(target);
  std::filesystem::remove(target);
  if (!row.golden) {
    EXPECT_FALSE(written) << "a target was written";
    return;
  }
  ASSERT_TRUE(written) << "no target was written";
  const std::filesystem::path golden = goldenDir / row.golden;
  const char* update = getenv("QM_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(golden, std::ios::binary) << *written;
    return;
  }
  const std::optional<std::string> expected = GoldenReadBytes(golden);
  ASSERT_TRUE(expected) << "no reference " << golden;
  EXPECT_TRUE(*written == *expected) << "output differs from " << golden << " (QM_UPDATE_GOLDEN=1 rewrites it)";
}
