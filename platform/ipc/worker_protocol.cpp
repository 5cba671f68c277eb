/*
 * Serializes the three worker messages into flat little-endian byte strings and back. Writer
 * appends fixed-width integers and length-prefixed texts cut to their bound. Reader consumes them
 * in the same order and clears a sticky ok flag on the first short, oversized or non-boolean
 * field; after that, every read yields zero. Each decoder reads all its fields and accepts the
 * result only when Done reports no error and no leftover bytes, so the field order in each Encode
 * function must match its Decode exactly.
 */
#include "platform/ipc/worker_protocol.h"

#include <cstring>

namespace {
class Writer {
 public:
  void U8(uint8_t v) { out_.push_back(char(v)); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(char(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(char(v >> (8 * i)));
  }
  // The text is cut to `bound` bytes before its 4-byte length is written, so a decoder using the
  // same bound accepts what was sent.
  void Text(std::string_view s, size_t bound) {
    s = s.substr(0, bound);
    U32(uint32_t(s.size()));
    out_.append(s);
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  uint8_t U8() { return uint8_t(Take(1)); }
  uint32_t U32() { return uint32_t(Take(4)); }
  uint64_t U64() { return Take(8); }
  // Only 0 and 1 are accepted; any other byte marks the read as failed.
  bool Bool() {
    const uint8_t v = U8();
    if (v > 1) ok_ = false;
    return v == 1;
  }
  std::string Text(size_t bound) {
    const uint32_t size = U32();
    // The length is checked against both the field's bound and the bytes left, so a claimed length
    // never allocates more than the payload holds.
    if (!ok_ || size > bound || size > in_.size()) {
      ok_ = false;
      return {};
    }
    std::string s(in_.substr(0, size));
    in_.remove_prefix(size);
    return s;
  }
  // Every byte read, none left over.
  bool Done() const { return ok_ && in_.empty(); }

 private:
  uint64_t Take(size_t count) {
    if (!ok_ || in_.size() < count) {
      ok_ = false;
      return 0;
    }
    uint64_t v = 0;
    // Bytes are assembled least significant first: 01 02 00 00 read as a U32 gives 0x0201, which
    // is 513.
    for (size_t i = 0; i < count; ++i) v |= uint64_t(uint8_t(in_[i])) << (8 * i);
    in_.remove_prefix(count);
    return v;
  }
  std::string_view in_;
  bool ok_ = true;
};
}  // namespace

std::string EncodeHello(const WorkerHello& hello) {
  Writer w;
  w.U32(hello.version);
  w.U32(hello.missingLayers);
  w.U8(hello.sandboxed);
  w.U8(hello.acceptsAddressLimit);
  w.U8(hello.testHooks);
  return w.Take();
}

// A hello is exactly 11 bytes: two U32 fields and three booleans.
std::optional<WorkerHello> DecodeHello(std::string_view payload) {
  Reader r(payload);
  WorkerHello hello;
  hello.version = r.U32();
  hello.missingLayers = r.U32();
  hello.sandboxed = r.Bool();
  hello.acceptsAddressLimit = r.Bool();
  hello.testHooks = r.Bool();
  if (!r.Done()) return std::nullopt;
  return hello;
}

std::string EncodeRequest(const ConversionRequest& request) {
  Writer w;
  w.U8(uint8_t(request.kind));
  w.Text(request.type, kMaxTypeWordBytes);
  w.U8(request.pdfPhysicalLayout);
  w.U8(request.pdfPageBreaks);
  w.U32(uint32_t(request.pdfFirstPage));
  w.U32(uint32_t(request.pdfLastPage));
  w.U64(request.maxOutputBytes);
  w.U8(uint8_t(request.format));
  w.Text(request.sourceName, kMaxSourceNameBytes);
  return w.Take();
}

std::optional<ConversionRequest> DecodeRequest(std::string_view payload) {
  Reader r(payload);
  ConversionRequest request;
  const uint8_t kind = r.U8();
  // Enum bytes past the last known value are refused at once rather than cast.
  if (kind > uint8_t(ConversionKind::Xto)) return std::nullopt;
  request.kind = ConversionKind(kind);
  request.type = r.Text(kMaxTypeWordBytes);
  request.pdfPhysicalLayout = r.Bool();
  request.pdfPageBreaks = r.Bool();
  // Signed fields travel as their 32-bit pattern: -1 is written as FF FF FF FF and comes back as
  // -1.
  request.pdfFirstPage = int32_t(r.U32());
  request.pdfLastPage = int32_t(r.U32());
  request.maxOutputBytes = r.U64();
  const uint8_t format = r.U8();
  if (format > uint8_t(OutputFormat::Json)) return std::nullopt;
  request.format = OutputFormat(format);
  request.sourceName = r.Text(kMaxSourceNameBytes);
  if (!r.Done()) return std::nullopt;
  return request;
}

std::string EncodeAnswer(const ConversionAnswer& answer) {
  Writer w;
  w.U32(uint32_t(answer.exitCode));
  w.U32(uint32_t(answer.libraryCode));
  w.U8(answer.written);
  w.U8(answer.tooLarge);
  w.U8(answer.outOfMemory);
  w.Text(answer.note, kMaxNoteBytes);
  return w.Take();
}

std::optional<ConversionAnswer> DecodeAnswer(std::string_view payload) {
  Reader r(payload);
  ConversionAnswer answer;
  answer.exitCode = int32_t(r.U32());
  answer.libraryCode = int32_t(r.U32());
  answer.written = r.Bool();
  answer.tooLarge = r.Bool();
  answer.outOfMemory = r.Bool();
  answer.note = r.Text(kMaxNoteBytes);
  if (!r.Done()) return std::nullopt;
  return answer;
}

// Names come in table order and unknown bits are ignored: 0x6 gives "seccomp, Landlock".
std::string SandboxLayerNames(uint32_t layers) {
  static constexpr struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {{kLayerNoNewPrivileges, "no-new-privileges"},
                {kLayerSeccomp, "seccomp"},
                {kLayerLandlock, "Landlock"},
                {kLayerResourceLimits, "resource limits"}};
  std::string out;
  for (const auto& n : kNames) {
    if (!(layers & n.bit)) continue;
    if (!out.empty()) out += ", ";
    out += n.name;
  }
  return out;
}
