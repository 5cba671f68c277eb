#include "loader/loaddoc/loaddoc_convert.h"

#include <cstdint>
#include <cstdio>

#include "filters/core/chunk_joiner.h"
#include "loader/extract_to.h"
#include "platform/core/exit_codes.h"
#include "platform/core/files.h"
#include "platform/core/output_file.h"
#include "platform/core/text_limit.h"

namespace {
// Writes the joined UTF-8 to OUT (through the one writer, opened with the
// first text) or to standard output, up to kMaxTextBytes: the piece that
// would pass the bound is cut at a character boundary, and the reading ends.
class LoaddocTarget final : public Utf8Sink {
 public:
  explicit LoaddocTarget(const char* target) : target_(target) {}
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
}  // namespace

LoaddocOutcome ConvertWithLoaddoc(const LoaddocOptions& options) {
  LoaddocTarget target(options.target ? options.target->c_str() : nullptr);
  Utf8TextSink text(target);
  const ExtractToResult result = ExtractTo(PathFromNative(options.source), text);
  if (!target.cut && !target.writeFailed) text.Finish();
  const HRESULT hr = target.cut ? S_FALSE : result.code;

  if (FAILED(hr) && !result.anyText) {
    target.Abandon();
    return {kExitCannotOpenSource, "", hr};
  }
  if (!target.Finish()) return {kExitCannotWriteTarget, options.target ? "cannot write " + *options.target : "", hr};
  return {FAILED(hr) || target.cut ? kExitPartial : kExitOk, "", hr};
}
