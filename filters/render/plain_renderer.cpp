/*
 * Writes the plain output: every chunk after the first starts with its break type's separator, and
 * all text, separators included, goes out with CR LF line ends.
 */
#include "filters/render/plain_renderer.h"

#include "platform/core/text.h"

namespace render {

bool PlainRenderer::Chunk(CHUNK_BREAKTYPE breakType) {
  if (!firstChunk_) Text(Utf16ToUtf8(ChunkSeparator(breakType)));
  firstChunk_ = false;
  return !out_.Stopped();
}

bool PlainRenderer::Text(std::string_view utf8) {
  piece_.clear();
  AppendWithCrLf(piece_, utf8, pendingCr_);
  out_.Write(piece_);
  return !out_.Stopped();
}

}  // namespace render
