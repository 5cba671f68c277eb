// The command line of quillmere-batch.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "program/engine/convert.h"
#include "program/engine/doc_types.h"

// Longest time limit accepted per document: a week.
constexpr long long kMaxTimeoutSeconds = 7LL * 24 * 3600;
constexpr long long kDefaultTimeoutSeconds = 600;
// Without a terminal, a progress line this often keeps a log readable.
constexpr long long kDefaultProgressSeconds = 30;
constexpr long long kMaxProgressSeconds = 24 * 3600;
// --memory-limit below this leaves a worker no room to load its libraries.
constexpr uint64_t kMinMemoryLimit = uint64_t(64) << 20;

struct BatchOptions {
  std::vector<std::string> sources;  // as given, native bytes
  std::string filesFrom;             // "-" for standard input; empty for none
  bool nulSeparated = false;
  std::string outputDir;
  bool recursive = true;
  TypeFilter types;
  bool tree = false;
  int workers = 0;  // 0: one per CPU
  std::chrono::milliseconds timeout{kDefaultTimeoutSeconds * 1000};
  // How each document is converted (program/engine/worker_process.h).
  Isolation isolation = Isolation::Worker;
  uint64_t memoryLimit = kDefaultMemoryLimit;  // per worker, bytes
  bool sandbox = true;
  OutputFormat format = OutputFormat::Text;
  // Take up from the target's manifest: what an earlier run converted is
  // skipped, and so is what it failed on unless retryFailed.
  bool resume = false;
  bool retryFailed = false;
  bool dryRun = false;
  int shardIndex = 0;  // from 0, as array task indices count
  int shardCount = 1;
  std::string report;  // "-" for standard output; empty for none
  bool quiet = false;
  std::chrono::seconds progressEvery{kDefaultProgressSeconds};  // without a terminal
  bool help = false;
  bool version = false;
};

struct ParseResult {
  std::optional<BatchOptions> options;
  std::string error;  // when options is empty
};
ParseResult ParseBatchOptions(const std::vector<std::string>& args);

// The text of --help (also the source of the manual page).
const char* BatchHelpText();
