// The interface between the EML filter and the MIME module, a small shared
// library over GMime that is opened only when a mail is read, so documents
// of other types never pay for GLib. Plain C types: the two sides are built
// together but loaded apart.
#pragma once
#include <cstddef>

extern "C" {

// Raised whenever the callbacks or their meaning change.
constexpr int kMimeModuleAbi = 2;

struct MimeCallbacks {
  void* context;
  // A header of the message, decoded to UTF-8 (RFC 2047 words, address
  // lists in their display form); called for From, To, Cc, Date, Subject
  // when present, in that order.
  void (*header)(void* context, const char* name, const char* value);
  // A part of the body in reading order: its decoded bytes, in UTF-8 when
  // `utf8` is set, else in an unknown charset; `html` for text/html.
  void (*body)(void* context, const char* data, size_t size, int html, int utf8);
  // An attachment: its name (UTF-8, maybe empty) and decoded bytes. A
  // message/rfc822 part comes as the message's own bytes.
  void (*attachment)(void* context, const char* name, const char* data, size_t size);
};

// kMimeOutOfMemory: memory ran out while the module walked the message;
// what the callbacks were given before stands.
enum MimeReadResult { kMimeOk = 0, kMimeNotMessage = 1, kMimeTooComplex = 2, kMimeOutOfMemory = 3 };

// Reads a message; returns a MimeReadResult.
typedef int (*MimeReadFunction)(const char* bytes, size_t size, const MimeCallbacks* callbacks);
}

// The names the module exports.
constexpr const char* kMimeReadSymbol = "QuillmereMimeRead";
constexpr const char* kMimeAbiSymbol = "QuillmereMimeAbi";
// The module's file name, looked for beside the library or program that
// holds the EML filter.
constexpr const char* kMimeModuleFile = "quillmere-mime.so";
