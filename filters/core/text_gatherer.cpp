#include "filters/core/text_gatherer.h"

#include <string_view>

#include "filters/core/chunk_joiner.h"

namespace {
// Marks where each delivery ends rather than copying the text per chunk, so a
// document of many chunks stays linear.
class Gathered final : public TextSink {
 public:
  explicit Gathered(int32_t maxChars) : maxChars_(maxChars) {}

  SinkAnswer Put(std::u16string_view piece) override {
    text_.append(piece);
    if (!OverLimit()) return SinkAnswer::Continue;
    MarkDelivery();  // the piece that passed the limit is delivered with the rest
    return SinkAnswer::Stop;
  }
  void ChunkDone() override { MarkDelivery(); }
  bool OverLimit() const { return maxChars_ != 0 && int64_t(text_.size()) > int64_t(maxChars_); }

  void Deliver(GatheredText& out) {
    out.delivered = delivered_;
    if (!delivered_) return;
    text_.resize(deliveredChars_);
    out.text = std::move(text_);
  }

 private:
  void MarkDelivery() {
    delivered_ = true;
    deliveredChars_ = text_.size();
  }

  int32_t maxChars_;
  std::u16string text_;
  bool delivered_ = false;
  size_t deliveredChars_ = 0;
};
}  // namespace

GatheredText GatherFilterText(IFilter& filter, int32_t maxChars) {
  GatheredText out;
  Gathered gathered(maxChars);
  try {
    // A negative limit is passed before anything is read.
    if (gathered.OverLimit()) {
      out.code = S_FALSE;
    } else {
      const JoinResult joined = JoinChunks(filter, gathered);
      out.code = joined.stopped ? S_FALSE : joined.code;
    }
  } catch (...) {
    out.code = E_FAIL;
  }
  try {
    gathered.Deliver(out);
  } catch (...) {
    out.delivered = false;
    out.code = E_FAIL;
  }
  return out;
}
