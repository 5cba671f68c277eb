/*
 * Reads a mail stored as a compound file. Each property of the message, a recipient or an
 * attachment is either a fixed-size entry in a properties stream or a stream of its own, named by
 * id and type. ExtractMsg opens the file, and MessageReader::Read turns the root storage's
 * properties into MailWriter calls: From, To, Cc, Date, Subject, the body, then the attachments.
 * An attached message is a storage read by the same Read, one level deeper. open_ holds the chain
 * of storages being read, so a loop back is flagged as damage, while readMessages_ and readData_
 * keep shared storages and streams from being read twice.
 */
#include "filters/msg/msg_filter.h"

#include <cstdio>
#include <ctime>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "filters/core/filter_input.h"
#include "filters/core/nested_document.h"
#include "filters/core/registry.h"
#include "filters/mail/mail_layout.h"
#include "filters/msg/rtf_compressed.h"
#include "platform/compound/compound_file.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/text.h"

namespace {

// Property ids.
constexpr uint16_t kSubject = 0x0037;
constexpr uint16_t kTransportHeaders = 0x007D;
constexpr uint16_t kClientSubmitTime = 0x0039;
constexpr uint16_t kSentRepresentingName = 0x0042;
constexpr uint16_t kSentRepresentingEmail = 0x0065;
constexpr uint16_t kSenderName = 0x0C1A;
constexpr uint16_t kSenderEmail = 0x0C1F;
constexpr uint16_t kRecipientType = 0x0C15;
constexpr uint16_t kDisplayCc = 0x0E03;
constexpr uint16_t kDisplayTo = 0x0E04;
constexpr uint16_t kDeliveryTime = 0x0E06;
constexpr uint16_t kBody = 0x1000;
constexpr uint16_t kRtfCompressed = 0x1009;
constexpr uint16_t kHtml = 0x1013;
constexpr uint16_t kDisplayName = 0x3001;
constexpr uint16_t kEmailAddress = 0x3003;
constexpr uint16_t kAttachData = 0x3701;
constexpr uint16_t kAttachFilename = 0x3704;
constexpr uint16_t kAttachLongFilename = 0x3707;
constexpr uint16_t kSmtpAddress = 0x39FE;
constexpr uint16_t kInternetCodepage = 0x3FDE;
constexpr uint16_t kMessageCodepage = 0x3FFD;
constexpr uint16_t kSenderSmtpAddress = 0x5D01;
constexpr uint16_t kSentRepresentingSmtpAddress = 0x5D02;

// Property types.
constexpr uint16_t kTypeLong = 0x0003;
constexpr uint16_t kTypeTime = 0x0040;
constexpr uint16_t kTypeString8 = 0x001E;
constexpr uint16_t kTypeUnicode = 0x001F;
constexpr uint16_t kTypeBinary = 0x0102;
constexpr uint16_t kTypeObject = 0x000D;

// Recipients and attachments read from one message.
constexpr size_t kMaxRecipients = 10000;
// Past these counts, further recipient or attachment storages are skipped unread.
constexpr size_t kMaxAttachments = 10000;

// The header before the fixed-size property entries of a properties stream:
// the message's own, an attached message's, a recipient's or attachment's.
constexpr size_t kTopHeaderBytes = 32;
constexpr size_t kEmbeddedHeaderBytes = 24;
constexpr size_t kChildHeaderBytes = 8;

// Four upper-case hex digits, so id 0x0037 with type 0x001F names the stream
// "__substg1.0_0037001F".
std::string Hex4(uint16_t v) {
  char s[5];
  std::snprintf(s, sizeof s, "%04X", v);
  return s;
}

// One storage of properties: the message, a recipient, or an attachment.
class PropertyStorage {
 public:
  // Fixed entries are 16 bytes each: type, id, four skipped bytes, then an 8-byte value. A missing
  // properties stream leaves no fixed properties, and a trailing piece shorter than 16 bytes is
  // ignored. When an id repeats, its last entry wins.
  PropertyStorage(const CompoundFile& file, std::string path, size_t headerBytes)
      : file_(file), path_(std::move(path)) {
    StreamData data;
    if (file_.ReadStream(Join("__properties_version1.0"), data)) {
      ByteCursor cursor(std::span<const uint8_t>(data.bytes), headerBytes);
      while (cursor.Has(16)) {
        const uint16_t type = cursor.U16();
        const uint16_t id = cursor.U16();
        cursor.Skip(4);
        fixed_[id] = {type, cursor.U64()};
      }
    }
  }

