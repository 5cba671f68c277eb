// Temporary directories, files and stand-in converters for the workbench tests.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/text.h"
#include "program/workbench/job.h"
#include "program/workbench/state/job_state.h"
#include "program/workbook/workbook.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

inline std::u16string U16(const fs::path& p) { return Utf8ToUtf16(p.string()); }
inline std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }
inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A directory holding the stand-in as `xto` and `tco`, with its log; the
// converter runner is pointed at it for as long as this lives.
class FakeConverters {
 public:
  explicit FakeConverters(std::chrono::milliseconds timeLimit = kConverterTimeLimit) {
    fs::create_symlink(QM_FAKE_CONVERTER, dir_.path() / "xto");
    fs::create_symlink(QM_FAKE_CONVERTER, dir_.path() / "tco");
    log_ = dir_.path() / "argv.log";
    ::setenv("QM_FAKE_CONVERTER_LOG", log_.c_str(), 1);
    SetConvertSettings({dir_.Native(), timeLimit, Isolation::Process});
  }
  ~FakeConverters() {
    SetConvertSettings({});
    ::unsetenv("QM_FAKE_CONVERTER_LOG");
  }
  const fs::path& path() const { return dir_.path(); }
  // One entry per run, each the argument vector.
  std::vector<std::vector<std::string>> Runs() const {
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(log_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> args;
      std::string arg;
      std::istringstream fields(line);
      while (std::getline(fields, arg, '\x1f')) args.push_back(arg);
      runs.push_back(args);
    }
    return runs;
  }

 private:
  TempDir dir_;
  fs::path log_;
};

// The job state as at program start.
// A first start: settings in a file of this process's own, not yet written.
inline void UseFreshSettingsFile() {
  const std::string path = "/tmp/qm-settings-" + std::to_string(::getpid()) + ".dat";
  std::error_code ec;
  fs::remove(path, ec);
  SetSettingsPathOverride(PathFromNative(path));
}

inline void ResetJobState() {
  JobState& s = TheJobState();
  std::lock_guard lock(s.mutex);
  s.typeFilter = TypeFilter();
  s.isSubDir = true;
  s.isSingleFile = false;
  s.srcFile.clear();
  s.srcDir = DefaultDirectory();
  s.destDir = DefaultTargetDirectory();
}
