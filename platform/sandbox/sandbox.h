// The cage a worker enters once its libraries and data are loaded and before
// it reads its first document: no new privileges, a system-call filter that
// refuses sockets, exec, new processes, tracing and the like, read-only
// access to the few data directories the filters need and nothing writable,
// and resource limits (no file may grow, no core dumps, few descriptors).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Descriptors a worker may hold: its channel, a document, the data files
// poppler and iconv open, and some room.
constexpr uint64_t kSandboxMaxOpenFiles = 64;

struct SandboxRules {
  // Directories (or files) readable after the lock; missing ones are passed over.
  std::vector<std::string> readOnlyPaths;
};

// The data the filters read while converting: poppler's CMaps and encodings,
// iconv's modules, and the fonts poppler may look up.
SandboxRules DefaultWorkerRules();

struct SandboxResult {
  uint32_t missingLayers = 0;  // SandboxLayer bits (platform/ipc/worker_protocol.h) the kernel refused
  std::string detail;          // why, for a person
};

// Applies every layer it can; a layer the kernel lacks is reported, not fatal.
// Irreversible for the process and the threads it starts afterwards.
SandboxResult EnterSandbox(const SandboxRules& rules);

// The Landlock ABI version of the running kernel, 0 when there is none.
int LandlockAbiVersion();
