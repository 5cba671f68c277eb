// The external converters: `xto` (PDF) and `tco` (DOCX, ODT, PPTX, RTF), small
// programs beside Quillmere, started hidden from an argument vector and
// waited for on the job's worker thread.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// A converter that runs longer is ended and its document fails.
constexpr std::chrono::milliseconds kConverterTimeLimit = std::chrono::minutes(10);

enum class ConverterKind { Pdf, Docx, Odt, Pptx, Rtf };

// Where the converters are and how long they may run. The directory is
// normally the program's own; tests point it at a directory of stand-ins.
struct ConverterSetup {
  std::u16string directory;  // empty: GetProgramDirectory()
  std::chrono::milliseconds timeLimit = kConverterTimeLimit;
};
void SetConverterSetup(ConverterSetup setup);
std::u16string ConverterDirectory();

// The child that runs now (0 when none). Written by the worker alone.
std::atomic<pid_t>& RunningConverter();

// The argument vector of one conversion: the converter's full path, the mode
// words ("-enc" "UTF-8" for xto, the format word for tco), source, target.
std::vector<std::u16string> ConverterArguments(ConverterKind kind, std::u16string_view source,
                                               std::u16string_view target);

// Starts the child hidden and waits for it (at most the time limit). When it
// cannot start, prints "CreateProcess failed (N).\n" to standard output, N the
// system error. True when it ended by itself with exit status 0.
bool RunHiddenProcess(const std::vector<std::u16string>& arguments);

// Each converts one document; true when the converter succeeded and the
// target can be opened.
bool ConvertPdf(std::u16string_view source, std::u16string_view target);
bool ConvertDocx(std::u16string_view source, std::u16string_view target);
bool ConvertOdt(std::u16string_view source, std::u16string_view target);
bool ConvertPptx(std::u16string_view source, std::u16string_view target);
bool ConvertRtf(std::u16string_view source, std::u16string_view target);
