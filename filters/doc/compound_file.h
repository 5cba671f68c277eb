// The streams of a compound (OLE2) file, read through libgsf from memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Largest stream we copy out of a compound file; Word's own limit on a
// document is far below it.
constexpr size_t kMaxStreamBytes = size_t(256) * 1024 * 1024;

struct StreamData {
  std::vector<uint8_t> bytes;
  // The stream's directory entry claims more than could be read: the file is
  // truncated or a sector chain is broken. `bytes` holds what came before.
  bool damaged = false;
};

class CompoundFile {
 public:
  enum class OpenStatus { Ok, NotCompound, Damaged };

  // `bytes` must outlive this object (libgsf reads it in place).
  explicit CompoundFile(std::string_view bytes);
  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  OpenStatus Status() const { return status_; }
  bool HasStream(const char* name) const;
  // False when there is no such stream or it is larger than kMaxStreamBytes.
  bool ReadStream(const char* name, StreamData& out) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  OpenStatus status_ = OpenStatus::NotCompound;
  size_t fileBytes_ = 0;
};

// True when `bytes` begin with the compound-file signature.
bool HasCompoundSignature(std::string_view bytes);
