// Our .txt bytes from a filter's stream: what the chunk joiner and
// Utf8TextSink write (chunk_joiner.h). Nothing before the first chunk, the
// separator of each later chunk's break type, UTF-8 with CR LF line ends.
// Events are read past and layout text is kept: plain text is the layout.
#pragma once
#include "filters/render/render.h"
#include "filters/render/render_output.h"

namespace render {

class PlainRenderer final : public DocumentRenderer {
 public:
  explicit PlainRenderer(Utf8Sink& out) : out_(out) {}
  bool Chunk(CHUNK_BREAKTYPE breakType) override;
  bool Text(std::string_view utf8) override;
  bool Event(const stream::Event&) override { return !out_.Stopped(); }
  bool Finish(const RenderEnd&) override { return out_.Flush(); }
  bool Stopped() const override { return out_.Stopped(); }

 private:
  RenderOutput out_;
  std::string piece_;
  bool firstChunk_ = true;
  bool pendingCr_ = false;
};

}  // namespace render
