// The one process-wide record of the dialog program: the paths and flags the
// user chose, and the state of the running job.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// One flag per document type, in this fixed order (also the order of the
// settings keys and of the collection's type table).
struct TypeFilter {
  bool isDoc = true;
  bool isDocx = true;
  bool isHtm = true;
  bool isHtml = true;
  bool isOdt = true;
  bool isPdf = true;
  bool isPptx = true;
  bool isRtf = true;

  static constexpr size_t kCount = 8;
  std::array<bool, kCount> AsArray() const { return {isDoc, isDocx, isHtm, isHtml, isOdt, isPdf, isPptx, isRtf}; }
  static TypeFilter FromArray(const std::array<bool, kCount>& a) {
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
  }
  bool operator==(const TypeFilter&) const = default;
};

// Full source paths in the order of conversion; duplicates allowed.
using SourceList = std::vector<std::u16string>;

// One outcome: the source path and the written text file's path or "Failure".
struct ResultRow {
  std::u16string source;
  std::u16string outcome;
};

// The default source and target directory (the user's home directory here).
std::u16string DefaultDirectory();

struct JobState {
  // Chosen by the user (user-interface thread). Guarded by `mutex` so that a
  // job can take a consistent copy while the user goes on browsing.
  TypeFilter typeFilter;
  bool isSubDir = true;
  bool isSingleFile = false;
  std::u16string srcFile;
  std::u16string srcDir = DefaultDirectory();
  std::u16string destDir = DefaultDirectory();

  // The running job's own state (worker thread).
  std::u16string docText;
  std::atomic<int32_t> progress{0};
  SourceList sources;

  mutable std::mutex mutex;
};

// The process-wide record, built with its defaults before first use and never destroyed.
JobState& TheJobState();

// The directory of the program's executable without a trailing separator,
// computed once per run (empty when it cannot be found).
std::u16string GetProgramDirectory();
