// The content filter for mail messages (.eml): MIME through the MIME module.
#include <string>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/mail/eml_filter.h"
#include "filters/mail/mail_layout.h"
#include "filters/mail/mime_module.h"
#include "filters/core/module_loader.h"
#include "platform/core/text.h"

namespace {

// GMime holds every part it parses, about a kilobyte apiece, and several
// times the size of a header: a message is read up to the line where the
// part past this count would begin...
constexpr size_t kMaxMimeDelimiterLines = 10000;
// ...and with at most this much of its own header block (whole header
// lines; the rest of the block is left out).
constexpr size_t kMaxMailHeaderBytes = size_t(1) << 20;

// The message as it is given to the parser: `bytes`, or a copy cut to the
// bounds above (then `cut` is set).
std::string_view BoundedMessage(std::string_view bytes, std::string& copy, bool& cut) {
  size_t headerEnd = bytes.find("\n\r\n");
  if (const size_t lf = bytes.find("\n\n"); lf < headerEnd) headerEnd = lf;
  if (headerEnd != std::string_view::npos && headerEnd > kMaxMailHeaderBytes) {
    // Keep the header lines that fit, ending before a line that does not
    // continue the one before it.
    size_t keep = bytes.rfind('\n', kMaxMailHeaderBytes);
    while (keep != std::string_view::npos && keep > 0 && keep + 1 < bytes.size() &&
           (bytes[keep + 1] == ' ' || bytes[keep + 1] == '\t'))
      keep = bytes.rfind('\n', keep - 1);
    copy.assign(bytes.substr(0, keep == std::string_view::npos ? 0 : keep + 1));
    copy.append(bytes.substr(headerEnd + 1));
    bytes = copy;
    cut = true;
  }
  size_t lines = 0;
  for (size_t at = 0; at + 2 <= bytes.size();) {
    if (bytes[at] == '-' && bytes[at + 1] == '-' && ++lines > kMaxMimeDelimiterLines) {
      if (bytes.data() == copy.data()) copy.resize(at);
      else copy.assign(bytes.substr(0, at));
      cut = true;
      return copy;
    }
    const size_t lf = bytes.find('\n', at);
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  return bytes;
}

MimeReadFunction MimeReader() {
  return reinterpret_cast<MimeReadFunction>(
      FilterModuleFunction(kMimeModuleFile, kMimeAbiSymbol, kMimeModuleAbi, kMimeReadSymbol));
}

struct Reading {
  MailWriter writer;
  HRESULT code = S_OK;
  bool outOfMemory = false;
};

// The callbacks are called from the module's C frames, which an exception
// must not cross: a failed allocation ends the reading here, and the text
// given before it stands.
template <typename Step>
void Guarded(void* context, Step step) {
  auto& r = *static_cast<Reading*>(context);
  if (r.outOfMemory) return;
  try {
    step(r);
  } catch (...) {
    r.outOfMemory = true;
    r.code = E_OUTOFMEMORY;
  }
}

void OnHeader(void* context, const char* name, const char* value) {
  Guarded(context, [&](Reading& r) { r.writer.Header(Utf8ToUtf16(name), Utf8ToUtf16(value)); });
}

void OnBody(void* context, const char* data, size_t size, int html, int utf8) {
  Guarded(context, [&](Reading& r) {
    const std::string_view bytes(data, size);
    HRESULT hr = S_OK;
    if (!utf8) hr = r.writer.BodyBytes(bytes, html != 0);
    else if (html) hr = r.writer.BodyHtml(bytes);
    else r.writer.BodyText(Utf8ToUtf16(bytes));
    if (FAILED(hr) && SUCCEEDED(r.code)) r.code = hr;
  });
}

void OnAttachment(void* context, const char* name, const char* data, size_t size) {
  Guarded(context, [&](Reading& r) { r.writer.Attachment(Utf8ToUtf16(name), std::string_view(data, size)); });
}

}  // namespace

HRESULT ExtractEml(std::string_view whole, ChunkSink& sink) {
  const MimeReadFunction read = MimeReader();
  if (!read) return E_MODULE_NOT_FOUND;
  std::string copy;
  bool cut = false;
  const std::string_view bytes = BoundedMessage(whole, copy, cut);
  Reading reading{MailWriter(sink)};
  const MimeCallbacks callbacks{&reading, OnHeader, OnBody, OnAttachment};
  const int result = read(bytes.data(), bytes.size(), &callbacks);
  reading.writer.Finish();
  switch (result) {
    case kMimeOk:
      if (reading.outOfMemory) return E_OUTOFMEMORY;
      // Text with no header block gives the parser nothing; it is a body.
      if (sink.TotalChars() == 0 && sink.Entries().empty()) return reading.writer.BodyBytes(bytes, false);
      return cut && SUCCEEDED(reading.code) ? E_OUTOFMEMORY : reading.code;
    case kMimeTooComplex:
    case kMimeOutOfMemory: return E_OUTOFMEMORY;
    default:
      // Text without a header block is a message of body alone, as mail
      // readers take it; bytes that are no text are no message.
      if (!bytes.empty() && bytes.find('\0') == std::string_view::npos) return reading.writer.BodyBytes(bytes, false);
      return FILTER_E_UNKNOWNFORMAT;
  }
}

FilterBase* CreateEmlFilter() { return new WholeFileFilter<ExtractEml, kMaxMailBytes>(); }

QM_REGISTER_FILTER(u"eml", CreateEmlFilter);
