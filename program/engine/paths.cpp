#include "program/engine/paths.h"

#include <mutex>

#include "platform/core/native_files.h"
#include "platform/core/text.h"

namespace {
// Bytes of the character that starts `path`: a whole UTF-8 sequence, or one
// byte that is not part of one.
size_t FirstCharacterBytes(std::string_view path) {
  if (path.empty()) return 0;
  const unsigned char lead = static_cast<unsigned char>(path[0]);
  const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4                                    ? 4
                                                                                          : 1;
  return length > 1 && length <= path.size() && IsValidUtf8(path.substr(0, length)) ? length : 1;
}
}  // namespace

std::string GetExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t start = dot == std::string_view::npos ? FirstCharacterBytes(path) : dot + 1;
  if (start > path.size()) return {};
  return std::string(path.substr(start));
}

std::string GetBaseName(std::string_view path) {
  // The last component, so a path without a separator keeps its first
  // character; its extension goes, unless the only dot starts the name
  // (".profile" is a name, not an extension).
  const size_t slash = path.rfind(kNativeSeparator);
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  path += directory;
  path += kNativeSeparator;
  path += name;
  return path;
}

std::string TargetNamer::Next(std::string_view targetDirectory, std::string_view baseName) {
  std::string candidate = JoinPath(targetDirectory, std::string(baseName) + "." + extension_);
  for (int n = 2; used_.count(candidate) != 0; ++n)
    candidate = JoinPath(targetDirectory, std::string(baseName) + " (" + std::to_string(n) + ")." + extension_);
  used_.insert(candidate);
  return candidate;
}

std::string_view DirectoryPart(std::string_view path) {
  const size_t slash = path.rfind(kNativeSeparator);
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string GetProgramDirectory() {
  static std::mutex mutex;
  static std::string cache;
  std::lock_guard lock(mutex);
  if (!cache.empty()) return cache;
  const std::string exe = ModuleFileNative();
  // The last separator at position 1 or later; position 0 is never taken,
  // so a program in the root directory gives an empty directory.
  for (size_t p = exe.size(); p-- > 1;) {
    if (exe[p] == kNativeSeparator) {
      cache = exe.substr(0, p);
      break;
    }
  }
  return cache;
}
