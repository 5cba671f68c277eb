#include "converters/common/text_output.h"

#include <memory>
#include <new>

#include "filters/filters.h"
#include "platform/core/files.h"
#include "platform/core/output_file.h"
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
// Writes the joined bytes to the target as they come, up to a bound; the
// target is opened when the first bytes arrive.
class BoundedOutput final : public Utf8Sink {
 public:
  BoundedOutput(TextTarget& target, uint64_t maxBytes) : file(target), maxBytes_(maxBytes) {}
  SinkAnswer Put(std::string_view utf8) override {
    if (!Open() || !file.Write(utf8)) {
      writeFailed = true;
      return SinkAnswer::Stop;
    }
    written_ += utf8.size();
    if (written_ <= maxBytes_) return SinkAnswer::Continue;
    tooLarge = true;
    return SinkAnswer::Stop;
  }
  bool Open() { return file.IsOpen() || (!writeFailed && file.Open()); }

  TextTarget& file;
  bool tooLarge = false;
  bool writeFailed = false;

 private:
  uint64_t maxBytes_;
  uint64_t written_ = 0;
};

// Puts the target in place once the text is streamed: a document that reads
// to its end without text still gets its (empty) target; one that failed
// before any text gets none.
StreamedText Committed(BoundedOutput& out, StreamedText result) {
  result.tooLarge = out.tooLarge;
  const bool wanted = out.file.IsOpen() || SUCCEEDED(result.code);
  if (wanted && !out.writeFailed && out.Open() && out.file.Commit()) {
    result.written = true;
  } else if (wanted) {
    out.file.Abandon();
    result.writeFailed = true;
  }
  return result;
}
}  // namespace

bool FileTextTarget::Open() { return file_.OpenNative(path_); }
bool FileTextTarget::IsOpen() const { return file_.IsOpen(); }
bool FileTextTarget::Write(std::string_view utf8) { return file_.Write(utf8); }
bool FileTextTarget::Commit() { return file_.Commit(); }
void FileTextTarget::Abandon() { file_.Abandon(); }

StreamedText StreamFilterText(IFilter* filter, std::u16string_view target, uint64_t maxBytes) {
  FileTextTarget file(PathToNative(target));
  return StreamFilterText(filter, file, maxBytes);
}

StreamedText StreamFilterText(IFilter* filter, TextTarget& target, uint64_t maxBytes) {
  BoundedOutput out(target, maxBytes);
  Utf8TextSink sink(out);
  StreamedText result;
  try {
    result.code = JoinChunks(*filter, sink).code;
    if (!out.tooLarge && !out.writeFailed) sink.Finish();
  } catch (const std::bad_alloc&) {
    // Out of memory between pieces: what was written is kept, as partial.
    result.code = E_OUTOFMEMORY;
  }
  return Committed(out, result);
}

StreamedText StreamRenderedText(IFilter* filter, OutputFormat format, const render::DocumentInfo& info,
                                TextTarget& target, uint64_t maxBytes) {
  BoundedOutput out(target, maxBytes);
  StreamedText result;
  try {
    const std::unique_ptr<render::DocumentRenderer> renderer = render::MakeRenderer(format, out, info);
    result.code = render::RenderFilter(*filter, *renderer);
    if (result.code == S_FALSE) result.code = S_OK;  // stopped by the bound, said by tooLarge
    render::RenderEnd end;
    end.code = result.code;
    if (out.tooLarge || result.code == E_OUTOFMEMORY) {
      end.status = "partial";
      end.reason = "too-large";
    } else if (FAILED(result.code)) {
      end.status = "partial";
      end.reason = "damaged";
    }
    if (!out.writeFailed) renderer->Finish(end);
  } catch (const std::bad_alloc&) {
    result.code = E_OUTOFMEMORY;
  }
  return Committed(out, result);
}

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
  // Neither is the document's fault: a bound, or a library that cannot be loaded.
  if (code == E_OUTOFMEMORY || code == E_MODULE_NOT_FOUND) return kExitOther;
  return kExitCannotOpenSource;
}

int ExitCodeForStreamedText(const StreamedText& streamed) {
  if (streamed.writeFailed) return kExitCannotWriteTarget;
  if (!streamed.written) return ExitCodeForFilterFailure(streamed.code);
  if (streamed.tooLarge || FAILED(streamed.code)) return kExitPartial;
  return kExitOk;
}

bool WriteTextTarget(std::u16string_view target, std::string_view utf8) { return WriteOutputFile(target, utf8); }
