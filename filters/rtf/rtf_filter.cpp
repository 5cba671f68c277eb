#include "filters/rtf/rtf_filter.h"

#include <memory>

#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/rtf/rtf_parser.h"
#include "platform/core/files.h"

namespace {

// This filter serves files that their name or the caller's mode says are RTF,
// so a fragment without the {\rtf header is read too. It reads the file as
// its text is asked for, holding about kRtfStepChars of text at a time.
class RtfFilter final : public ChunkFilter, private RtfByteSource {
 protected:
  HRESULT Parse(const ByteSource& source, ChunkSink& sink) override {
    if (const HRESULT hr = CheckFilterInputSize(source, kMaxRtfBytes); FAILED(hr)) return hr;
    source_ = &source;
    reader_ = std::make_unique<RtfReader>(static_cast<RtfByteSource&>(*this), sink, RtfInput::DocumentOrFragment);
    return reader_->Continue(kRtfStepChars);
  }
  HRESULT More(ChunkSink&) override { return reader_ ? reader_->Continue(kRtfStepChars) : S_FALSE; }

 private:
  long Read(char* buffer, size_t size) override {
    const size_t n = source_->ReadAt(offset_, reinterpret_cast<uint8_t*>(buffer), size);
    offset_ += n;
    return long(n);
  }
  bool Rewind() override {
    offset_ = 0;
    return true;
  }

  const ByteSource* source_ = nullptr;
  uint64_t offset_ = 0;
  std::unique_ptr<RtfReader> reader_;
};

}  // namespace

FilterBase* CreateRtfFilter() { return new RtfFilter(); }

QM_REGISTER_FILTER(u"rtf", CreateRtfFilter);
