// Documents inside documents (mail attachments, embedded objects): the text
// of a document given as bytes and a name, read by whichever filter this
// program registered for the name's extension, with the same bounds for
// every host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filters/core/chunk_filter.h"

// How deep documents nest: a host's own attachments are at depth 1.
constexpr int kMaxNestingDepth = 4;
// Largest nested document read (bytes), like a document of its own.
constexpr uint64_t kMaxNestedDocumentBytes = uint64_t(64) * 1024 * 1024;
// Most text one nested document adds (code units), as the library's limit
// for a whole document.
constexpr size_t kMaxNestedDocumentChars = size_t(10) * 1024 * 1024;
// Most nested documents one host reads; those after it are named only.
constexpr size_t kMaxNestedDocuments = 256;

// True when this program has a filter for `name`'s extension and another
// level of nesting is allowed here.
bool CanReadNested(std::u16string_view name);

// Emits the text of `bytes`, read as a document called `name`, into `sink`:
// its first chunk starts on a new paragraph, the others keep their breaks.
// S_OK when read whole (also when it had no text); otherwise the code that
// stopped it (FILTER_E_EMBEDDING_UNAVAILABLE: no filter for the type or too
// deep; E_OUTOFMEMORY: too large; the filter's own failure), with the text
// read before it left in the sink.
HRESULT EmitNestedDocument(std::u16string_view name, std::string_view bytes, ChunkSink& sink);

// Counts the nested documents of one host against kMaxNestedDocuments.
class NestedBudget {
 public:
  // True when one more may be read (and counts it).
  bool Take() { return taken_ < kMaxNestedDocuments ? (++taken_, true) : false; }

 private:
  size_t taken_ = 0;
};

// The current nesting depth on this thread: 0 while a host document is
// read, 1 inside its attachments, and so on.
int NestingDepth();
