#include "filters/mail/mail_layout.h"

#include "filters/embedded/embedded_documents.h"
#include "filters/html/html_charset.h"
#include "filters/html/html_text.h"
#include "platform/core/text.h"

void MailWriter::Header(std::u16string_view name, std::u16string_view value) {
  if (value.empty()) return;
  std::u16string line(name);
  line += u": ";
  // A header is one line, whatever its value held.
  for (char16_t c : value) line.push_back(c == u'\r' || c == u'\n' ? u' ' : c);
  sink_.Chunk(anyLine_ ? CHUNK_EOP : CHUNK_NO_BREAK, line);
  anyLine_ = true;
}

void MailWriter::EndHeaders() {
  if (headersEnded_) return;
  headersEnded_ = true;
  if (anyLine_) sink_.Begin(CHUNK_EOP);  // the blank line between headers and body
}

void MailWriter::BodyText(std::u16string_view text) {
  EndHeaders();
  AppendLines(sink_, text, anyLine_);
}

HRESULT MailWriter::BodyHtml(std::string_view utf8) {
  EndHeaders();
  ChunkSink html;
  const HRESULT hr = EmitHtmlText(utf8, html, HtmlTitle::Skip);
  ChunkSink::Entry entry;
  for (bool partStart = true; html.Take(entry); partStart = false) {
    sink_.Chunk(!anyLine_ ? CHUNK_NO_BREAK : partStart ? CHUNK_EOP : entry.breakType, entry.text);
    anyLine_ = true;
  }
  return hr;
}

HRESULT MailWriter::BodyBytes(std::string_view bytes, bool html) {
  if (html) return BodyHtml(DecodeHtmlToUtf8(bytes));
  if (IsValidUtf8(bytes)) {
    BodyText(Utf8ToUtf16(bytes));
  } else if (auto legacy = DecodeCharset(bytes, "WINDOWS-1252")) {
    BodyText(*legacy);
  } else {
    BodyText(Utf8ToUtf16(bytes));
  }
  return S_OK;
}

void MailWriter::AttachmentLine(std::u16string_view name) {
  EndHeaders();
  sink_.Chunk(anyLine_ ? CHUNK_EOP : CHUNK_NO_BREAK, std::u16string(u"Attachment: ") + std::u16string(name));
  anyLine_ = true;
}

void MailWriter::Attachment(std::u16string_view name, std::string_view bytes) {
  AttachmentLine(name);
  // Damage inside one attachment costs only that attachment's text.
  if (CanReadNested(name)) {
    if (budget_.Take()) EmitNestedDocument(name, bytes, sink_);
    return;
  }
  // A name that does not say the type ("scan", "ATT00001.bin", a mail
  // client's "application/pdf" part without a name): the content says it.
  if (!MayHoldEmbeddedDocument(bytes) || bytes.size() > kMaxNestedDocumentBytes) return;
  const auto inner = UnwrapEmbeddedObject(name.empty() ? u"attachment" : name, std::string(bytes));
  if (inner && CanReadNested(inner->name) && budget_.Take()) EmitNestedDocument(inner->name, inner->bytes, sink_);
}

HRESULT MailWriter::BodyRtf(std::string_view rtf) {
  EndHeaders();
  if (!CanReadNested(u"body.rtf")) return S_OK;
  const HRESULT hr = EmitNestedDocument(u"body.rtf", rtf, sink_);
  anyLine_ = true;
  return hr == FILTER_E_EMBEDDING_UNAVAILABLE ? S_OK : hr;
}
