// Stands in for xto and tco in tests: records its arguments in the file named
// by QM_FAKE_CONVERTER_LOG (one line per run, arguments ended by 0x1F), its
// process id in QM_FAKE_CONVERTER_PID_FILE, and
// acts on the source's file name: "hang" sleeps, "slow" waits 200 ms first,
// "fail" exits 3 without output, "nooutput" exits 0 without output,
// "unreadable" exits 1, "nowrite" exits 2, "other" exits 99 (all without
// output), "crash" aborts, "badexit" writes and exits 3, "partial" writes
// and exits 4; anything else writes the target and exits 0.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (const char* log = std::getenv("QM_FAKE_CONVERTER_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      for (int i = 0; i < argc; ++i) {
        std::fputs(argv[i], f);
        std::fputc('\x1f', f);
      }
      std::fputc('\n', f);
      std::fclose(f);
    }
  }
  if (const char* pidFile = std::getenv("QM_FAKE_CONVERTER_PID_FILE")) {
    if (FILE* f = std::fopen(pidFile, "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  if (argc < 3) return 99;
  const std::string source = argv[argc - 2];
  const std::string target = argv[argc - 1];
  const std::string name = source.substr(source.rfind('/') + 1);
  auto has = [&name](const char* word) { return name.find(word) != std::string::npos; };
  if (has("hang")) sleep(60);
  if (has("slow")) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (has("crash")) {
    const rlimit noCore{0, 0};  // no core file left behind
    setrlimit(RLIMIT_CORE, &noCore);
    signal(SIGSEGV, SIG_DFL);  // past a sanitizer's handler
    raise(SIGSEGV);
  }
  if (has("fail")) return 3;
  if (has("nooutput")) return 0;
  if (has("unreadable")) return 1;
  if (has("nowrite")) return 2;
  if (has("other")) return 99;
  FILE* out = std::fopen(target.c_str(), "wb");
  if (!out) return 2;
  std::fprintf(out, "text of %s\r\n", name.c_str());
  std::fclose(out);
  if (has("partial")) return 4;
  return has("badexit") ? 3 : 0;
}
