/*
 * Runs each document's conversion in a separate worker program reached over a socket pair. Start
 * spawns the worker with a reset signal setup, requires a hello of the same protocol version, and
 * may cap its address space. Convert opens the source in the engine and passes the descriptor with
 * a request. It then streams text messages into the output file under the engine's size bound
 * until a result or a failure arrives, and turns that ending into an outcome. A worker serves
 * documents until a per-worker count; after a cut, time-out, crash or garbled reply it is killed,
 * and the next Convert starts a fresh one.
 */
#include "program/engine/worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/core/output_file.h"
#include "platform/ipc/worker_protocol.h"
#include "program/engine/paths.h"

// Handed to posix_spawn, so the worker inherits the engine's environment.
extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

// A worker told to go gets this long to end by itself before it is killed.
constexpr std::chrono::milliseconds kRetireGrace{1000};
// The polling interval while Reap waits, up to kRetireGrace, for a worker to exit by itself.
constexpr std::chrono::milliseconds kReapStep{5};

// Xto and Tco have their own conversion kinds; the loader, and any value outside the enumeration,
// goes through the library.
ConversionKind KindOf(ConverterId converter) {
  switch (converter) {
    case ConverterId::Xto: return ConversionKind::Xto;
    case ConverterId::Tco: return ConversionKind::Tco;
    case ConverterId::Loader: break;
  }
  return ConversionKind::Library;
}

// Tco converters get their mode word and the others their extension, narrowed one code unit per
// byte.
std::string TypeWordOf(const DocTypeRow& row) {
  const std::u16string_view word = row.converter == ConverterId::Tco ? row.modeWord : row.extension;
  return std::string(word.begin(), word.end());
}

// The missing-layers notice is sent at most once per process, however many workers start. With
// zero missing layers or no callback, call_once is never reached, so a later worker can still send
// it.
void SayOnce(const ConvertSettings& settings, uint32_t missingLayers) {
  static std::once_flag said;
  if (missingLayers == 0 || !settings.onNotice) return;
  std::call_once(said, [&] { settings.onNotice(MissingLayersNotice(missingLayers)); });
}

// Opens the document for the worker: read-only, never blocking on a FIFO,
// never becoming our terminal.
UniqueFd OpenSource(const std::string& source) {
  UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fd;
  struct stat st;
  // A directory opens read-only, so fstat rejects it here. An fstat failure also yields an empty
  // descriptor, which Convert reports as an unreadable source.
  if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return UniqueFd();
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}
}  // namespace

std::string MissingLayersNotice(uint32_t missingLayers) {
  return "the workers run without " + SandboxLayerNames(missingLayers) + ": this system does not offer it";
}

// Fills pid_, channel_ and served_ on success. On any failure `why` holds a message and false is
// returned.
bool WorkerProcess::Start(std::string& why) {
  UniqueFd ours, theirs;
  if (!MakeSocketPair(ours, theirs)) {
    why = "no socket pair";
    return false;
  }
  std::string program = settings_.workerProgram;
  // With no explicit worker program, it is looked for in the converter directory, or beside this
  // executable when none is given.
  if (program.empty()) {
    const std::string directory =
        settings_.converterDirectory.empty() ? GetProgramDirectory() : settings_.converterDirectory;
    program = JoinPath(directory, kWorkerProgramName);
  }
  std::vector<std::string> argv{std::move(program)};
  if (!settings_.sandbox) argv.emplace_back("--no-sandbox");
  std::vector<char*> pointers;
  for (auto& a : argv) pointers.push_back(a.data());
  // The pointers point into argv's strings, which stay alive until posix_spawn returns.
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Stdin and stdout go to /dev/null; stderr is left as the engine's.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // dup2 clears close-on-exec on the copy: the worker finds its end on 3.
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), kWorkerChannelFd);
  // Its own process group: a terminal's Ctrl-C reaches the engine, which
  // decides; a stopped job ends the group.
  posix_spawnattr_setpgroup(&attributes, 0);
  // The worker starts with no blocked signals and with SIGPIPE, SIGINT and SIGTERM at their
  // defaults, whatever the engine set for itself.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The engine's copy of the worker's end is closed at once, so a worker that dies shows as a
  // closed channel.
  theirs.reset();
  if (rc != 0) {
    why = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  pid_ = pid;
  channel_ = Channel(std::move(ours));
  served_ = 0;

  Message hello;
  // The worker must send, within kWorkerStartTime, a Hello that decodes and carries
  // kWorkerProtocolVersion; otherwise it is killed and reaped.
  const ReceiveStatus status = channel_.Receive(hello, Clock::now() + kWorkerStartTime);
  std::optional<WorkerHello> decoded;
  if (status == ReceiveStatus::Ok && hello.kind == uint8_t(WorkerMessage::Hello)) decoded = DecodeHello(hello.payload);
  if (!decoded || decoded->version != kWorkerProtocolVersion) {
    int signal = 0, exitCode = -1;
    Reap(true, signal, exitCode);
    why = argv[0] + " did not start";
    return false;
  }
  SayOnce(settings_, decoded->missingLayers);
  // The memory bound is set from outside, after the worker has loaded what
  // it needs, so the worker cannot choose to skip it.
  if (settings_.memoryLimit > 0 && decoded->acceptsAddressLimit) {
    const rlimit limit{rlim_t(settings_.memoryLimit), rlim_t(settings_.memoryLimit)};
    ::prlimit(pid_, RLIMIT_AS, &limit, nullptr);
  }
  return true;
}

