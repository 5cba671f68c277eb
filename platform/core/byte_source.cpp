#include "platform/core/byte_source.h"

#include "platform/core/memory_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

size_t MemorySource::ReadAt(uint64_t offset, uint8_t* out, size_t count) const {
  if (offset >= bytes_.size()) return 0;
  const size_t n = size_t(std::min<uint64_t>(count, bytes_.size() - offset));
  std::memcpy(out, bytes_.data() + offset, n);
  return n;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

ReadStatus FileSource::TakeWhole(std::u16string_view path, uint64_t maxBytes) {
  ReadResult read = ReadWholeFile(path, maxBytes);
  if (read.status != ReadStatus::Ok) return read.status;
  whole_ = std::move(read.bytes);
  size_ = whole_.size();
  inMemory_ = true;
  return ReadStatus::Ok;
}

ReadStatus FileSource::Open(std::u16string_view path, uint64_t maxBytes) {
  // A nested document registered in memory is read from there, as every
  // other file reader does.
  if (FindMemoryFile(path)) return TakeWhole(path, maxBytes);
  const std::string native = PathToNative(path);
  const int fd = OpenForReading(native, O_RDONLY);  // a passed descriptor is duplicated, never reopened
  if (fd < 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::NotFound
           : (errno == EACCES || errno == EPERM) ? ReadStatus::AccessDenied
                                                 : ReadStatus::Error;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return ReadStatus::Error;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return ReadStatus::IsDirectory;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return TakeWhole(path, maxBytes);
  }
  if (uint64_t(st.st_size) > maxBytes) {
    ::close(fd);
    return ReadStatus::TooLarge;
  }
  fd_ = fd;
  size_ = uint64_t(st.st_size);
  return ReadStatus::Ok;
}

size_t FileSource::ReadAt(uint64_t offset, uint8_t* out, size_t count) const {
  if (inMemory_) return MemorySource(whole_).ReadAt(offset, out, count);
  if (fd_ < 0 || offset >= size_) return 0;
  count = size_t(std::min<uint64_t>(count, size_ - offset));
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, out + done, count - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

std::span<const uint8_t> FileSource::Memory() const {
  if (!inMemory_) return {};
  return {reinterpret_cast<const uint8_t*>(whole_.data()), whole_.size()};
}
