// Temporary trees and a directory of stand-in converters for the engine and
// batch tests.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/text.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

// The native form the engine takes.
inline std::string Native(const fs::path& p) { return p.string(); }
inline std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stand-in as `xto` and `tco` in a directory of their own.
inline void MakeFakeConverters(const fs::path& dir) {
  fs::create_directories(dir);
  fs::create_symlink(QM_FAKE_CONVERTER, dir / "xto");
  fs::create_symlink(QM_FAKE_CONVERTER, dir / "tco");
}
