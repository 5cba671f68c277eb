#include "converters/common/text_output.h"

#include "filters/filters.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace {
// Gathers the joined bytes up to a bound.
class BoundedString final : public Utf8Sink {
 public:
  BoundedString(std::string& out, uint64_t maxBytes) : out_(out), maxBytes_(maxBytes) {}
  SinkAnswer Put(std::string_view utf8) override {
    out_.append(utf8);
    if (out_.size() <= maxBytes_) return SinkAnswer::Continue;
    tooLarge = true;
    return SinkAnswer::Stop;
  }
  bool tooLarge = false;

 private:
  std::string& out_;
  uint64_t maxBytes_;
};
}  // namespace

DrainResult DrainFilterText(IFilter* filter, std::string& utf8, uint64_t maxBytes) {
  BoundedString bounded(utf8, maxBytes);
  Utf8TextSink sink(bounded);
  DrainResult result;
  result.code = JoinChunks(*filter, sink).code;
  if (!bounded.tooLarge) sink.Finish();
  result.tooLarge = bounded.tooLarge;
  return result;
}

int ExitCodeForFilterFailure(HRESULT code) {
  if (code == FILTER_E_PASSWORD) return kExitNotPermitted;
  if (code == E_OUTOFMEMORY) return kExitOther;
  return kExitCannotOpenSource;
}

bool WriteTextTarget(std::u16string_view target, std::string_view utf8) { return WriteFileAtomically(target, utf8); }
