// The MIME module: GMime parses the message; this walks its tree and hands
// the headers, the body and the attachments to the EML filter.
#include <gmime/gmime.h>

#include <mutex>
#include <string>
#include <string_view>

#include "filters/mail/mime_module.h"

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

class Walker {
 public:
  explicit Walker(const MimeCallbacks& cb) : cb_(cb) {}

  void Headers(GMimeMessage* message) {
    Addresses("From", g_mime_message_get_from(message));
    Addresses("To", g_mime_message_get_to(message));
    Addresses("Cc", g_mime_message_get_cc(message));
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

  void Addresses(const char* name, InternetAddressList* list) {
    if (!list || internet_address_list_length(list) == 0) return;
    char* value = internet_address_list_to_string(list, nullptr, FALSE);
    if (!value) return;
    const std::string unfolded = Unfold(value);
    g_free(value);
    cb_.header(cb_.context, name, unfolded.c_str());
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
  // Charsets tried for undeclared 8-bit headers: UTF-8, then Windows' Latin.
  const char* fallback[] = {"utf-8", "windows-1252", nullptr};
  g_mime_parser_options_set_fallback_charsets(options, fallback);
  GMimeMessage* message = g_mime_parser_construct_message(parser, options);
  g_mime_parser_options_free(options);
  if (!message) return kMimeNotMessage;
  Unref<GMimeMessage> holdMessage{message};
  // An exception must not leave through this C interface.
  try {
    Walker walker(*callbacks);
    walker.Headers(message);
    walker.Walk(g_mime_message_get_mime_part(message), 0);
  } catch (...) {
    return kMimeOutOfMemory;
  }
  return kMimeOk;
}