// With kill, SIGKILL is sent and waitpid blocks. Without it, waitpid is polled every kReapStep for
// up to kRetireGrace, after which SIGKILL is sent and the wait turns blocking. A waitpid error
// other than EINTR forgets the pid and leaves signal 0 and exit code -1.
void WorkerProcess::Reap(bool kill, int& signal, int& exitCode) {
  signal = 0;
  exitCode = -1;
  // The channel is closed first, so a waiting worker sees its end.
  channel_.Close();
  if (pid_ <= 0) return;
  if (kill) ::kill(pid_, SIGKILL);
  int status = 0;
  const auto deadline = Clock::now() + kRetireGrace;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, kill ? 0 : WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      pid_ = 0;
      return;
    }
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      kill = true;
      continue;
    }
    std::this_thread::sleep_for(kReapStep);
  }
  if (WIFSIGNALED(status)) signal = WTERMSIG(status);
  if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  pid_ = 0;
}

void WorkerProcess::Retire() {
  int signal, exitCode;
  Reap(false, signal, exitCode);
}

// Every path returns a result whose elapsed time is measured from entry, any worker start
// included.
DocumentResult WorkerProcess::Convert(DocType type, const std::string& source, const std::string& target,
                                      const std::function<void(pid_t)>& onRunning,
                                      const std::atomic<bool>* stopped) {
  const auto start = Clock::now();
  DocumentResult result;
  result.timeLimit = settings_.timeLimit;
  const DocTypeRow& row = RowOf(type);
  result.hasConverter = true;
  result.converter = row.converter;
  const auto finish = [&]() -> DocumentResult {
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return result;
  };

  const UniqueFd document = OpenSource(source);
  // An unopenable source fails before any worker is used, with hasConverter cleared.
  if (!document.valid()) {
    result.hasConverter = false;
    result.outcome = {Status::Failed, Reason::SourceUnreadable};
    return finish();
  }
  // A worker that has served kMaxDocumentsPerWorker documents goes first, so the Start below
  // brings a fresh one.
  if (served_ >= kMaxDocumentsPerWorker) Retire();
  std::string why;
  if (pid_ <= 0 && !Start(why)) {
    result.outcome = {Status::Failed, Reason::ConverterMissing};
    return finish();
  }

  ConversionRequest request;
  request.kind = KindOf(row.converter);
  request.type = TypeWordOf(row);
  request.format = settings_.format;
  // With no separator rfind gives npos, and npos + 1 wraps to 0, so the whole path is used.
  request.sourceName = source.substr(source.rfind(kNativeSeparator) + 1);
  ++served_;
  if (onRunning) onRunning(pid_);
  // A stop that came between the job's last look and now.
  if (stopped && stopped->load()) ::kill(pid_, SIGKILL);
  // The deadline counts from entry, so starting a worker uses up part of the document's time
  // limit.
  const auto deadline = start + settings_.timeLimit;

  OutputFile output;
  bool outputFailed = false;
  uint64_t received = 0;
  bool cut = false;
  // The document descriptor travels with the request. If sending fails the loop is skipped and
  // status stays Closed.
  bool sent = channel_.Send(uint8_t(WorkerMessage::Request), EncodeRequest(request), document.get());
  std::optional<ConversionAnswer> answer;
  ReceiveStatus status = ReceiveStatus::Closed;
  while (sent) {
    Message message;
    status = channel_.Receive(message, deadline);
    if (status != ReceiveStatus::Ok) break;
    // The output file opens on the first piece of text. A failed open or write is remembered while
    // reception goes on to the result.
    if (message.kind == uint8_t(WorkerMessage::Text) && !message.fd.valid()) {
      if (!outputFailed && !output.IsOpen() && !output.OpenNative(target)) outputFailed = true;
      std::string_view piece = message.payload;
      // The text bound is the engine's: keep its first bytes, end the worker.
      if (received + piece.size() > settings_.maxTextBytes) {
        // With maxTextBytes 100, 90 received and a 30-byte piece, 10 bytes are kept and the loop
        // ends.
        piece = piece.substr(0, size_t(settings_.maxTextBytes - received));
        cut = true;
      }
      received += piece.size();
      if (!outputFailed && !output.Write(piece)) outputFailed = true;
      if (cut) break;
      continue;
    }
    // Any other message, a result carrying a descriptor, or a result that does not decode marks
    // the exchange Broken.
    if (message.kind == uint8_t(WorkerMessage::Result) && !message.fd.valid()) answer = DecodeAnswer(message.payload);
    if (!answer) status = ReceiveStatus::Broken;
    break;
  }
  // Zero tells the caller no worker process is running for this document any more.
  if (onRunning) onRunning(0);

  if (!answer) {
    // Cut at the text bound, timed out, died, or spoke nonsense: the worker
    // goes, and this document alone carries the reason.
    int signal = 0, exitCode = -1;
    Reap(true, signal, exitCode);
    // A cut text is committed as a partial document; if the file could not be opened, written or
    // committed, it fails instead.
    if (cut) {
      result.outcome = outputFailed ? Outcome{Status::Failed, Reason::TargetNotWritable}
                                    : Outcome{Status::Partial, Reason::TooLarge};
      if (!outputFailed && !output.Commit()) result.outcome = {Status::Failed, Reason::TargetNotWritable};
      if (result.Produced()) result.bytesWritten = received;
    } else if (status == ReceiveStatus::TimedOut) {
      result.outcome = {Status::Failed, Reason::TimedOut};
    } else if (signal != 0 && signal != SIGKILL) {
      result.signal = signal;
      result.outcome = {Status::Failed, Reason::ConverterCrashed};
    } else if (signal == SIGKILL) {
      // Killed from outside: a stopped job, or the system's memory killer.
      result.signal = signal;
      result.outcome = {Status::Failed, Reason::ConverterCrashed};
    } else {
      result.exitCode = exitCode;
      result.outcome = {Status::Failed, Reason::Other};
    }
    if (!result.Produced()) output.Abandon();
    return finish();
  }

  // The worker's own out-of-memory report wins over any code it sent.
  if (answer->outOfMemory) {
    result.outcome = {Status::Failed, Reason::OutOfMemory};
  } else if (request.kind == ConversionKind::Library || request.format != OutputFormat::Text) {
    result.libraryCode = answer->libraryCode;
    result.outcome = OutcomeOfLibraryCode(answer->libraryCode, received > 0);
  } else {
    ConverterEnd end;
    end.exitCode = answer->exitCode;
    end.targetWritten = answer->written;
    result.exitCode = answer->exitCode;
    result.outcome = OutcomeOfConverterEnd(end);
    // A produced result that the worker marked too large becomes partial and too large.
    if (answer->tooLarge && result.Produced()) result.outcome = {Status::Partial, Reason::TooLarge};
  }
  if (result.Produced()) {
    // An empty text still makes its (empty) file.
    if (!outputFailed && !output.IsOpen() && !output.OpenNative(target)) outputFailed = true;
    // A failed open, write or commit turns even a converted document into a failure, and only a
    // committed file reports its bytes.
    if (outputFailed || !output.Commit()) {
      result.outcome = {Status::Failed, Reason::TargetNotWritable};
    } else {
      result.bytesWritten = received;
    }
  }
  if (!result.Produced()) output.Abandon();
  // A worker that ran out of memory may have left its heap in pieces.
  if (answer->outOfMemory) Retire();
  return finish();
}

// A path of no known type fails as UnsupportedType without touching the worker.
DocumentResult ConvertInWorker(WorkerProcess& worker, const std::string& source, const std::string& target,
                               const std::function<void(pid_t)>& onRunning, const std::atomic<bool>* stopped) {
  const std::optional<DocType> type = DocTypeOfPath(source);
  if (!type) {
    DocumentResult result;
    result.outcome = {Status::Failed, Reason::UnsupportedType};
    return result;
  }
  return worker.Convert(*type, source, target, onRunning, stopped);
}
