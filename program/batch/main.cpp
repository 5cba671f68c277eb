// quillmere-batch: the conversion job from the command line, without Qt.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/native_files.h"
#include "platform/core/path_order.h"
#include "platform/core/text.h"
#include "platform/core/version.h"
#include "program/batch/options.h"
#include "program/batch/report.h"
#include "program/engine/collect.h"
#include "program/engine/job.h"
#include "program/engine/manifest.h"
#include "program/engine/paths.h"

namespace {

constexpr int kExitAllConverted = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitInterrupted = 130;
// Longest entry of a --files-from list.
constexpr size_t kMaxListEntryBytes = 64 * 1024;
// How often the progress line and the signal watch wake up.
constexpr std::chrono::milliseconds kWatchStep{200};
// Sent by the job's thread to the watch loop when the job has ended.
constexpr int kJobDoneSignal = SIGUSR1;
// After a stop, converters get this long to end on SIGTERM before SIGKILL.
constexpr std::chrono::seconds kStopGrace{5};

using Clock = std::chrono::steady_clock;

void Complain(const std::string& message) { std::fprintf(stderr, "quillmere-batch: %s\n", message.c_str()); }

int CpuCount() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

// A source (native bytes) and, for --tree, how much of its path to drop (its root).
struct Source {
  std::string path;
  size_t rootLength = 0;
  bool mirror = false;
};

// A relative path without "..": mirrored as it stands (less a leading "./").
Source NamedSource(const std::string& native) {
  Source s{native, 0, false};
  if (native.empty() || native[0] == '/') return s;
  size_t start = 0;
  while (native.compare(start, 2, "./") == 0) start += 2;
  for (size_t p = start; p < native.size();) {
    size_t slash = native.find('/', p);
    if (slash == std::string::npos) slash = native.size();
    if (native.compare(p, slash - p, "..") == 0 && slash - p == 2) return s;
    p = slash + 1;
  }
  s.rootLength = start;
  s.mirror = true;
  return s;
}

struct Collected {
  std::vector<Source> sources;
  WalkStop stop = WalkStop::None;
};

bool AddSource(const std::string& native, const BatchOptions& o, Collected& c) {
  if (c.sources.size() >= kMaxSources) {
    c.stop = WalkStop::Count;
    return false;
  }
  struct stat st;
  if (::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SourceList found;
    const std::string root = AbsoluteDirectory(native);
    const WalkStop stop = AppendSources(root, o.types, o.recursive, found);
    if (stop != WalkStop::None && c.stop != WalkStop::Count) c.stop = stop;
    for (auto& path : found) {
      if (c.sources.size() >= kMaxSources) {
        c.stop = WalkStop::Count;
        return false;
      }
      c.sources.push_back(Source{std::move(path), root.size(), true});
    }
    return true;
  }
  // A document named directly is converted whatever its type; a missing one fails.
  c.sources.push_back(NamedSource(native));
  return true;
}

// Reads the --files-from list; false with a message on an error.
bool ReadList(const BatchOptions& o, Collected& c) {
  FILE* in = o.filesFrom == "-" ? stdin : std::fopen(o.filesFrom.c_str(), "re");
  if (!in) {
    Complain("cannot read " + o.filesFrom + ": " + std::strerror(errno));
    return false;
  }
  const char separator = o.nulSeparated ? '\0' : '\n';
  std::string entry;
  bool ok = true;
  auto flush = [&] {
    if (!o.nulSeparated && !entry.empty() && entry.back() == '\r') entry.pop_back();
    if (!entry.empty()) AddSource(entry, o, c);
    entry.clear();
  };
  char buffer[64 * 1024];
  size_t n;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      if (buffer[i] == separator) {
        flush();
      } else if (entry.size() >= kMaxListEntryBytes) {
        Complain("an entry of " + o.filesFrom + " is longer than " + std::to_string(kMaxListEntryBytes) + " bytes");
        ok = false;
        break;
      } else {
        entry += buffer[i];
      }
    }
  }
  if (ok) flush();
  if (in != stdin) std::fclose(in);
  return ok;
}

// Makes DIR and its parents; false with a message when it is not a writable directory.
bool PrepareTarget(const std::string& dir) {
  std::string path;
  for (size_t p = 0; p <= dir.size(); ++p) {
    if (p < dir.size() && (dir[p] != '/' || p == 0)) continue;
    path = dir.substr(0, p);
    if (!path.empty()) ::mkdir(path.c_str(), 0777);
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Complain("target directory " + dir + " is not a directory");
    return false;
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    Complain("target directory " + dir + " is not writable");
    return false;
  }
  return true;
}

