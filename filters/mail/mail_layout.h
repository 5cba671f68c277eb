// Mail as text, the same for every mail format: "Name: value" header lines,
// a blank line, the body, then for each attachment a line "Attachment: NAME"
// followed by its text when it is a document this program reads.
//
// Besides the text: Subject, From and Date are the title, author and
// creation date of the metadata, and each attachment is an Attachment
// section (name and type) holding its document's own structure; the
// "Attachment: NAME" line is layout.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filters/core/chunk_filter.h"
#include "filters/core/nested_document.h"

class MailWriter {
 public:
  // A mail after other text (an attached message) starts on a new line.
  explicit MailWriter(ChunkSink& sink) : sink_(sink), anyLine_(sink.TotalChars() > 0 || !sink.Entries().empty()) {}

  // A header line; empty values are left out. The lines are held until the
  // body, an attachment or Finish, so that the metadata they give comes
  // before any text.
  void Header(std::u16string_view name, std::u16string_view value);
  // Writes the header lines held, for a message that has nothing more.
  void Finish();
  // Body text, one chunk per line; the first body part ends the headers.
  void BodyText(std::u16string_view text);
  // Body HTML (UTF-8) as the HTML filter reads it.
  HRESULT BodyHtml(std::string_view utf8);
  // Body bytes in an unknown charset: valid UTF-8, else windows-1252;
  // HTML by the browser's sniffing rules.
  HRESULT BodyBytes(std::string_view bytes, bool html);
  // An RTF body, read by the RTF filter when this program has one.
  HRESULT BodyRtf(std::string_view rtf);
  // The attachment's line, then its text when it is a type we read.
  void Attachment(std::u16string_view name, std::string_view bytes);
  // Only the attachment's line, for an attachment the caller reads itself
  // and then ends with EndAttachment.
  void BeginAttachment(std::u16string_view name);
  void EndAttachment();

 private:
  void EndHeaders();
  ChunkSink& sink_;
  std::vector<std::u16string> headerLines_;
  std::vector<std::pair<std::string_view, std::string>> headerMetadata_;
  NestedBudget budget_;
  bool anyLine_;
  bool headersEnded_ = false;
};

// A mail date ("Tue, 1 Jul 2003 10:52:37 +0200", the weekday and seconds
// optional) in ISO 8601 ("2003-07-01T10:52:37+02:00"); empty when it is not
// such a date.
std::string MailDateToIso(std::u16string_view date);

// Mail bodies and headers: the largest mail file read.
constexpr uint64_t kMaxMailBytes = uint64_t(256) * 1024 * 1024;
