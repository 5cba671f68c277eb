// The JSON Lines report: one object per finished document, written and
// flushed at once, and a summary object at the end.
#pragma once
#include <cstdio>
#include <string>

#include "program/engine/job.h"

class Report {
 public:
  // "-" writes to standard output. False when the file cannot be created.
  bool Open(const std::string& path);
  ~Report();
  bool IsOpen() const { return file_ != nullptr; }
  // False when the write failed (a full disk, a closed pipe).
  bool Document(const JobItem& item, const DocumentResult& result);
  bool Summary(size_t planned, const Tally& tally, long long ms, bool interrupted, const std::u16string& stopped);

 private:
  bool Write(const std::string& line);
  FILE* file_ = nullptr;
  bool ownsFile_ = false;
};

// A JSON string literal of UTF-16 text.
std::string JsonString(std::u16string_view text);
// A JSON string literal of a native path, shown as PathForDisplayUtf8 shows it.
std::string JsonStringOfPath(std::string_view path);
