/*
 * Opens filter modules by full path and looks up their functions, caching the handle for each file
 * name for the life of the process. A directory set by SetFilterModuleDirectory is tried first,
 * then the directory of the object holding this code. One mutex guards the directory, the cache
 * and every dlopen.
 */
#include "filters/core/module_loader.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/core/files.h"

namespace {
struct Modules {
  std::mutex mutex;
  std::string directory;
  std::map<std::string, void*> opened;
};
Modules& TheModules() {
  static Modules modules;
  return modules;
}

// "/opt/x/libf.so" gives "/opt/x"; a name without a slash gives the current directory.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The directory of the shared object holding this code; of the program
// when it is linked into one.
std::string OwnDirectory() {
  Dl_info info{};
  // dladdr on a function of this file names the object it was loaded from; only a path with a
  // slash and ".so" counts as a shared object.
  if (dladdr(reinterpret_cast<void*>(&OpenFilterModule), &info) && info.dli_fname) {
    const std::string object = info.dli_fname;
    if (object.find(".so") != std::string::npos && object.find('/') != std::string::npos) return DirectoryOf(object);
  }
  return DirectoryOf(PathToNative(GetModuleFileNameW()));
}
}  // namespace

void SetFilterModuleDirectory(const std::string& directory) {
  Modules& m = TheModules();
  std::lock_guard lock(m.mutex);
  m.directory = directory;
}

void* OpenFilterModule(const char* fileName) {
  Modules& m = TheModules();
  std::lock_guard lock(m.mutex);
  if (const auto it = m.opened.find(fileName); it != m.opened.end()) return it->second;
  void* handle = nullptr;
  // Only by full path: a module is never looked for on the library path.
  for (const std::string& dir : {m.directory, OwnDirectory()}) {
    if (dir.empty()) continue;
    handle = ::dlopen((dir + "/" + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
  }
  // A failed open is cached too, as nullptr, so later calls for that name return at once without
  // trying again, even after the directory changes.
  m.opened[fileName] = handle;
  return handle;
}

void* FilterModuleFunction(const char* fileName, const char* abiSymbol, int abi, const char* symbol) {
  void* module = OpenFilterModule(fileName);
  if (!module) return nullptr;
  const auto answer = reinterpret_cast<int (*)()>(::dlsym(module, abiSymbol));
  // A module whose ABI function is missing or answers another number yields nullptr, though it
  // stays open.
  if (!answer || answer() != abi) return nullptr;
  return ::dlsym(module, symbol);
}
