// A target file that appears whole or not at all: text is streamed into a
// temporary file in the target's directory, which is renamed over the target
// only when complete. Until then an existing target stays as it was.
#pragma once
#include <string>
#include <string_view>

class PendingOutputFile {
 public:
  PendingOutputFile() = default;
  PendingOutputFile(const PendingOutputFile&) = delete;
  PendingOutputFile& operator=(const PendingOutputFile&) = delete;
  ~PendingOutputFile();  // discards what was not committed

  // Creates the temporary file beside `target` (a native path).
  bool Open(const std::string& target);
  // Buffered; false once any write has failed.
  bool Write(std::string_view bytes);
  // Flushes, closes and renames the temporary file over the target.
  bool Commit();
  // Removes the temporary file.
  void Discard();

 private:
  bool Flush();
  std::string target_;
  std::string temp_;
  std::string buffer_;
  int fd_ = -1;
  bool ok_ = true;
};

// Removes the temporary file of the output being written, if any; safe to
// call from a signal handler, so that an interrupted run leaves nothing.
void DiscardPendingOutputFromSignal();
