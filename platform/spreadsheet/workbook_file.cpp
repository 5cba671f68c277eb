// The workbook's compound file: built in memory (it is bounded by
// kMaxWorkbookFileBytes) and handed to the one writer, which replaces the
// target whole, flushed to the disk first; read whole into memory (bounded)
// before parsing.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/compound/compound_file.h"
#include "platform/core/files.h"
#include "platform/core/output_file.h"
#include "platform/core/unique_fd.h"
#include "platform/spreadsheet/spreadsheet.h"

namespace spreadsheet {
namespace {
// Excel's own Workbook streams are never shorter, which keeps them out of
// the compound file's mini stream.
constexpr size_t kMinWorkbookStreamBytes = 4096;

// True when another program holds the file locked. Files that do not exist
// or cannot be opened are not locked.
bool IsLockedByOther(const std::string& native) {
  UniqueFd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}
}  // namespace

SaveStatus Workbook::SaveToPath(std::u16string_view path) const {
  std::string stream = WorkbookStream();
  if (stream.size() > kMaxWorkbookFileBytes) return SaveStatus::TooLarge;
  if (IsLockedByOther(PathToNative(path))) return SaveStatus::Locked;
  if (stream.size() < kMinWorkbookStreamBytes) stream.resize(kMinWorkbookStreamBytes, '\0');
  const NamedStream workbook{"Workbook", stream};
  std::string file;
  if (WriteCompoundFile({&workbook, 1}, file) != WriteStatus::Ok) return SaveStatus::TooLarge;
  return WriteOutputFileNative(PathToNative(path), file, Durability::Synced) ? SaveStatus::Ok
                                                                                : SaveStatus::CannotWrite;
}

namespace {
// The "Workbook" stream of the compound file at `native`, read whole; the
// file's own bytes are let go before the records are parsed.
LoadResult ReadWorkbookStream(const std::string& native, std::string& stream) {
  UniqueFd fd(::open(native.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return {LoadStatus::CannotOpen, 0};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {LoadStatus::CannotOpen, 0};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return {errno == EWOULDBLOCK ? LoadStatus::Locked : LoadStatus::CannotOpen, 0};
  }
  if (uint64_t(st.st_size) > kMaxWorkbookFileBytes) return {LoadStatus::TooLarge, 0};

  std::string bytes(size_t(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  bytes.resize(got);

  const CompoundFile file(bytes);
  if (file.Status() != CompoundFile::OpenStatus::Ok) return {LoadStatus::NotCompoundFile, 0};
  StreamData data;
  const StreamResult found = file.ReadStream("Workbook", data);
  switch (found.status) {
    case StreamStatus::Ok: break;
    case StreamStatus::TooLarge: return {LoadStatus::TooLarge, 0};
    case StreamStatus::NotFound:
    case StreamStatus::NotAStream:
      // Excel 5 and 95 kept their (BIFF5) records in a stream named "Book".
      return {file.HasStream("Book") ? LoadStatus::NotBiff8 : LoadStatus::NoWorkbookStream, 0};
  }
  if (data.damaged) return {LoadStatus::Damaged, 0};
  stream.assign(data.bytes.begin(), data.bytes.end());
  return {LoadStatus::Ok, 0};
}
}  // namespace

LoadResult Workbook::LoadFromPath(std::u16string_view path) {
  try {
    std::string stream;
    const LoadResult result = ReadWorkbookStream(PathToNative(path), stream);
    if (!result) return result;
    return ParseWorkbookStream(stream);
  } catch (const std::bad_alloc&) {
    return {LoadStatus::OutOfMemory, 0};
  }
}

}  // namespace spreadsheet
