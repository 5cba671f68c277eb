// Temporary trees and a directory of stand-in converters for the engine and
// batch tests.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/text.h"

namespace fs = std::filesystem;

class TempTree {
 public:
  TempTree() {
    std::string pattern = (fs::temp_directory_path() / "qm-engine-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempTree() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path Make(const std::string& relative, const std::string& content = "x") const {
    const fs::path p = path_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  fs::path path_;
};

inline std::u16string U16(const fs::path& p) { return Utf8ToUtf16(p.string()); }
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
