// The one way our programs write a file. What happens depends on what the
// target is:
// - missing or a regular file: the bytes go to a new temporary file beside it
//   (created exclusively under a unique name), which is renamed over the
//   target only when complete; a replaced file keeps its permission bits. A
//   regular file without any write permission bit, or one the user may not
//   write, is never replaced.
// - a symbolic link: the link stays; the file it finally names is written as
//   above (also when it does not exist yet).
// - a FIFO, a character device or another non-regular file: written in place,
//   never renamed over.
// - a directory: refused.
// Until Commit an existing target stays as it was, and a write that fails or
// is abandoned leaves no temporary file behind.
#pragma once
#include <string>
#include <string_view>

enum class Durability {
  Normal,
  // Flushed to the disk before the rename (settings, exports): after a crash
  // the target holds either the old or the whole new content.
  Synced,
};

// Streaming form: Open, any number of Write, then Commit or Abandon.
// Destroying an OutputFile that was not committed abandons it.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // `target` as UTF-16 (crossing to the file system through PathToNative) or
  // as the native bytes of a command line. False when the target cannot be
  // written; nothing is left behind then.
  bool Open(std::u16string_view target, Durability durability = Durability::Normal);
  bool OpenNative(const std::string& target, Durability durability = Durability::Normal);
  // Buffered; false once any write has failed (a full disk, a file size limit).
  bool Write(std::string_view bytes);
  // Flushes, closes and puts the file in place. False when any step failed;
  // the target then stays as it was (a device keeps what reached it).
  bool Commit();
  // Closes and removes the temporary file; an existing target stays as it was.
  void Abandon();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  bool Flush();
  void Unregister();
  std::string target_;  // the final regular file, or the device written in place
  std::string temp_;    // empty when writing in place
  std::string buffer_;
  int fd_ = -1;
  int slot_ = -1;  // in the signal clean-up table
  bool ok_ = true;
  Durability durability_ = Durability::Normal;
};

// Whole-buffer form of the above.
bool WriteOutputFile(std::u16string_view target, std::string_view bytes, Durability durability = Durability::Normal);
bool WriteOutputFileNative(const std::string& target, std::string_view bytes,
                           Durability durability = Durability::Normal);

// For the converter programs: SIGTERM, SIGINT, SIGHUP and SIGALRM remove the
// temporary files of outputs still open and end the process with `exitCode`.
// A `timeLimitSeconds` above zero arms SIGALRM. SIGXFSZ is ignored, so a
// file size limit fails the write (and is reported) instead of ending the
// process with a temporary file left behind.
void RemoveOutputsAndExitOnSignals(int exitCode, unsigned timeLimitSeconds);
// The removal itself; async-signal-safe, for a handler of the caller's own.
void RemovePendingOutputsFromSignal();

// True when a new file can be created and written in `dir`. The probe file,
// `namePrefix` followed by a unique ending, is created exclusively without
// following links, and is removed in every case.
bool ProbeDirectoryWritable(std::u16string_view dir, std::u16string_view namePrefix);
