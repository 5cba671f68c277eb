// The content filter for mail messages (.eml): MIME through the MIME module.
#include "filters/core/chunk_filter.h"
#include "filters/core/filter_input.h"
#include "filters/core/registry.h"
#include "filters/mail/eml_filter.h"
#include "filters/mail/mail_layout.h"
#include "filters/mail/mime_module.h"
#include "filters/core/module_loader.h"
#include "platform/core/text.h"

namespace {

MimeReadFunction MimeReader() {
  return reinterpret_cast<MimeReadFunction>(
      FilterModuleFunction(kMimeModuleFile, kMimeAbiSymbol, kMimeModuleAbi, kMimeReadSymbol));
}

struct Reading {
  MailWriter writer;
  HRESULT code = S_OK;
};

void OnHeader(void* context, const char* name, const char* value) {
  auto& r = *static_cast<Reading*>(context);
  r.writer.Header(Utf8ToUtf16(name), Utf8ToUtf16(value));
}

void OnBody(void* context, const char* data, size_t size, int html, int utf8) {
  auto& r = *static_cast<Reading*>(context);
  const std::string_view bytes(data, size);
  HRESULT hr = S_OK;
  if (!utf8) hr = r.writer.BodyBytes(bytes, html != 0);
  else if (html) hr = r.writer.BodyHtml(bytes);
  else r.writer.BodyText(Utf8ToUtf16(bytes));
  if (FAILED(hr) && SUCCEEDED(r.code)) r.code = hr;
}

void OnAttachment(void* context, const char* name, const char* data, size_t size) {
  auto& r = *static_cast<Reading*>(context);
  r.writer.Attachment(Utf8ToUtf16(name), std::string_view(data, size));
}

}  // namespace

HRESULT ExtractEml(std::string_view bytes, ChunkSink& sink) {
  const MimeReadFunction read = MimeReader();
  if (!read) return E_MODULE_NOT_FOUND;
  Reading reading{MailWriter(sink)};
  const MimeCallbacks callbacks{&reading, OnHeader, OnBody, OnAttachment};
  const int result = read(bytes.data(), bytes.size(), &callbacks);
  reading.writer.Finish();
  switch (result) {
    case kMimeOk:
      // Text with no header block gives the parser nothing; it is a body.
      if (sink.TotalChars() == 0 && sink.Entries().empty()) return reading.writer.BodyBytes(bytes, false);
      return reading.code;
    case kMimeTooComplex: return E_OUTOFMEMORY;
    default:
      // Text without a header block is a message of body alone, as mail
      // readers take it; bytes that are no text are no message.
      if (!bytes.empty() && bytes.find('\0') == std::string_view::npos) return reading.writer.BodyBytes(bytes, false);
      return FILTER_E_UNKNOWNFORMAT;
  }
}

FilterBase* CreateEmlFilter() { return new WholeFileFilter<ExtractEml, kMaxMailBytes>(); }

QM_REGISTER_FILTER(u"eml", CreateEmlFilter);
