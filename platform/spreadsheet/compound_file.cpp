// The workbook's compound file, through libgsf: built in memory and written
// through the one writer; read whole into memory (bounded) before parsing.
#include <fcntl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>

#include "platform/core/files.h"
#include "platform/core/output_file.h"
#include "platform/spreadsheet/spreadsheet.h"

namespace spreadsheet {
namespace {
// Excel's own Workbook streams are never shorter, which keeps them out of
// the compound file's mini stream.
constexpr size_t kMinWorkbookStreamBytes = 4096;

// libgsf reports a damaged compound file on standard error as well as in its
// results; we report through our status alone.
void DropGsfMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void DropGsfChildMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
  // libgsf logs a child it cannot open without a log domain of its own.
  if (message && g_str_has_prefix(message, "Unable to get child")) return;
  g_log_default_handler(domain, level, message, data);
}

void InitGsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                       G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
    for (const char* domain : {"libgsf", "libgsf:msole"}) g_log_set_handler(domain, levels, DropGsfMessage, nullptr);
    g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_WARNING), DropGsfChildMessage, nullptr);
  });
}

template <typename T>
struct GObjectRef {
  T* p = nullptr;
  explicit GObjectRef(T* object) : p(object) {}
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// True when another program holds the file locked. Files that do not exist
// or cannot be opened are not locked.
bool IsLockedByOther(const std::string& native) {
  FileDescriptor fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return false;
  return errno == EWOULDBLOCK;
}

bool WriteWorkbookStream(GsfOutput* sink, const std::string& stream) {
  GObjectRef<GsfOutfile> ole(gsf_outfile_msole_new(sink));
  if (!ole.p) return false;
  GObjectRef<GsfOutput> child(gsf_outfile_new_child(ole.p, "Workbook", FALSE));
  if (!child.p) return false;
  bool ok = gsf_output_write(child.p, stream.size(), reinterpret_cast<const guint8*>(stream.data()));
  if (stream.size() < kMinWorkbookStreamBytes) {
    const std::string padding(kMinWorkbookStreamBytes - stream.size(), '\0');
    ok = ok && gsf_output_write(child.p, padding.size(), reinterpret_cast<const guint8*>(padding.data()));
  }
  ok = gsf_output_close(child.p) && ok;
  return gsf_output_close(GSF_OUTPUT(ole.p)) && ok;
}

// The compound file is built in memory (it is bounded by
// kMaxWorkbookFileBytes) and handed to the one writer, which replaces the
// target whole, flushed to the disk first.
bool WriteCompoundFile(const std::string& native, const std::string& stream) {
  GObjectRef<GsfOutput> sink(gsf_output_memory_new());
  if (!sink.p || !WriteWorkbookStream(sink.p, stream)) return false;
  const gsf_off_t size = gsf_output_size(sink.p);
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.p));
  if (size < 0 || (size > 0 && !bytes)) return false;
  return WriteOutputFileNative(native, std::string_view(reinterpret_cast<const char*>(bytes), size_t(size)),
                               Durability::Synced);
}
}  // namespace

SaveStatus Workbook::SaveToPath(std::u16string_view path) const {
  const std::string stream = WorkbookStream();
  if (stream.size() > kMaxWorkbookFileBytes) return SaveStatus::TooLarge;
  const std::string native = PathToNative(path);
  if (IsLockedByOther(native)) return SaveStatus::Locked;
  InitGsf();
  return WriteCompoundFile(native, stream) ? SaveStatus::Ok : SaveStatus::CannotWrite;
}

namespace {
// The "Workbook" stream of the compound file at `native`, read whole; the
// file's own bytes are let go before the records are parsed.
LoadResult ReadWorkbookStream(const std::string& native, std::string& stream) {
  FileDescriptor fd(::open(native.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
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

  InitGsf();
  GObjectRef<GsfInput> input(
      gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()), gsf_off_t(bytes.size()), FALSE));
  if (!input.p) return {LoadStatus::NotCompoundFile, 0};
  GError* error = nullptr;
  GObjectRef<GsfInfile> ole(gsf_infile_msole_new(input.p, &error));
  if (error) g_error_free(error);
  if (!ole.p) return {LoadStatus::NotCompoundFile, 0};
  GObjectRef<GsfInput> child(gsf_infile_child_by_name(ole.p, "Workbook"));
  if (!child.p) {
    // Excel 5 and 95 kept their (BIFF5) records in a stream named "Book".
    GObjectRef<GsfInput> older(gsf_infile_child_by_name(ole.p, "Book"));
    return {older.p ? LoadStatus::NotBiff8 : LoadStatus::NoWorkbookStream, 0};
  }
  const gsf_off_t size = gsf_input_size(child.p);
  if (size < 0 || uint64_t(size) > kMaxWorkbookFileBytes) return {LoadStatus::TooLarge, 0};
  stream.assign(size_t(size), '\0');
  if (size > 0 && !gsf_input_read(child.p, size_t(size), reinterpret_cast<guint8*>(stream.data()))) {
    return {LoadStatus::Damaged, 0};
  }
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
