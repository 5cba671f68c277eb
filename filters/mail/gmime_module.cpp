// The MIME module: GMime parses the message; this walks its tree and hands
// the headers, the body and the attachments to the EML filter.
#include <gmime/gmime.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "filters/mail/mime_module.h"
#include "platform/core/mac_charsets.h"
#include "platform/core/text.h"

namespace {

// GMime's parser recurses for every nested multipart and message; a hostile
// message could nest deep enough to exhaust the stack. Messages that declare
// more boundaries or enclosed messages than this are refused unread.
constexpr size_t kMaxNestingMarks = 512;
// Our own walk stops descending here.
constexpr int kMaxWalkDepth = 64;

size_t CountMarks(std::string_view bytes) {
  size_t marks = 0;
  for (size_t i = 0; i + 8 <= bytes.size(); ++i) {
    const char c = bytes[i] | 0x20;
    if (c == 'b' && g_ascii_strncasecmp(bytes.data() + i, "boundary", 8) == 0) ++marks;
    else if (c == 'm' && i + 14 <= bytes.size() && g_ascii_strncasecmp(bytes.data() + i, "message/rfc822", 14) == 0)
      ++marks;
  }
  return marks;
}

template <typename T>
struct Unref {
  T* p;
  ~Unref() {
    if (p) g_object_unref(p);
  }
};

std::string Unfold(const char* value) {
  std::string out;
  bool space = false;
  for (const char* c = value; *c; ++c) {
    if (*c == '\r' || *c == '\n' || *c == '\t' || *c == ' ') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(*c);
  }
  return out;
}

// Some mailers put raw 8-bit bytes into a Q-encoded word. GMime would take
// them for bytes of the header's fallback charset, then decode the word's
// bytes again in the word's charset (mojibake); written as =XX they are
// what the sender meant, bytes of the word's charset.
std::string EscapeRawBytesInEncodedWords(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    const size_t start = raw.find("=?", i);
    if (start == std::string_view::npos) break;
    // =?charset?Q?text?=
    const size_t charsetEnd = raw.find('?', start + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= raw.size() || raw[charsetEnd + 2] != '?') {
      out.append(raw.substr(i, start + 2 - i));
      i = start + 2;
      continue;
    }
    const char encoding = char(raw[charsetEnd + 1] | 0x20);
    const size_t textStart = charsetEnd + 3;
    const size_t end = raw.find("?=", textStart);
    if (end == std::string_view::npos) break;
    out.append(raw.substr(i, textStart - i));
    for (size_t k = textStart; k < end; ++k) {
      const auto byte = static_cast<unsigned char>(raw[k]);
      if (encoding == 'q' && byte >= 0x80) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += '=';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      } else {
        out += raw[k];
      }
    }
    out += "?=";
    i = end + 2;
  }
  out.append(raw.substr(std::min(i, raw.size())));
  return out;
}

class Walker {
 public:
  Walker(const MimeCallbacks& cb, GMimeParserOptions* options) : cb_(cb), options_(options) {}

  void Headers(GMimeMessage* message) {
    // One From line, the first header's, as mail readers show it; the
    // recipients of every To and Cc header.
    Addresses(message, "From", HeaderChoice::First);
    Addresses(message, "To", HeaderChoice::All);
    Addresses(message, "Cc", HeaderChoice::All);
    if (const char* date = g_mime_object_get_header(GMIME_OBJECT(message), "Date")) {
      const std::string value = Unfold(date);
      if (!value.empty()) cb_.header(cb_.context, "Date", value.c_str());
    }
    if (const char* subject = g_mime_message_get_subject(message)) {
      const std::string value = Unfold(subject);
      cb_.header(cb_.context, "Subject", value.c_str());
    }
  }

  void Walk(GMimeObject* part, int depth) {
    if (!part || depth > kMaxWalkDepth) return;
    if (GMIME_IS_MULTIPART(part)) {
      GMimeMultipart* multipart = GMIME_MULTIPART(part);
      const int count = g_mime_multipart_get_count(multipart);
      GMimeContentType* type = g_mime_object_get_content_type(part);
      if (type && g_mime_content_type_is_type(type, "multipart", "alternative")) {
        // One rendition: plain text when there is one, else the richest.
        GMimeObject* chosen = nullptr;
        for (int i = 0; i < count && !chosen; ++i) {
          GMimeObject* child = g_mime_multipart_get_part(multipart, i);
          GMimeContentType* ct = g_mime_object_get_content_type(child);
          if (ct && g_mime_content_type_is_type(ct, "text", "plain") && !IsAttachment(child)) chosen = child;
        }
        if (!chosen && count > 0) chosen = g_mime_multipart_get_part(multipart, count - 1);
        Walk(chosen, depth + 1);
        return;
      }
      for (int i = 0; i < count; ++i) Walk(g_mime_multipart_get_part(multipart, i), depth + 1);
      return;
    }
    if (GMIME_IS_MESSAGE_PART(part)) {
      Enclosed(GMIME_MESSAGE_PART(part));
      return;
    }
    if (!GMIME_IS_PART(part)) return;
    GMimePart* leaf = GMIME_PART(part);
    GMimeContentType* type = g_mime_object_get_content_type(part);
    const bool text = type && g_mime_content_type_is_type(type, "text", "plain");
    const bool html = type && g_mime_content_type_is_type(type, "text", "html");
    if ((text || html) && !IsAttachment(part)) {
      Body(leaf, html);
      return;
    }
    const char* name = g_mime_part_get_filename(leaf);
    // Unnamed inline parts (a picture in the text) are no attachments.
    if (!name && !IsAttachment(part)) return;
    std::string bytes;
    Decoded(leaf, bytes);
    cb_.attachment(cb_.context, name ? name : "", bytes.data(), bytes.size());
  }

