// The renderers' bytes on their way to a Utf8Sink: gathered into pieces of a
// bounded size, so a sink is not called for every few bytes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "filters/core/chunk_joiner.h"

namespace render {

// Bytes gathered before they are handed to the sink.
constexpr size_t kRenderPieceBytes = 64 * 1024;

class RenderOutput {
 public:
  explicit RenderOutput(Utf8Sink& sink) : sink_(sink) {}
  // Once the sink has said stop, bytes are still taken (the renderer ends
  // what it is writing and closes the output) but held for Closing.
  void Write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= kRenderPieceBytes) Flush();
  }
  void Write(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kRenderPieceBytes) Flush();
  }
  // Hands what is gathered to the sink; false once the sink has stopped.
  bool Flush() {
    if (buffer_.empty() || (stopped_ && !closing_)) return !stopped_;
    if (sink_.Put(buffer_) == SinkAnswer::Stop) stopped_ = true;
    buffer_.clear();
    return !stopped_;
  }
  bool Stopped() const { return stopped_; }
  // What closes the output (the brackets of JSON, a held paragraph) goes to
  // the sink even after it said stop, so a cut output stays whole: the sink
  // takes at most a piece, a block and the closing past its bound.
  void Closing() { closing_ = true; }

 private:
  Utf8Sink& sink_;
  std::string buffer_;
  bool stopped_ = false;
  bool closing_ = false;
};

}  // namespace render
