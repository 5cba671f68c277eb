#include "program/engine/convert.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "loader/load_doc_text.h"
#include "platform/core/native_files.h"
#include "platform/core/output_file.h"
#include "platform/core/process.h"
#include "platform/core/text.h"
#include "program/engine/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a target was before a converter ran, to tell its own fresh file from
// an old one left in place.
struct FileStamp {
  bool regular = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  off_t size = 0;
};

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{S_ISREG(st.st_mode), st.st_dev, st.st_ino, st.st_mtim, st.st_size};
}

bool Changed(const FileStamp& before, const FileStamp& after) {
  return before.device != after.device || before.inode != after.inode ||
         before.modified.tv_sec != after.modified.tv_sec || before.modified.tv_nsec != after.modified.tv_nsec ||
         before.size != after.size;
}

void ConvertWithLibrary(const std::string& source, const std::string& target, DocumentResult& result) {
  const LoadedText loaded = LoadDocText(source);
  result.libraryCode = loaded.code;
  result.outcome = OutcomeOfLibraryCode(result.libraryCode, !loaded.text.empty());
  // Nothing readable writes nothing: an existing target stays as it was.
  if (!result.Produced()) return;
  if (!WriteTextFile(loaded.text, target)) {
    result.outcome = {Status::Failed, Reason::TargetNotWritable};
    return;
  }
  if (auto stamp = StampOf(target); stamp && stamp->regular) result.bytesWritten = uint64_t(stamp->size);
}

void ConvertWithProgram(DocType type, const std::string& source, const std::string& target,
                        const ConvertSettings& settings, const std::function<void(pid_t)>& onRunning,
                        const std::atomic<bool>* stopped, DocumentResult& result) {
  const std::vector<std::string> argv = ConverterArguments(settings, type, source, target);
  const std::optional<FileStamp> before = StampOf(target);
  ProcessOptions options;
  options.timeLimit = settings.timeLimit;
  options.onStarted = [&onRunning, stopped](pid_t pid) {
    if (onRunning) onRunning(pid);
    // A stop that came between the job's last look and the start.
    if (stopped && stopped->load()) ::kill(-pid, SIGTERM);
  };
  const ProcessResult process = RunHiddenProcessArgv(argv, options);
  if (process.started && onRunning) onRunning(0);
  if (!process.started && settings.startFailureOnStdout) {
    std::printf("CreateProcess failed (%d).\n", process.startError);
    std::fflush(stdout);
  }
  ConverterEnd end;
  end.started = process.started;
  end.timedOut = process.timedOut;
  end.signal = process.timedOut ? 0 : process.signal;
  end.exitCode = process.exited ? process.exitStatus : -1;
  std::optional<FileStamp> after = StampOf(target);
  // A converter that Stop cut off may already have put its text in place: its
  // end, and so its outcome, is lost, and the report will not list it. A text
  // that was not there before goes, so the folder agrees with the report and a
  // resume converts the document again.
  if (stopped && stopped->load() && process.signal != 0 && !before && after && after->regular) {
    std::error_code error;
    if (std::filesystem::remove(target, error)) after.reset();
  }
  // A FIFO or device target is written in place; its stamp tells nothing.
  end.targetWritten = after && (!after->regular || !before || Changed(*before, *after));
  result.exitCode = end.exitCode;
  result.signal = process.signal;
  result.outcome = OutcomeOfConverterEnd(end);
  if (result.Produced() && after && after->regular) result.bytesWritten = uint64_t(after->size);
}

}  // namespace

std::u16string DocumentResult::Text() const {
  std::u16string text = OutcomeText(outcome, timeLimit, converter, signal);
  // The system's own words for the cause ("Permission denied").
  if (systemError != 0) text += u" (" + Utf8ToUtf16(std::strerror(systemError)) + u")";
  return text;
}

std::optional<Outcome> SourceOpenFailure(const std::string& source, int& systemError) {
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    struct stat st;
    const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (!directory) return std::nullopt;
    systemError = EISDIR;
    return Outcome{Status::Failed, Reason::SourceUnreadable};
  }
  systemError = errno;
  if (systemError == ENOENT) {
    systemError = 0;  // "Source missing: no such file" says it already
    return Outcome{Status::Failed, Reason::SourceMissing};
  }
  return Outcome{Status::Failed, Reason::SourceUnreadable};
}

bool WriteTextFile(std::u16string_view text, const std::string& target) {
  return WriteOutputFileNative(target, WithCrLf(Utf16ToUtf8(text.substr(0, text.find(u'\0')))));
}

std::vector<std::string> ConverterArguments(const ConvertSettings& settings, DocType type, std::string_view source,
                                            std::string_view target) {
  const std::string directory =
      settings.converterDirectory.empty() ? GetProgramDirectory() : settings.converterDirectory;
  const DocTypeRow& row = RowOf(type);
  std::vector<std::string> arguments{JoinPath(directory, ConverterFileName(row.converter))};
  if (row.converter == ConverterId::Xto) {
    arguments.emplace_back("-enc");
    arguments.emplace_back("UTF-8");
  } else {
    arguments.emplace_back(row.modeWord.begin(), row.modeWord.end());  // ASCII
  }
  arguments.emplace_back(source);
  arguments.emplace_back(target);
  return arguments;
}

DocumentResult ConvertOne(const std::string& source, const std::string& target, const ConvertSettings& settings,
                          const std::function<void(pid_t)>& onRunning, const std::atomic<bool>* stopped) {
  const auto start = Clock::now();
  DocumentResult result;
  result.timeLimit = settings.timeLimit;
  const std::optional<DocType> type = DocTypeOfPath(source);
  int error = 0;
  const std::optional<Outcome> failure = SourceOpenFailure(source, error);
  if (failure && failure->reason == Reason::SourceMissing) {
    result.outcome = *failure;
  } else if (!type) {
    result.outcome = {Status::Failed, Reason::UnsupportedType};
  } else if (failure) {
    result.outcome = *failure;
    result.systemError = error;
  } else {
    result.hasConverter = true;
    result.converter = RowOf(*type).converter;
    if (result.converter == ConverterId::Loader)
      ConvertWithLibrary(source, target, result);
    else
      ConvertWithProgram(*type, source, target, settings, onRunning, stopped, result);
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return result;
}