  // The root storage has an empty path, so its stream names stand alone; all others become
  // "path/name".
  std::string Join(std::string_view name) const { return path_.empty() ? std::string(name) : path_ + "/" + std::string(name); }
  const std::string& Path() const { return path_; }

  // An entry stored under a different type counts as absent, so a long is never read as a time.
  std::optional<uint64_t> Fixed(uint16_t id, uint16_t type) const {
    const auto it = fixed_.find(id);
    if (it == fixed_.end() || it->second.first != type) return std::nullopt;
    return it->second.second;
  }

  bool Binary(uint16_t id, std::string& out) const { return Stream(id, kTypeBinary, out); }

  // A string property, Unicode or 8-bit in the message's code page.
  std::u16string String(uint16_t id, const char* charset) const {
    std::string bytes;
    if (Stream(id, kTypeUnicode, bytes)) {
      std::u16string text;
      for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
      while (!text.empty() && text.back() == 0) text.pop_back();
      return text;
    }
    if (Stream(id, kTypeString8, bytes)) {
      while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
      if (IsValidUtf8(bytes) && charset && std::string_view(charset) == "UTF-8") return Utf8ToUtf16(bytes);
      if (auto decoded = DecodeCharset(bytes, charset ? charset : "WINDOWS-1252")) return *decoded;
      return Utf8ToUtf16(bytes);
    }
    return {};
  }

  // Reads the property's own stream, named from the storage path, the id and the type. Returns
  // false when the file has no such stream.
  bool Stream(uint16_t id, uint16_t type, std::string& out) const {
    StreamData data;
    if (!file_.ReadStream(Join("__substg1.0_" + Hex4(id) + Hex4(type)), data)) return false;
    out.assign(data.bytes.begin(), data.bytes.end());
    return true;
  }

 private:
  const CompoundFile& file_;
  std::string path_;
  // Maps a property id to its declared type and the raw 8-byte value of its fixed entry.
  std::map<uint16_t, std::pair<uint16_t, uint64_t>> fixed_;
};

// "Thu, 14 Jun 2007 09:42:53 +0000" from a FILETIME (100 ns since 1601).
std::u16string FormatTime(uint64_t fileTime) {
  // FILETIME ticks from 1601 to 1970; earlier times give no date. For example, kUnixEpoch +
  // 10000000 is one second later, giving "Thu, 01 Jan 1970 00:00:01 +0000".
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  if (fileTime < kUnixEpoch) return {};
  const time_t seconds = time_t((fileTime - kUnixEpoch) / 10000000ull);
  std::tm tm{};
  if (!gmtime_r(&seconds, &tm)) return {};
  char text[64];
  if (std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm) == 0) return {};
  return Utf8ToUtf16(text);
}

