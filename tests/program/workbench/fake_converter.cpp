// Stands in for xto and tco in tests: records its arguments in the file named
// by QM_FAKE_CONVERTER_LOG (one line per run, arguments ended by 0x1F), its
// process id in QM_FAKE_CONVERTER_PID_FILE, and
// acts on the source's file name: "hang" sleeps, "fail" exits 3 without
// output, "nooutput" exits 0 without output, "badexit" writes and exits 3;
// anything else writes the target and exits 0.
#include <unistd.h>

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
  if (name.find("hang") != std::string::npos) sleep(60);
  if (name.find("fail") != std::string::npos) return 3;
  if (name.find("nooutput") != std::string::npos) return 0;
  FILE* out = std::fopen(target.c_str(), "wb");
  if (!out) return 2;
  std::fprintf(out, "text of %s\r\n", name.c_str());
  std::fclose(out);
  return name.find("badexit") != std::string::npos ? 3 : 0;
}
