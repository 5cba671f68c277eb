/*
 * Decodes a whole text file to UTF-16 once, in Parse, and then hands it out line by line. Parse
 * must run first; More resumes from offset_ on each later call and sends at most kLinesPerBatch
 * lines per call. The first line goes as a chunk with no break, and each later line as a new
 * paragraph.
 */
#include "filters/txt/txt_filter.h"

#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "platform/core/files.h"
#include "platform/core/text.h"

namespace {

// Lines handed to the sink per request, so a file of many short lines never
// sits in memory as one chunk object per line.
constexpr size_t kLinesPerBatch = 4096;

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
    // Each pair of bytes becomes one code unit, high byte first or second as the byte-order mark
    // said.
    out.push_back(bigEndian ? char16_t(b0 << 8 | b1) : char16_t(b1 << 8 | b0));
  }
  if (bytes.size() % 2) out.push_back(u'\uFFFD');  // a lone trailing byte
  return out;
}

class TxtFilter : public ChunkFilter {
 protected:
  HRESULT Parse(const ByteSource& source, ChunkSink& sink) override {
    std::string storage;
    std::string_view bytes;
    if (const HRESULT hr = ViewFilterInput(source, kMaxTextFileBytes, storage, bytes); FAILED(hr)) return hr;
    text_ = DecodeTextFile(bytes);
    return More(sink);
  }

  HRESULT More(ChunkSink& sink) override {
    for (size_t lines = 0; lines < kLinesPerBatch; ++lines) {
      // An empty file yields no chunk. Example: "a\r\nb\rc" gives the chunks "a", "b" and "c"; a
      // final line end adds no empty line after it, while "a\n\n" gives "a" and one empty line.
      if (offset_ >= text_.size()) return S_FALSE;
      const size_t end = text_.find_first_of(u"\r\n", offset_);
      const size_t lineEnd = end == std::u16string::npos ? text_.size() : end;
      sink.Chunk(first_ ? CHUNK_NO_BREAK : CHUNK_EOP,
                 std::u16string_view(text_).substr(offset_, lineEnd - offset_));
      first_ = false;
      offset_ = lineEnd;
      if (offset_ < text_.size()) {
        // CR LF, LF or CR end a line.
        offset_ += (text_[offset_] == u'\r' && offset_ + 1 < text_.size() && text_[offset_ + 1] == u'\n') ? 2 : 1;
      }
    }
    // S_OK tells the caller that lines remain and More must be called again.
    return offset_ >= text_.size() ? S_FALSE : S_OK;
  }

 private:
  std::u16string text_;
  size_t offset_ = 0;
  bool first_ = true;
};

FilterBase* CreateTxtFilter() { return new TxtFilter; }

}  // namespace

std::u16string DecodeTextFile(std::string_view bytes) {
  // A byte-order mark decides first and is stripped; only without one is UTF-8 validity tested,
  // and if windows-1252 decoding fails the bytes go through the UTF-8 converter anyway.
  if (bytes.starts_with("\xEF\xBB\xBF")) return Utf8ToUtf16(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  if (IsValidUtf8(bytes)) return Utf8ToUtf16(bytes);
  if (auto legacy = DecodeCharset(bytes, "WINDOWS-1252")) return std::move(*legacy);
  return Utf8ToUtf16(bytes);
}

// Makes CreateTxtFilter the factory for the "txt" filter name.
QM_REGISTER_FILTER(u"txt", CreateTxtFilter);