// A header's unfolded value from a message's transport headers (the header
// block as received); empty when absent or when it holds encoded words,
// which the properties give decoded.
std::u16string TransportHeader(std::u16string_view headers, std::u16string_view name) {
  // Finds the first line whose text before ':' equals name, comparing letters without regard to
  // ASCII case. It then joins continuation lines, turns CR and tabs into spaces, collapses runs of
  // spaces and trims the ends. For example, "To: a@x\r\n\tb@y\r\n" gives "a@x b@y".
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find(u'\n', start);
    if (end == std::u16string_view::npos) end = headers.size();
    const std::u16string_view line = headers.substr(start, end - start);
    if (line.size() > name.size() && line[name.size()] == u':') {
      bool same = true;
      for (size_t i = 0; i < name.size() && same; ++i) same = (line[i] | 0x20) == (name[i] | 0x20);
      if (same) {
        std::u16string value(line.substr(name.size() + 1));
        // Continuation lines start with white space.
        while (end + 1 < headers.size() && (headers[end + 1] == u' ' || headers[end + 1] == u'\t')) {
          const size_t next = std::min(headers.find(u'\n', end + 1), headers.size());
          value += headers.substr(end + 1, next - end - 1);
          end = next;
        }
        std::u16string out;
        for (char16_t c : value) {
          const bool space = c == u' ' || c == u'\t' || c == u'\r';
          if (space && (out.empty() || out.back() == u' ')) continue;
          out.push_back(space ? u' ' : c);
        }
        while (!out.empty() && out.back() == u' ') out.pop_back();
        return out.find(u"=?") == std::u16string::npos ? out : std::u16string();
      }
    }
    start = end + 1;
  }
  return {};
}

std::u16string Address(std::u16string name, const std::u16string& email) {
  if (email.empty() || email == name) return name;
  // Outlook often takes the address itself, quoted, as the display name.
  if (name.size() == email.size() + 2 && (name.front() == u'\'' || name.front() == u'"') && name.back() == name.front() &&
      std::u16string_view(name).substr(1, email.size()) == email)
    return email;
  if (name.empty()) return email;
  return name + u" <" + email + u">";
}

class MessageReader {
 public:
  MessageReader(const CompoundFile& file, ChunkSink& sink) : file_(file), sink_(sink) {
    // The root's identity starts the chain of open messages, so an attachment that points back at
    // the root is caught as a loop.
    if (const auto root = file.Stat("")) open_.push_back(root->identity);
  }

  // Each message, nested ones included, gets its own MailWriter, which starts on a new line when
  // text precedes it. headerBytes is the header size of this storage's properties stream; depth
  // counts the enclosing messages.
  HRESULT Read(const std::string& path, size_t headerBytes, int depth) {
    MailWriter mail(sink_);
    const PropertyStorage message(file_, path, headerBytes);
    int codePage = 0;
    if (auto cp = message.Fixed(kInternetCodepage, kTypeLong)) codePage = int(*cp);
    // Read second, the message code page overrides the internet code page when both are set. With
    // neither set, codePage stays 0.
    if (auto cp = message.Fixed(kMessageCodepage, kTypeLong)) codePage = int(*cp);
    const char* charset = CharsetOfCodePage(codePage);

    // The headers as received name addresses and time as the sender wrote
    // them; the properties are the fallback.
    const std::u16string transport = message.String(kTransportHeaders, charset);
    // The sender's name and address each take the first non-empty property in this order. A From
    // transport header replaces both.
    std::u16string from = message.String(kSenderName, charset);
    if (from.empty()) from = message.String(kSentRepresentingName, charset);
    std::u16string email = message.String(kSenderSmtpAddress, charset);
    if (email.empty()) email = message.String(kSentRepresentingSmtpAddress, charset);
    if (email.empty()) email = message.String(kSenderEmail, charset);
    if (email.empty()) email = message.String(kSentRepresentingEmail, charset);
    const std::u16string sentFrom = TransportHeader(transport, u"From");
    mail.Header(u"From", sentFrom.empty() ? Address(from, email) : sentFrom);

    std::u16string to, cc;
    // Recipient storages come first, and the display lists are used only when those give nothing.
    // A To or Cc transport header replaces either.
    Recipients(message, charset, to, cc);
    if (to.empty()) to = message.String(kDisplayTo, charset);
    if (cc.empty()) cc = message.String(kDisplayCc, charset);
    if (std::u16string sent = TransportHeader(transport, u"To"); !sent.empty()) to = sent;
    if (std::u16string sent = TransportHeader(transport, u"Cc"); !sent.empty()) cc = sent;
    mail.Header(u"To", to);
    mail.Header(u"Cc", cc);
    if (std::u16string sent = TransportHeader(transport, u"Date"); !sent.empty()) {
      mail.Header(u"Date", sent);
    } else {
      // Without a Date transport header, the submit time is used, else the delivery time. With
      // neither, there is no Date line.
      auto time = message.Fixed(kClientSubmitTime, kTypeTime);
      if (!time) time = message.Fixed(kDeliveryTime, kTypeTime);
      if (time) mail.Header(u"Date", FormatTime(*time));
    }
    mail.Header(u"Subject", message.String(kSubject, charset));

    // The body comes before the attachments. Finish writes the held headers of a message that has
    // neither. Only the body's result is returned; attachments report no failure.
    HRESULT result = Body(mail, message, charset, codePage);
    Attachments(mail, message, charset, depth);
    mail.Finish();
    return result;
  }

