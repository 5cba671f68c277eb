/*
 * Runs the external converters as hidden child processes. ConverterArguments builds the argument
 * vector from the configured directory. RunHiddenProcess starts the child, waits on it under the
 * configured time limit and publishes its process id in RunningConverter while it runs. The
 * per-format functions count a run as good only when the child succeeded and the target can then
 * be opened. The setup is shared state, read and written under SetupMutex.
 */
#include "program/workbench/converters.h"

#include <cstdio>
#include <mutex>

#include "platform/core/files.h"
#include "platform/core/process.h"
#include "program/engine/paths.h"
#include "program/workbench/state/job_state.h"

namespace {

// The mutex, the setup and the running id are allocated and never freed, so no destructor runs at
// exit while another thread may still use them.
std::mutex& SetupMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}
ConverterSetup& Setup() {
  static ConverterSetup* setup = new ConverterSetup();
  return *setup;
}

std::chrono::milliseconds TimeLimit() {
  std::lock_guard lock(SetupMutex());
  return Setup().timeLimit;
}

bool Convert(ConverterKind kind, std::u16string_view source, std::u16string_view target) {
  // The target is checked only after the child reported success, so a converter that exits 0
  // without writing its file still fails.
  return RunHiddenProcess(ConverterArguments(kind, source, target)) && CanOpenFile(target);
}

}  // namespace

void SetConverterSetup(ConverterSetup setup) {
  std::lock_guard lock(SetupMutex());
  Setup() = std::move(setup);
}

std::u16string ConverterDirectory() {
  {
    std::lock_guard lock(SetupMutex());
    // An empty directory means "beside the program". The lock is released before
    // GetProgramDirectory is asked.
    if (!Setup().directory.empty()) return Setup().directory;
  }
  return GetProgramDirectory();
}

std::atomic<pid_t>& RunningConverter() {
  static std::atomic<pid_t>* running = new std::atomic<pid_t>(0);
  return *running;
}

std::vector<std::u16string> ConverterArguments(ConverterKind kind, std::u16string_view source,
                                               std::u16string_view target) {
  const std::u16string directory = ConverterDirectory();
  std::vector<std::u16string> arguments;
  switch (kind) {
    // For example, Docx with the directory "/opt/q" gives {"/opt/q/tco", "docx", source, target}.
    case ConverterKind::Pdf: arguments = {JoinPath(directory, u"xto"), u"-enc", u"UTF-8"}; break;
    case ConverterKind::Docx: arguments = {JoinPath(directory, u"tco"), u"docx"}; break;
    case ConverterKind::Odt: arguments = {JoinPath(directory, u"tco"), u"odt"}; break;
    case ConverterKind::Pptx: arguments = {JoinPath(directory, u"tco"), u"pptx"}; break;
    case ConverterKind::Rtf: arguments = {JoinPath(directory, u"tco"), u"rtf"}; break;
  }
  arguments.emplace_back(source);
  arguments.emplace_back(target);
  return arguments;
}

bool RunHiddenProcess(const std::vector<std::u16string>& arguments) {
  std::vector<std::string> argv;
  argv.reserve(arguments.size());
  for (const auto& a : arguments) argv.push_back(PathToNative(a));
  ProcessOptions options;
  options.timeLimit = TimeLimit();
  // Publishing the id lets another thread end the child while this one waits. It is reset to 0
  // afterwards, whether or not the child started.
  options.onStarted = [](pid_t pid) { RunningConverter().store(pid); };
  const ProcessResult result = RunHiddenProcessArgv(argv, options);
  RunningConverter().store(0);
  // The start error is printed and flushed at once, so it appears even if the process leaves
  // abruptly.
  if (!result.started) {
    std::printf("CreateProcess failed (%d).\n", result.startError);
    std::fflush(stdout);
    return false;
  }
  // A start alone is not enough; the child must also end by itself with status 0.
  return result.Succeeded();
}

bool ConvertPdf(std::u16string_view source, std::u16string_view target) {
  return Convert(ConverterKind::Pdf, source, target);
}
bool ConvertDocx(std::u16string_view source, std::u16string_view target) {
  return Convert(ConverterKind::Docx, source, target);
}
bool ConvertOdt(std::u16string_view source, std::u16string_view target) {
  return Convert(ConverterKind::Odt, source, target);
}
bool ConvertPptx(std::u16string_view source, std::u16string_view target) {
  return Convert(ConverterKind::Pptx, source, target);
}
bool ConvertRtf(std::u16string_view source, std::u16string_view target) {
  return Convert(ConverterKind::Rtf, source, target);
}
