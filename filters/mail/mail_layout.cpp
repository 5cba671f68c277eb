/*
 * Lays out a mail of any format as text and metadata through MailWriter. Header lines and the
 * metadata they give are held until EndHeaders or Finish writes the metadata first and then the
 * lines. EndHeaders runs once, on the first body part or attachment, and adds the blank line. Body
 * parts are appended with their own breaks. Each attachment opens an Attachment section, whose
 * text comes from the nested-document readers when its name or content gives a type read here.
 * anyLine_ tells whether text precedes, so that the first line written into an empty sink takes no
 * break.
 */
#include "filters/mail/mail_layout.h"

#include <array>
#include <cstdio>

#include "filters/core/registry.h"

#include "filters/embedded/embedded_documents.h"
#include "filters/html/html_charset.h"
#include "filters/html/html_text.h"
#include "platform/core/text.h"

// The metadata takes the value after "Name: ", after its line breaks have become spaces. A Date
// that MailDateToIso cannot read adds only the line and no created date.
void MailWriter::Header(std::u16string_view name, std::u16string_view value) {
  if (value.empty()) return;
  std::u16string line(name);
  line += u": ";
  // A header is one line, whatever its value held.
  for (char16_t c : value) line.push_back(c == u'\r' || c == u'\n' ? u' ' : c);
  if (name == u"Subject") headerMetadata_.emplace_back("title", Utf16ToUtf8(line.substr(name.size() + 2)));
  else if (name == u"From") headerMetadata_.emplace_back("author", Utf16ToUtf8(line.substr(name.size() + 2)));
  else if (name == u"Date")
    if (std::string iso = MailDateToIso(value); !iso.empty()) headerMetadata_.emplace_back("created", std::move(iso));
  headerLines_.push_back(std::move(line));
}

void MailWriter::Finish() {
  for (const auto& [key, value] : headerMetadata_) sink_.Metadata(key, value);
  for (const std::u16string& line : headerLines_) {
    // Each header line is its own paragraph. Both lists are cleared afterwards, so calling Finish
    // again, or EndHeaders later, writes nothing twice.
    sink_.Chunk(anyLine_ ? CHUNK_EOP : CHUNK_NO_BREAK, line);
    anyLine_ = true;
  }
  headerMetadata_.clear();
  headerLines_.clear();
}

std::string MailDateToIso(std::u16string_view date) {
  std::string text = Utf16ToUtf8(date);
  // A weekday ends in a comma near the start. Dropping everything up to it leaves " 1 Jul 2003
  // 10:52:37 +0200" for the scan.
  if (const size_t comma = text.find(','); comma != std::string::npos && comma < 10) text.erase(0, comma + 1);
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  char month[4] = {}, zone[8] = {};
  // Day, month, year, hour and minute are required. %n records where the scan stopped, which is
  // just before any seconds.
  if (std::sscanf(text.c_str(), " %2d %3s %4d %2d:%2d%n", &day, month, &year, &hour, &minute, &used) != 5) return {};
  const char* rest = text.c_str() + used;
  if (*rest == ':') {
    int consumed = 0;
    if (std::sscanf(rest, ":%2d%n", &second, &consumed) != 1) return {};
    rest += consumed;
  }
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  int monthNumber = 0;
  for (size_t m = 0; m < kMonths.size(); ++m) {
    const std::string_view name = kMonths[m];
    if ((month[0] | 0x20) == name[0] && (month[1] | 0x20) == name[1] && (month[2] | 0x20) == name[2])
      monthNumber = int(m) + 1;
  }
  // For example, 03 becomes 2003 and 97 becomes 1997.
  if (year < 100) year += year < 50 ? 2000 : 1900;  // two-digit years of old mail
  if (!monthNumber || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year > 9999) return {};
  char iso[40];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", year, monthNumber, day, hour, minute, second);
  std::string out = iso;
  // A numeric zone "+0200" becomes "+02:00" and the UTC names become Z. Any other zone, such as
  // "EST", leaves the time without an offset.
  if (std::sscanf(rest, " %7s", zone) == 1) {
    const std::string_view z = zone;
    if (z.size() == 5 && (z[0] == '+' || z[0] == '-') && z.find_first_not_of("0123456789", 1) == std::string_view::npos)
      out += std::string(z.substr(0, 3)) + ":" + std::string(z.substr(3));
    else if (z == "GMT" || z == "UT" || z == "UTC" || z == "Z")
      out += "Z";
  }
  return out;
}

// Runs only once, so later body parts and attachments do not repeat the header lines or the blank
// line.
void MailWriter::EndHeaders() {
  if (headersEnded_) return;
  headersEnded_ = true;
  Finish();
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
  // The HTML is read into a sink of its own so its entries can be given new breaks. The first text
  // of the whole mail takes no break, this part's first entry starts a paragraph, and the rest
  // keep the breaks the HTML reader gave them. The reader's result is returned only after its text
  // is kept.
  for (bool partStart = true; html.Take(entry); partStart = false) {
    AppendEntry(sink_, std::move(entry), !anyLine_ ? CHUNK_NO_BREAK : partStart ? CHUNK_EOP : entry.breakType);
    anyLine_ = true;
  }
  return hr;
}

HRESULT MailWriter::BodyBytes(std::string_view bytes, bool html) {
  // Text that is not valid UTF-8 is read as windows-1252. Should that decoding fail too, the bytes
  // go through the UTF-8 conversion as they are.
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

void MailWriter::BeginAttachment(std::u16string_view name) {
  EndHeaders();
  // The section's type is judged from the name alone, through the filter registry.
  sink_.BeginSection(stream::SectionKind::Attachment, 0, Utf16ToUtf8(name), Utf16ToUtf8(FilterTypeOfPath(name)));
  sink_.BeginLayout();
  sink_.Chunk(anyLine_ ? CHUNK_EOP : CHUNK_NO_BREAK, std::u16string(u"Attachment: ") + std::u16string(name));
  sink_.EndLayout();
  anyLine_ = true;
}

void MailWriter::EndAttachment() { sink_.EndSection(stream::SectionKind::Attachment); }

void MailWriter::Attachment(std::u16string_view name, std::string_view bytes) {
  BeginAttachment(name);
  // Damage inside one attachment costs only that attachment's text.
  if (CanReadNested(name)) {
    // When budget_.Take() refuses, the attachment keeps only its line.
    if (budget_.Take()) EmitNestedDocument(name, bytes, sink_);
  } else if (MayHoldEmbeddedDocument(bytes) && bytes.size() <= kMaxNestedDocumentBytes) {
    // A name that does not say the type ("scan", "ATT00001.bin", a mail
    // client's "application/pdf" part without a name): the content says it.
    const auto inner = UnwrapEmbeddedObject(name.empty() ? u"attachment" : name, std::string(bytes));
    // The unwrapped document is read only when its own name gives a readable type and the budget
    // still allows it.
    if (inner && CanReadNested(inner->name) && budget_.Take()) EmitNestedDocument(inner->name, inner->bytes, sink_);
  }
  // The section is closed on every path, whether or not its text was read.
  EndAttachment();
}

HRESULT MailWriter::BodyRtf(std::string_view rtf) {
  EndHeaders();
  // Without an RTF reader the body is left out and anyLine_ stays as it was. An unavailable
  // embedding is not an error for the mail.
  if (!CanReadNested(u"body.rtf")) return S_OK;
  const HRESULT hr = EmitNestedDocument(u"body.rtf", rtf, sink_);
  anyLine_ = true;
  return hr == FILTER_E_EMBEDDING_UNAVAILABLE ? S_OK : hr;
}