  // An attached message that is one of the messages that hold it: the
  // file refers to itself.
  bool damaged = false;

 private:
  // Recipient storages past kMaxRecipients are skipped. A missing recipient type counts as To. In
  // the type's low four bits, 1 means To and 2 means Cc; any other value goes to ignored_ and is
  // dropped.
  void Recipients(const PropertyStorage& message, const char* charset, std::u16string& to, std::u16string& cc) {
    size_t count = 0;
    for (const std::string& name : file_.List(message.Path())) {
      if (!name.starts_with("__recip_version1.0_#") || ++count > kMaxRecipients) continue;
      const PropertyStorage recipient(file_, message.Join(name), kChildHeaderBytes);
      std::u16string email = recipient.String(kSmtpAddress, charset);
      if (email.empty()) email = recipient.String(kEmailAddress, charset);
      const std::u16string line = Address(recipient.String(kDisplayName, charset), email);
      if (line.empty()) continue;
      const auto type = recipient.Fixed(kRecipientType, kTypeLong).value_or(1);
      std::u16string& list = (type & 0xF) == 2 ? cc : (type & 0xF) == 1 ? to : ignored_;
      if (!list.empty()) list += u", ";
      list += line;
    }
  }

  // The first body form present wins: plain text, HTML bytes, HTML as a string property, then
  // compressed RTF. With none of them the message has no body and the result is S_OK.
  HRESULT Body(MailWriter& mail, const PropertyStorage& message, const char* charset, int codePage) {
    if (std::u16string body = message.String(kBody, charset); !body.empty()) {
      mail.BodyText(body);
      return S_OK;
    }
    std::string html;
    // BodyBytes sniffs the encoding of the HTML bytes when the code page is 65001, when there is
    // no charset, or when the charset cannot decode them. Otherwise they are decoded in the
    // charset.
    if (message.Binary(kHtml, html)) {
      // HTML kept as bytes in the message's internet code page.
      if (codePage == 65001 || !charset) return mail.BodyBytes(html, true);
      if (auto decoded = DecodeCharset(html, charset)) return mail.BodyHtml(Utf16ToUtf8(*decoded));
      return mail.BodyBytes(html, true);
    }
    if (std::u16string text = message.String(kHtml, charset); !text.empty()) return mail.BodyHtml(Utf16ToUtf8(text));
    std::string compressed, rtf;
    // RTF that fails to decompress is dropped, as if it were absent.
    if (message.Binary(kRtfCompressed, compressed) && DecompressRtf(compressed, rtf) == RtfCompressedStatus::Ok)
      return mail.BodyRtf(rtf);
    return S_OK;
  }

