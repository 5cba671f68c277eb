// Converting one document into one text file: the library in process for
// DOC, HTM and HTML, the converter programs xto and tco for the rest, each
// judged into an outcome with its reason.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/output_format.h"
#include "program/engine/doc_types.h"
#include "program/engine/outcome.h"

// A converter that runs longer is ended and its document fails.
constexpr std::chrono::milliseconds kConverterTimeLimit = std::chrono::minutes(10);

// Each document in a long-lived sandboxed worker, or as before: the library
// in process and a converter program started per document.
enum class Isolation : uint8_t { Worker, Process };
// The address space a worker may take (RLIMIT_AS).
constexpr uint64_t kDefaultMemoryLimit = uint64_t(2) << 30;
// The text one document may give; past it the document is partial, too large.
constexpr uint64_t kMaxTextBytes = uint64_t(1) << 30;

struct ConvertSettings {
  ConvertSettings(std::string directory = {}, std::chrono::milliseconds limit = kConverterTimeLimit,
                  Isolation how = Isolation::Worker)
      : converterDirectory(std::move(directory)), timeLimit(limit), isolation(how) {}

  std::string converterDirectory;  // where xto, tco and the worker lie (native); empty: the program's own directory
  std::chrono::milliseconds timeLimit;
  Isolation isolation;
  uint64_t memoryLimit = kDefaultMemoryLimit;  // 0: none
  bool sandbox = true;
  uint64_t maxTextBytes = kMaxTextBytes;
  // Markdown and JSON are made by workers only.
  OutputFormat format = OutputFormat::Text;
  std::string workerProgram;  // native; empty: quillmere-worker in converterDirectory
  // Told once per process when workers run without a sandbox layer.
  std::function<void(const std::string&)> onNotice;
  // The dialog's line "CreateProcess failed (N)." on standard output when a
  // converter cannot start; quillmere-batch keeps standard output for its report.
  bool startFailureOnStdout = true;
};

struct DocumentResult {
  Outcome outcome;
  bool hasConverter = false;  // false for an unsupported type or a source that was not read
  ConverterId converter = ConverterId::Loader;
  HRESULT libraryCode = S_OK;  // the loader path's result
  int exitCode = -1;           // a converter's exit code, -1 when it did not exit by itself
  int signal = 0;              // the signal that ended a converter
  uint64_t bytesWritten = 0;
  std::chrono::milliseconds elapsed{0};
  std::chrono::milliseconds timeLimit{0};

  // The sentence for a person ("Timed out after 10 minutes").
  std::u16string Text() const;
  bool Produced() const { return outcome.status == Status::Converted || outcome.status == Status::Partial; }
};

// The argument vector of one conversion by a converter program: its full
// path, the mode words ("-enc" "UTF-8" for xto, the type word for tco),
// source, target; paths as native bytes.
std::vector<std::string> ConverterArguments(const ConvertSettings& settings, DocType type, std::string_view source,
                                            std::string_view target);

// Converts `source` into `target` (native paths). `onRunning` is told a converter's process
// id when it starts and 0 when it has ended (a job ends it through this when
// stopped); a converter that starts after `stopped` was set is ended at once.
DocumentResult ConvertOne(const std::string& source, const std::string& target, const ConvertSettings& settings,
                          const std::function<void(pid_t)>& onRunning = {},
                          const std::atomic<bool>* stopped = nullptr);

// Writes the library's text (up to its first NUL) to `target` as our text
// files are: UTF-8 without a byte-order mark, CR LF line ends. True when the
// file was written.
bool WriteTextFile(std::u16string_view text, const std::string& target);
