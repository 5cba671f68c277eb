// loaddoc FILE [OUT]: a document's text through the library's extraction.
//
// Streams the text, as the library's joiner gives it, as UTF-8 without a
// byte-order mark and with CR LF line ends, to OUT (through the one writer,
// so a failure leaves any old OUT as it was) or to standard output, up to
// kMaxTextBytes; the library's own limit belongs to its string and does not
// apply here. Prints the result code in hex on standard error (S_FALSE when
// the bound cut the text). Exit codes as the converters': 0 written whole,
// 4 written in part (a failure after some text, or the bound), 1 a failure
// without text (nothing written), 2 OUT cannot be written.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "filters/core/chunk_joiner.h"
#include "loader/extract_to.h"
#include "platform/core/exit_codes.h"
#include "platform/core/files.h"
#include "platform/core/output_file.h"

namespace {
// Most text loaddoc writes, as the converters' writer bounds theirs.
constexpr uint64_t kMaxTextBytes = uint64_t(1) << 30;

// Writes the joined UTF-8 to OUT (through the one writer, opened with the
// first text) or to standard output, up to kMaxTextBytes: the piece that
// would pass the bound is cut at a character boundary, and the reading ends.
class TextTarget final : public Utf8Sink {
 public:
  explicit TextTarget(const char* target) : target_(target) {}
  SinkAnswer Put(std::string_view utf8) override {
    if (written_ + utf8.size() > kMaxTextBytes) {
      size_t keep = size_t(kMaxTextBytes - written_);
      while (keep > 0 && (uint8_t(utf8[keep]) & 0xC0) == 0x80) --keep;
      utf8 = utf8.substr(0, keep);
      cut = true;
    }
    if (!Write(utf8)) return SinkAnswer::Stop;
    written_ += utf8.size();
    return cut ? SinkAnswer::Stop : SinkAnswer::Continue;
  }
  // Puts OUT in place (an empty one too); false when it cannot be written,
  // and then no OUT is left behind.
  bool Finish() {
    if (writeFailed) return false;
    if (!target_) return std::fflush(stdout) == 0;
    return Open() && file_.Commit();
  }
  // A failure before any text: no OUT at all, an old one as it was.
  void Abandon() {
    if (file_.IsOpen()) file_.Abandon();
  }
  bool cut = false;
  bool writeFailed = false;

 private:
  bool Open() {
    if (!file_.IsOpen() && (writeFailed || !file_.OpenNative(target_))) writeFailed = true;
    return !writeFailed;
  }
  bool Write(std::string_view bytes) {
    if (bytes.empty()) return true;
    const bool ok = target_ ? Open() && file_.Write(bytes)
                            : std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    if (!ok) writeFailed = true;
    return ok;
  }
  const char* target_;
  OutputFile file_;
  uint64_t written_ = 0;
};

// The manual page is made from this text at build time.
constexpr const char* kHelp =
    "Usage: loaddoc FILE [OUT]\n"
    "  or:  loaddoc --help\n"
    "\n"
    "Reads the text of FILE with the Brindlecap library's extraction (DOC, HTM,\n"
    "HTML, and the other types the library reads) and writes it, as it is read,\n"
    "as UTF-8 without a byte-order mark, with CR LF line ends, to OUT or to\n"
    "standard output, up to 1 GiB. A regular OUT is replaced through a temporary\n"
    "file, so a failure leaves it as it was; a pipe or device is written in\n"
    "place. The result code is printed in hex on standard error (S_FALSE when\n"
    "the text was cut at 1 GiB).\n"
    "\n"
    "Exit codes:\n"
    "  0   the whole text was written\n"
    "  1   nothing could be read, nothing written; or a wrong command line\n"
    "  2   OUT cannot be written\n"
    "  4   part of the text was written: the document is damaged (the text\n"
    "      before the damage), or its text is longer than 1 GiB (the first 1 GiB)\n"
    "  99  ended by a signal; nothing written\n";
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (argc < 2 || argc > 3) {
    std::fputs(kHelp, stderr);
    return kExitCannotOpenSource;
  }
  RemoveOutputsAndExitOnSignals(kExitOther, 0);
  TextTarget target(argc == 3 ? argv[2] : nullptr);
  Utf8TextSink text(target);
  const ExtractToResult result = ExtractTo(PathFromNative(argv[1]), text);
  if (!target.cut && !target.writeFailed) text.Finish();
  const HRESULT hr = target.cut ? S_FALSE : result.code;
  std::fprintf(stderr, "0x%08X\n", static_cast<unsigned>(hr));

  if (FAILED(hr) && !result.anyText) {
    target.Abandon();
    return kExitCannotOpenSource;
  }
  if (!target.Finish()) {
    if (argc == 3) std::fprintf(stderr, "loaddoc: cannot write %s\n", argv[2]);
    return kExitCannotWriteTarget;
  }
  return FAILED(hr) || target.cut ? kExitPartial : kExitOk;
}
