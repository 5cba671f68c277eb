/*
 * Implements both byte sources: memory copies out of a caller-owned span, and a file source keeps
 * one descriptor and reads it with pread. Opening by UTF-16 path, by native path or by adopting a
 * descriptor all end in Take, which closes any earlier descriptor and keeps the new one only for a
 * regular file within the size limit.
 */
#include "platform/core/byte_source.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

size_t MemorySource::ReadAt(uint64_t offset, uint8_t* out, size_t count) const {
  if (offset >= bytes_.size()) return 0;
  // Clamps to what is left: with 10 bytes, offset 8 and count 5, only 2 are copied.
  const size_t n = size_t(std::min<uint64_t>(count, bytes_.size() - offset));
  std::memcpy(out, bytes_.data() + offset, n);
  return n;
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

ReadStatus FileSource::Open(std::u16string_view path, uint64_t maxBytes) {
  return OpenNative(PathToNative(path), maxBytes);
}

ReadStatus FileSource::OpenNative(const std::string& native, uint64_t maxBytes) {
  // Non-blocking, so a FIFO named like a document is not waited on.
  const int fd = OpenForReading(native, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::NotFound
           : (errno == EACCES || errno == EPERM) ? ReadStatus::AccessDenied
                                                 : ReadStatus::Error;
  }
  return Take(fd, maxBytes);
}

ReadStatus FileSource::Adopt(int fd, uint64_t maxBytes) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return ReadStatus::Error;
  return Take(own, maxBytes);
}

ReadStatus FileSource::Take(int fd, uint64_t maxBytes) {
  // Take owns `fd` and closes it on every failure; a failed open leaves the source empty, with
  // size 0 and reads returning 0.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return ReadStatus::Error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? ReadStatus::IsDirectory : ReadStatus::NotRegular;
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
  if (fd_ < 0 || offset >= size_) return 0;
  // The size stays as it was at open, so bytes a file gains afterwards are not read.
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
