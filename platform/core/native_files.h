// Files and directories by native path: the bytes the file system gave,
// which need not be UTF-8, for the engine that carries paths so. The UTF-16
// forms of files.h come down to these.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/core/files.h"

// True when the file can be opened for reading (as CanOpenFile).
bool CanOpenFileNative(const std::string& path);
// True when anything (file, directory, link target) exists at the path.
bool PathExistsNative(const std::string& path);

struct NativeDirEntry {
  std::string name;
  bool isDirectory = false;  // as DirEntry's
};
// As ListDirectory, with the names as the system gave them.
std::optional<std::vector<NativeDirEntry>> ListDirectoryNative(std::string dir);
std::optional<FileIdentity> IdentityOfNative(const std::string& path);

// The full path of the running executable (from /proc/self/exe).
std::string ModuleFileNative();
