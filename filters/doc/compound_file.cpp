#include "filters/doc/compound_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {
constexpr char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// Streams are copied in blocks so that a broken sector chain still yields the
// bytes before the break.
constexpr size_t kReadBlockBytes = 16 * 1024;

void IgnoreLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// libgsf reports damaged files through GLib's log, which would print to the
// host's standard error; our callers get codes instead. Some of its messages
// carry no log domain, so the default domain is silenced too: nothing else in
// our programs logs through GLib.
void SilenceLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    for (const char* domain : {"libgsf", "libgsf:msole", static_cast<const char*>(nullptr)})
      g_log_set_handler(domain, levels, IgnoreLog, nullptr);
  });
}
}  // namespace

bool HasCompoundSignature(std::string_view bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

struct CompoundFile::Impl {
  GsfInfile* infile = nullptr;
};

CompoundFile::CompoundFile(std::string_view bytes) : impl_(std::make_unique<Impl>()), fileBytes_(bytes.size()) {
  if (!HasCompoundSignature(bytes)) return;
  SilenceLibraryLog();
  GsfInput* input =
      gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()), gsf_off_t(bytes.size()), FALSE);
  if (!input) {
    status_ = OpenStatus::Damaged;
    return;
  }
  GError* error = nullptr;
  impl_->infile = gsf_infile_msole_new(input, &error);
  g_object_unref(input);
  if (error) g_error_free(error);
  status_ = impl_->infile ? OpenStatus::Ok : OpenStatus::Damaged;
}

CompoundFile::~CompoundFile() {
  if (impl_->infile) g_object_unref(impl_->infile);
}

bool CompoundFile::HasStream(const char* name) const {
  if (!impl_->infile) return false;
  GsfInput* child = gsf_infile_child_by_name(impl_->infile, name);
  if (!child) return false;
  g_object_unref(child);
  return true;
}

bool CompoundFile::ReadStream(const char* name, StreamData& out) const {
  out = {};
  if (!impl_->infile) return false;
  GsfInput* child = gsf_infile_child_by_name(impl_->infile, name);
  if (!child) return false;
  const gsf_off_t size = gsf_input_size(child);
  if (size < 0 || uint64_t(size) > kMaxStreamBytes) {
    g_object_unref(child);
    return false;
  }
  // A directory entry may claim any size: memory grows only with what is
  // actually read, and no stream holds more than the whole file.
  const size_t claimed = size_t(size);
  const size_t readable = std::min(claimed, fileBytes_);
  out.bytes.reserve(readable);
  guint8 block[kReadBlockBytes];
  while (out.bytes.size() < readable) {
    const size_t n = std::min(kReadBlockBytes, readable - out.bytes.size());
    if (!gsf_input_read(child, n, block)) break;
    out.bytes.insert(out.bytes.end(), block, block + n);
  }
  out.damaged = out.bytes.size() < claimed;
  g_object_unref(child);
  return true;
}
