// Bytes read by position, from memory or from a file read on demand, so a
// reader of a large binary document holds only the parts it looks at.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/files.h"

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to `count` bytes at `offset` into `out`: their count, fewer only
  // past the end or on a read error.
  virtual size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) const = 0;
  // The bytes themselves when they are in memory (empty for a file).
  virtual std::span<const uint8_t> Memory() const { return {}; }
};

// Bytes the caller keeps alive.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes)
      : bytes_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) const override;
  std::span<const uint8_t> Memory() const override { return bytes_; }

 private:
  std::span<const uint8_t> bytes_;
};

// A regular file read with pread.
class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  // Ok, NotFound, AccessDenied, IsDirectory, NotRegular (a pipe, a device),
  // TooLarge (more than `maxBytes`) or Error.
  ReadStatus Open(std::u16string_view path, uint64_t maxBytes);
  // The same for a path in the system's own bytes, which need not be UTF-8.
  ReadStatus OpenNative(const std::string& path, uint64_t maxBytes);
  // The same for a descriptor this process was handed (it is duplicated; the
  // caller keeps its own).
  ReadStatus Adopt(int fd, uint64_t maxBytes);
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) const override;
 private:
  ReadStatus Take(int fd, uint64_t maxBytes);
  int fd_ = -1;
  uint64_t size_ = 0;
};