  // Attachment storages past kMaxAttachments are skipped. The name is the long file name, else the
  // short one, else the display name.
  void Attachments(MailWriter& mail, const PropertyStorage& message, const char* charset, int depth) {
    size_t count = 0;
    for (const std::string& name : file_.List(message.Path())) {
      if (!name.starts_with("__attach_version1.0_#") || ++count > kMaxAttachments) continue;
      const PropertyStorage attachment(file_, message.Join(name), kChildHeaderBytes);
      std::u16string fileName = attachment.String(kAttachLongFilename, charset);
      if (fileName.empty()) fileName = attachment.String(kAttachFilename, charset);
      if (fileName.empty()) fileName = attachment.String(kDisplayName, charset);
      const std::string embedded = attachment.Join("__substg1.0_" + Hex4(kAttachData) + Hex4(kTypeObject));
      // A non-empty listing under the object property means the attachment is itself a storage: an
      // attached message.
      if (!file_.List(embedded).empty()) {
        // An attached message is a storage of this file, read as a message.
        if (fileName.empty()) fileName = u"message.msg";
        mail.BeginAttachment(fileName);
        // The attachment's line is written even when its message is not read. A loop marks damage,
        // while a storage already read, nesting past kMaxNestingDepth or a spent nested-document
        // budget leave only the line.
        const auto stat = file_.Stat(embedded);
        // A message that holds itself is damage; storages shared by several
        // attachments are read once.
        if (stat && std::find(open_.begin(), open_.end(), stat->identity) != open_.end()) {
          damaged = true;
        } else if (stat && readMessages_.insert(stat->identity).second &&
                   depth + NestingDepth() < kMaxNestingDepth && TakeNestedDocument()) {
          // The storage is pushed onto the chain around the nested Read, so a descendant that
          // points back here is caught. The nested Read's result is not kept.
          open_.push_back(stat->identity);
          Read(embedded, kEmbeddedHeaderBytes, depth + 1);
          open_.pop_back();
        }
        mail.EndAttachment();
        continue;
      }
      // Attachments that share one stream are read (and copied) once, and
      // no copy passes the document's budget.
      const auto data = file_.Stat(attachment.Join("__substg1.0_" + Hex4(kAttachData) + Hex4(kTypeBinary)));
      // A missing data stream, a storage in its place, a stream already read for another
      // attachment, or bytes past the budget each leave only the attachment's line.
      if (!data || data->storage || !readData_.insert(data->identity).second || !TakeNestedBytes(data->size)) {
        mail.BeginAttachment(fileName);
        mail.EndAttachment();
        continue;
      }
      std::string bytes;
      attachment.Binary(kAttachData, bytes);
      mail.Attachment(fileName, bytes);
    }
  }

  const CompoundFile& file_;
  ChunkSink& sink_;
  // Recipients that are neither To nor Cc collect here and are never written.
  std::u16string ignored_;
  // The messages being read, outermost first, by storage identity.
  std::vector<uint64_t> open_;
  // Storage identities of the attached messages already read.
  std::set<uint64_t> readMessages_;
  // Stream identities of the attachment data already read.
  std::set<uint64_t> readData_;
};

}  // namespace

HRESULT ExtractMsg(std::string_view bytes, ChunkSink& sink) {
  CompoundFile file(bytes);
  // A file that is not compound is not this format; a damaged one is reported as corrupt.
  switch (file.Status()) {
    case CompoundFile::OpenStatus::NotCompound: return FILTER_E_UNKNOWNFORMAT;
    case CompoundFile::OpenStatus::Damaged: return E_FILE_CORRUPT;
    case CompoundFile::OpenStatus::Ok: break;
  }
  // A compound file without the root properties stream is some other kind of document.
  if (!file.HasStream("__properties_version1.0")) return FILTER_E_UNKNOWNFORMAT;
  MessageReader reader(file, sink);
  const HRESULT hr = reader.Read("", kTopHeaderBytes, 0);
  // Damage found along the way turns a success into E_FILE_CORRUPT; the text already given to the
  // sink stays.
  return reader.damaged && SUCCEEDED(hr) ? E_FILE_CORRUPT : hr;
}

FilterBase* CreateMsgFilter() { return new WholeFileFilter<ExtractMsg, kMaxMailBytes>(); }

QM_REGISTER_FILTER(u"msg", CreateMsgFilter);
