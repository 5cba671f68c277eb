// A temporary folder for one test: made empty under the system's temporary
// directory, removed with everything in it when the test is done. Owner
// permissions are given back first, so a test may take them away.
#pragma once
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/core/files.h"

class TempDir {
 public:
  // `tag` goes into the folder's name (qm-TAG-XXXXXX), to tell whose it is.
  explicit TempDir(std::string_view tag = "test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("qm-" + std::string(tag) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder like " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    GiveBackPermissions(path_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` inside the folder (the folder itself for none), as native bytes...
  std::string Native(std::string_view name = {}) const {
    return name.empty() ? path_.string() : (path_ / name).string();
  }
  std::string operator/(std::string_view name) const { return Native(name); }
  // ...and as the UTF-16 path the file functions take.
  std::u16string Path(std::string_view name = {}) const { return PathFromNative(Native(name)); }

  // A file at `relative` holding `content`, with the folders above it.
  std::filesystem::path Make(std::string_view relative, std::string_view content = "x") const {
    const std::filesystem::path p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(content.data(), std::streamsize(content.size()));
    return p;
  }
  std::filesystem::path MakeDir(std::string_view relative) const {
    const std::filesystem::path p = path_ / relative;
    std::filesystem::create_directories(p);
    return p;
  }
  // The sorted names directly inside, to see that nothing was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static void GiveBackPermissions(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) GiveBackPermissions(it->path());
    }
  }

  std::filesystem::path path_;
};