std::string Clock2(double seconds) {
  const long long s = (long long)(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

// One line on standard error: control characters of a name shown as '?',
// so that each line stays one line.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

// Standard error is shared by the progress line and the failure lines.
class ErrorStream {
 public:
  explicit ErrorStream(bool terminal) : terminal_(terminal) {}
  void Line(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (terminal_ && progressShown_) std::fputs("\r\033[K", stderr);
    progressShown_ = false;
    std::fprintf(stderr, "quillmere-batch: %s\n", text.c_str());
    std::fflush(stderr);
  }
  // On a terminal the line is redrawn in place; otherwise it is a line of its own.
  void Progress(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (terminal_) {
      std::fprintf(stderr, "\r\033[K%s", text.c_str());
      progressShown_ = true;
    } else {
      std::fprintf(stderr, "quillmere-batch: %s\n", text.c_str());
    }
    std::fflush(stderr);
  }
  void ClearProgress() {
    std::lock_guard lock(mutex_);
    if (terminal_ && progressShown_) std::fputs("\r\033[K", stderr);
    progressShown_ = false;
  }

 private:
  bool terminal_;
  bool progressShown_ = false;
  std::mutex mutex_;
};

class BatchObserver : public JobObserver {
 public:
  BatchObserver(Report& report, ManifestWriter& manifest, ErrorStream* errors, size_t items)
      : report_(report), manifest_(manifest), errors_(errors), stamps_(items) {}
  void OnDocumentStarted(size_t index, const JobItem& item) override { stamps_[index] = StampOfSource(item.source); }
  void OnDocumentFinished(size_t index, const JobItem& item, const DocumentResult& result) override {
    if (!report_.Document(item, result)) reportFailed_ = true;
    if (manifest_.IsOpen() && !manifest_.Finished(item.source, result.outcome, stamps_[index])) manifestFailed_ = true;
    if (errors_ && (result.outcome.status == Status::Failed || result.outcome.status == Status::Partial))
      errors_->Line(OneLine(item.source + ": " + Utf16ToUtf8(result.Text())));
    std::lock_guard lock(mutex_);
    tally_.Add(result.outcome.status);
  }
  // A document an earlier run settled, reported without converting it.
  void Settled(const JobItem& item, const DocumentResult& result) {
    if (!report_.Document(item, result)) reportFailed_ = true;
    std::lock_guard lock(mutex_);
    tally_.Add(result.outcome.status);
  }
  Tally Counts() {
    std::lock_guard lock(mutex_);
    return tally_;
  }
  bool ReportFailed() const { return reportFailed_; }
  bool ManifestFailed() const { return manifestFailed_; }

 private:
  Report& report_;
  ManifestWriter& manifest_;
  ErrorStream* errors_;
  std::vector<std::optional<SourceStamp>> stamps_;
  std::mutex mutex_;
  Tally tally_;
  std::atomic<bool> reportFailed_{false};
  std::atomic<bool> manifestFailed_{false};
};

std::string ProgressText(const Tally& t, size_t total, double elapsed) {
  const size_t done = t.Total();
  const double rate = elapsed > 0 ? double(done) / elapsed : 0;
  const std::string left = rate > 0 ? Clock2(double(total - done) / rate) : "-:--";
  char text[160];
  std::snprintf(text, sizeof text, "%zu/%zu done, %zu failed, %.1f/s, %s left", done, total, t.failed + t.partial,
                rate, left.c_str());
  return text;
}

// Why a SOURCE operand cannot be read, or nullopt when it can.
std::optional<std::string> UnreadableOperand(const std::string& native) {
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return std::string(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) {
    if (::access(native.c_str(), R_OK | X_OK) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
  }
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string(std::strerror(errno));
  ::close(fd);
  return std::nullopt;
}

// Whether an earlier run into this target settled the document: converted
// (its text is there and the document unchanged) or failed on it.
std::optional<Reason> SettledBefore(const Manifest& manifest, const JobItem& item, bool retryFailed) {
  const ManifestEntry* entry = manifest.Find(item.source);
  if (!entry || !entry->finished) return std::nullopt;
  const auto stamp = StampOfSource(item.source);
  const bool unchanged = stamp ? *stamp == entry->stamp : entry->stamp == SourceStamp{};
  if (!unchanged) return std::nullopt;
  if (entry->status == Status::Converted || entry->status == Status::Partial)
    return CanOpenFileNative(item.target) ? std::optional(Reason::ConvertedBefore) : std::nullopt;
  if (entry->status == Status::Failed && !retryFailed) return Reason::FailedBefore;
  return std::nullopt;
}

int Run(const BatchOptions& o) {
  // Signals are taken by the watch loop below; threads and children start after this.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // The job's end wakes the watch loop at once, rather than at its next step.
  sigset_t watched = stopSignals;
  sigaddset(&watched, kJobDoneSignal);
  ::pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // A SOURCE that is not there is a mistake in the command, not a document
  // that failed: say so and touch nothing, as cp and tar do.
  bool unreadable = false;
  for (const auto& s : o.sources) {
    if (const auto why = UnreadableOperand(s)) {
      Complain("cannot read '" + OneLine(s) + "': " + *why);
      unreadable = true;
    }
  }
  if (unreadable) return kExitBadArguments;

  if (!o.dryRun && !PrepareTarget(o.outputDir)) return kExitBadArguments;
  Report report;
  if (!o.dryRun && !o.report.empty() && !report.Open(o.report)) {
    Complain("cannot write the report " + o.report + ": " + std::strerror(errno));
    return kExitBadArguments;
  }

  const auto start = Clock::now();
  Collected collected;
  for (const auto& s : o.sources) AddSource(s, o, collected);
  if (!o.filesFrom.empty() && !ReadList(o, collected)) return kExitBadArguments;

  // Sorted by path, each once, so that names never depend on how the
  // sources were given or listed by the file system.
  std::sort(collected.sources.begin(), collected.sources.end(),
            [](const Source& a, const Source& b) { return PathLessAsUtf16(a.path, b.path); });
  collected.sources.erase(std::unique(collected.sources.begin(), collected.sources.end(),
                                      [](const Source& a, const Source& b) { return a.path == b.path; }),
                          collected.sources.end());
  SourceList paths;
  std::vector<size_t> roots;
  paths.reserve(collected.sources.size());
  for (auto& s : collected.sources) {
    roots.push_back(s.mirror ? s.rootLength : kFlatTarget);
    paths.push_back(std::move(s.path));
  }
  collected.sources = {};
  const std::string& targetDirectory = o.outputDir;
  const Manifest manifest = Manifest::Load(targetDirectory, o.format);
  std::vector<std::string> targets =
      NameTargets(paths, targetDirectory, o.tree ? &roots : nullptr, &manifest, o.format);

  JobRequest request;
  for (size_t i = 0; i < paths.size(); ++i)
    if (int(i % size_t(o.shardCount)) == o.shardIndex)
      request.items.push_back(JobItem{std::move(paths[i]), std::move(targets[i])});
  paths = {};
  targets = {};
  roots = {};

  // What an earlier run settled is reported as skipped and not converted.
  std::vector<std::pair<JobItem, Reason>> settled;
  if (o.resume) {
    std::vector<JobItem> remaining;
    for (auto& item : request.items) {
      if (const auto reason = SettledBefore(manifest, item, o.retryFailed))
        settled.emplace_back(std::move(item), *reason);
      else
        remaining.push_back(std::move(item));
    }
    request.items = std::move(remaining);
  }

  if (o.dryRun) {
    std::string listing;
    for (const auto& [item, reason] : settled)
      listing += item.source + " -> " + item.target + " (done)\n";
    for (const auto& item : request.items) listing += item.source + " -> " + item.target + "\n";
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return std::fflush(stdout) == 0 ? kExitAllConverted : kExitBadArguments;
  }

  // Names are recorded before any document is converted, so a run killed
  // at any point leaves them for the next.
  ManifestWriter manifestWriter;
  if (!manifestWriter.Open(targetDirectory, ManifestFileForPart(o.shardIndex, o.shardCount), o.format)) {
    Complain("cannot keep the manifest in " + o.outputDir + "/" + ManifestFolder(o.format) + ": " +
             std::strerror(errno));
    return kExitBadArguments;
  }
  for (const auto& item : request.items) {
    const ManifestEntry* known = manifest.Find(item.source);
    if (!known || JoinPath(targetDirectory, known->target) != item.target)
      manifestWriter.Assign(item.source, RelativeTarget(targetDirectory, item.target));
  }
  if (!manifestWriter.Flush()) {
    Complain("cannot write the manifest in " + o.outputDir + "/" + ManifestFolder(o.format));
    return kExitBadArguments;
  }

  const size_t planned = request.items.size() + settled.size();
  request.workers = o.workers > 0 ? o.workers : CpuCount();
  request.convert.timeLimit = o.timeout;
  request.convert.isolation = o.isolation;
  request.convert.memoryLimit = o.memoryLimit;
  request.convert.sandbox = o.sandbox;
  request.convert.format = o.format;
  request.convert.onNotice = [](const std::string& notice) { Complain(notice); };
  request.convert.startFailureOnStdout = false;
  request.createTargetDirectories = o.tree;

  const std::u16string stopped = WalkStopText(collected.stop);
  if (!stopped.empty()) Complain(Utf16ToUtf8(stopped) + "; the rest was left out");

  const bool terminal = ::isatty(STDERR_FILENO);
  ErrorStream errors(terminal);
  BatchObserver observer(report, manifestWriter, o.quiet ? nullptr : &errors, request.items.size());
  for (auto& [item, reason] : settled) {
    DocumentResult result;
    result.outcome = {Status::Skipped, reason};
    observer.Settled(item, result);
  }
  settled = {};

  Job job;
  std::mutex doneMutex;
  bool done = false;
  const pthread_t watcher = ::pthread_self();
  std::thread runner([&] {
    job.Run(request, observer);
    {
      std::lock_guard lock(doneMutex);
      done = true;
    }
    ::pthread_kill(watcher, kJobDoneSignal);
  });

  // A log gets a line now and then; a terminal a line redrawn in place.
  const Clock::duration progressEvery = terminal ? Clock::duration(kWatchStep) : Clock::duration(o.progressEvery);
  auto nextProgress = Clock::now() + progressEvery;
  bool interrupted = false;
  Clock::time_point stopTime;
  bool killed = false;
  for (;;) {
    {
      std::lock_guard lock(doneMutex);
      if (done) break;
    }
    const timespec step{0, long(std::chrono::nanoseconds(kWatchStep).count())};
    const int signal = ::sigtimedwait(&watched, nullptr, &step);
    if (signal > 0 && signal != kJobDoneSignal && !interrupted) {
      interrupted = true;
      stopTime = Clock::now();
      job.Stop(SIGTERM);
    }
    if (observer.ReportFailed() && !job.Stopped()) {
      Complain("cannot write the report " + o.report);
      job.Stop(SIGTERM);
      stopTime = Clock::now();
    }
    if (job.Stopped() && !killed && Clock::now() - stopTime > kStopGrace) {
      job.Stop(SIGKILL);
      killed = true;
    }
    if (!o.quiet && Clock::now() >= nextProgress) {
      errors.Progress(ProgressText(observer.Counts(), planned,
                                   std::chrono::duration<double>(Clock::now() - start).count()));
      nextProgress = Clock::now() + progressEvery;
    }
  }
  runner.join();

  const Tally tally = observer.Counts();
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const bool summaryWritten = report.Summary(planned, tally, ms, interrupted, stopped);
  errors.ClearProgress();
  if (!o.quiet) {
    // The counts are the report's: documents cut off by the stop are in neither.
    std::string line = Utf16ToUtf8(TallyText(tally));
    if (interrupted) line = "interrupted after " + std::to_string(tally.Total()) + " of " + std::to_string(planned) + ": " + line;
    std::fprintf(stderr, "%s in %s\n", line.c_str(), Clock2(double(ms) / 1000).c_str());
  }
  if (observer.ManifestFailed()) Complain("the manifest in " + o.outputDir + " could not be written in full");
  if (interrupted) return kExitInterrupted;
  if (observer.ReportFailed() || !summaryWritten) return kExitBadArguments;
  if (tally.partial > 0 || tally.failed > 0 || collected.stop != WalkStop::None) return kExitSomeFailed;
  return kExitAllConverted;
}

}  // namespace

int main(int argc, char** argv) {
  const ParseResult parsed = ParseBatchOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    Complain(parsed.error);
    std::fputs("Try 'quillmere-batch --help' for more.\n", stderr);
    return kExitBadArguments;
  }
  if (parsed.options->help) {
    std::fputs(BatchHelpText(), stdout);
    return 0;
  }
  if (parsed.options->version) {
    std::printf("quillmere-batch %s\n", kQuillmereVersion);
    return 0;
  }
  return Run(*parsed.options);
}
