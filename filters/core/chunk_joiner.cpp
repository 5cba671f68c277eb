/*
 * Joins a filter's text chunks into one stream and re-encodes it as UTF-8. JoinChunks walks
 * GetChunk, skips chunks without CHUNK_TEXT, puts ChunkSeparator's text before every text chunk
 * but the first, then drains GetText piece by piece into the sink. Utf8TextSink carries a held
 * high surrogate and a CR flag from one Put to the next, so its Finish belongs after JoinChunks
 * returns.
 */
#include "filters/core/chunk_joiner.h"

#include <algorithm>
#include <cstring>

#include "platform/core/text.h"

std::u16string_view ChunkSeparator(CHUNK_BREAKTYPE breakType) {
  switch (breakType) {
    case CHUNK_EOW:
      return u" ";
    case CHUNK_EOS:
    case CHUNK_EOP:
    case CHUNK_EOC:
      return u"\r\n";
    default:
      return {};
  }
}

JoinResult JoinChunks(IFilter& filter, TextSink& sink) {
  STAT_CHUNK stat;
  std::memset(&stat, 0, sizeof stat);
  // One more than the capacity, so the last code unit always stays zero.
  char16_t buffer[kJoinPieceChars + 1];
  bool firstTextChunk = true;
  for (;;) {
    const HRESULT chunkCode = filter.GetChunk(&stat);
    if (chunkCode == FILTER_E_END_OF_CHUNKS) return {};
    if (FAILED(chunkCode)) return {chunkCode, false};
    if (!(stat.flags & CHUNK_TEXT)) continue;

    // A separator does not end the reading on its own: the chunk's first
    // piece is still read, as a limit is tested after each piece.
    bool stopAfterPiece = false;
    if (!firstTextChunk) {
      const std::u16string_view separator = ChunkSeparator(stat.breakType);
      stopAfterPiece = !separator.empty() && sink.Put(separator) == SinkAnswer::Stop;
    }
    firstTextChunk = false;

    uint32_t emptyInARow = 0;
    for (;;) {
      // Cleared before every call because the piece ends at the first zero unit, not at the
      // reported count; leftovers from a longer earlier piece would otherwise be read again.
      std::memset(buffer, 0, sizeof buffer);
      uint32_t count = kJoinPieceChars;
      const HRESULT textCode = filter.GetText(&count, buffer);
      const std::u16string_view piece(buffer,
                                      size_t(std::find(buffer, buffer + kJoinPieceChars, u'\0') - buffer));
      if (!piece.empty() && sink.Put(piece) == SinkAnswer::Stop) stopAfterPiece = true;
      if (stopAfterPiece) return {S_OK, true};
      if (textCode == FILTER_S_LAST_TEXT || textCode == FILTER_E_NO_MORE_TEXT) break;
      if (FAILED(textCode)) return {textCode, false};  // FILTER_E_NO_TEXT among them
      // Any nonempty piece resets the run; after 4096 empty pieces in a row the chunk is treated
      // as finished, not failed.
      emptyInARow = piece.empty() ? emptyInARow + 1 : 0;
      if (emptyInARow >= kMaxEmptyPiecesInARow) break;
    }
    sink.ChunkDone();
  }
}

SinkAnswer Utf8TextSink::Put(std::u16string_view text) {
  buffer_.clear();
  size_t i = 0;
  // A high surrogate left by the previous piece pairs with this piece's first unit, or is written
  // as U+FFFD when that unit is no low surrogate.
  if (heldHigh_ != 0) {
    if (!text.empty() && text[0] >= 0xDC00 && text[0] <= 0xDFFF) {
      AppendUtf8(buffer_, 0x10000 + ((char32_t(heldHigh_) - 0xD800) << 10) + (char32_t(text[0]) - 0xDC00));
      i = 1;
    } else {
      AppendUtf8(buffer_, 0xFFFD);
    }
    heldHigh_ = 0;
    pendingCr_ = false;
  }
  for (; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      // An LF not preceded by CR gets one; pendingCr_ survives between calls, so a CR ending one
      // piece and an LF opening the next stay a single CR LF.
      if (unit == u'\n' && !pendingCr_) buffer_.push_back('\r');
      buffer_.push_back(char(unit));
      pendingCr_ = unit == u'\r';
      continue;
    }
    pendingCr_ = false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == text.size()) {
        heldHigh_ = unit;  // its partner may open the next piece
        break;
      }
      const char16_t low = text[i + 1];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(buffer_, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(buffer_, unit);  // a lone surrogate becomes U+FFFD there
  }
  if (buffer_.empty()) return SinkAnswer::Continue;
  return out_.Put(buffer_);
}

SinkAnswer Utf8TextSink::Finish() {
  if (heldHigh_ == 0) return SinkAnswer::Continue;
  heldHigh_ = 0;
  buffer_.clear();
  AppendUtf8(buffer_, 0xFFFD);
  pendingCr_ = false;
  return out_.Put(buffer_);
}