 private:
  static bool IsAttachment(GMimeObject* part) {
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(part);
    return d && g_mime_content_disposition_is_attachment(d);
  }

  enum class HeaderChoice { First, All };

  void Addresses(GMimeMessage* message, const char* name, HeaderChoice choice) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    if (!headers) return;
    std::string line;
    const int count = g_mime_header_list_get_count(headers);
    for (int i = 0; i < count; ++i) {
      GMimeHeader* header = g_mime_header_list_get_header_at(headers, i);
      const char* headerName = header ? g_mime_header_get_name(header) : nullptr;
      if (!headerName || g_ascii_strcasecmp(headerName, name) != 0) continue;
      const char* raw = g_mime_header_get_raw_value(header);
      if (!raw) continue;
      InternetAddressList* list = internet_address_list_parse(options_, EscapeRawBytesInEncodedWords(raw).c_str());
      if (!list) continue;
      Unref<InternetAddressList> hold{list};
      for (int k = 0; k < internet_address_list_length(list); ++k) {
        const std::string address = Address(internet_address_list_get_address(list, k));
        if (address.empty()) continue;
        if (!line.empty()) line += ", ";
        line += address;
      }
      if (choice == HeaderChoice::First) break;
    }
    if (!line.empty()) cb_.header(cb_.context, name, line.c_str());
  }

  // An address in its display form. A group without members keeps its
  // name ("undisclosed-recipients:;"): it still says who the mail went to.
  static std::string Address(InternetAddress* address) {
    if (!address) return {};
    if (INTERNET_ADDRESS_IS_GROUP(address) &&
        internet_address_list_length(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address))) == 0) {
      const char* groupName = internet_address_get_name(address);
      return groupName && *groupName ? Unfold(groupName) + ":;" : std::string();
    }
    char* value = internet_address_to_string(address, nullptr, FALSE);
    if (!value) return {};
    std::string unfolded = Unfold(value);
    g_free(value);
    return unfolded;
  }

  static void Decoded(GMimePart* part, std::string& out) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return;
    GMimeStream* stream = g_mime_stream_mem_new();
    Unref<GMimeStream> hold{stream};
    if (g_mime_data_wrapper_write_to_stream(content, stream) < 0) return;
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (array) out.assign(reinterpret_cast<const char*>(array->data), array->len);
  }

  void Body(GMimePart* part, bool html) {
    // GMime converts from the declared charset; without one, or when it
    // cannot, the filter judges the bytes itself.
    const char* charset = GMIME_IS_TEXT_PART(part) ? g_mime_text_part_get_charset(GMIME_TEXT_PART(part)) : nullptr;
    // GMime knows few of the Mac charsets: it would read such a body as
    // UTF-8 (or by an older Mac Icelandic table).
    if (charset && MacCharsetHighHalf(charset)) {
      std::string bytes;
      Decoded(part, bytes);
      const std::string text = Utf16ToUtf8(DecodeCharset(bytes, charset).value_or(std::u16string()));
      cb_.body(cb_.context, text.data(), text.size(), html, 1);
      return;
    }
    if (charset) {
      if (char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part))) {
        cb_.body(cb_.context, text, strlen(text), html, 1);
        g_free(text);
        return;
      }
    }
    std::string bytes;
    Decoded(part, bytes);
    cb_.body(cb_.context, bytes.data(), bytes.size(), html, 0);
  }

  void Enclosed(GMimeMessagePart* part) {
    GMimeMessage* message = g_mime_message_part_get_message(part);
    if (!message) return;
    const char* name = g_mime_object_get_content_disposition_parameter(GMIME_OBJECT(part), "filename");
    if (!name) name = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "name");
    std::string fallback;
    if (!name) {
      const char* subject = g_mime_message_get_subject(message);
      fallback = (subject && *subject ? Unfold(subject) : std::string("message")) + ".eml";
      name = fallback.c_str();
    }
    GMimeStream* stream = g_mime_stream_mem_new();
    Unref<GMimeStream> hold{stream};
    if (g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, stream) < 0) return;
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (!array) return;
    cb_.attachment(cb_.context, name, reinterpret_cast<const char*>(array->data), array->len);
  }

  const MimeCallbacks& cb_;
  GMimeParserOptions* options_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int QuillmereMimeAbi() { return kMimeModuleAbi; }

extern "C" __attribute__((visibility("default"))) int QuillmereMimeRead(const char* bytes, size_t size,
                                                                        const MimeCallbacks* callbacks) {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
  if (CountMarks(std::string_view(bytes, size)) > kMaxNestingMarks) return kMimeTooComplex;

  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes, size);
  Unref<GMimeStream> holdStream{stream};
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  Unref<GMimeParser> holdParser{parser};
  g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
  GMimeParserOptions* options = g_mime_parser_options_new();
  std::unique_ptr<GMimeParserOptions, void (*)(GMimeParserOptions*)> holdOptions(options, g_mime_parser_options_free);
  // Charsets tried for undeclared 8-bit headers: UTF-8, then Windows' Latin.
  const char* fallback[] = {"utf-8", "windows-1252", nullptr};
  g_mime_parser_options_set_fallback_charsets(options, fallback);
  GMimeMessage* message = g_mime_parser_construct_message(parser, options);
  if (!message) return kMimeNotMessage;
  Unref<GMimeMessage> holdMessage{message};
  // An exception must not leave through this C interface.
  try {
    Walker walker(*callbacks, options);
    walker.Headers(message);
    walker.Walk(g_mime_message_get_mime_part(message), 0);
  } catch (...) {
    return kMimeOutOfMemory;
  }
  return kMimeOk;
}
