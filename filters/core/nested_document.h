// Documents inside documents (mail attachments, embedded objects): the text
// of a document given as bytes and a name, read by whichever filter this
// program registered for the name's extension, with the same bounds for
// every host.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "filters/core/chunk_filter.h"
#include "filters/core/text_gatherer.h"

// How deep documents nest: a host's own attachments are at depth 1.
constexpr int kMaxNestingDepth = 4;
// Largest nested document read (bytes), like a document of its own.
constexpr uint64_t kMaxNestedDocumentBytes = uint64_t(64) * 1024 * 1024;
// Most text one nested document adds (code units): the library's limit for
// a whole document.
constexpr size_t kMaxNestedDocumentChars = size_t(kMaxDocChars);
// Most nested documents one host reads; those after it are named only.
constexpr size_t kMaxNestedDocuments = 256;

// The work one top-level document may cause beneath it, shared by all its
// nested documents at every depth, so that a few kilobytes that name one
// object many times, or a container inside itself, cost a bounded amount.
// Nested documents opened:
constexpr size_t kMaxDocumentNestedDocuments = 1024;
// Bytes copied or inflated for nested documents, counted at each copy:
constexpr uint64_t kMaxDocumentNestedBytes = uint64_t(256) * 1024 * 1024;
// Text all nested documents add together (code units):
constexpr size_t kMaxDocumentNestedChars = size_t(32) * 1024 * 1024;
// Time from the start of the top-level document after which no nested
// document is opened or read further:
constexpr std::chrono::milliseconds kMaxDocumentNestedTime{5000};

// Starts the budget of a new top-level document on this thread: done when
// the first sink outside any nested document is made (chunk_filter.h).
void BeginTopLevelDocument();
// Counts one nested document (or an attached message read in place);
// false when the budget has none left.
bool TakeNestedDocument();
// Counts `bytes` about to be copied or inflated for a nested document;
// false, and nothing should be copied, when they pass the budget.
bool TakeNestedBytes(uint64_t bytes);
// False once any part of the budget is spent or its time is up.
bool NestedBudgetLeft();
// True when something was left unread for the budget: the top-level
// document then ends as partial, too large, with its own text kept.
bool NestedBudgetExhausted();

// True when this program has a filter for `name`'s extension and another
// level of nesting is allowed here.
bool CanReadNested(std::u16string_view name);

// Emits the text of `bytes`, read as a document called `name`, into `sink`:
// its first chunk starts on a new paragraph, the others keep their breaks.
// S_OK when read whole (also when it had no text); otherwise the code that
// stopped it (FILTER_E_EMBEDDING_UNAVAILABLE: no filter for the type or too
// deep; E_OUTOFMEMORY: too large, or the top-level document's budget is
// spent; the filter's own failure), with the text read before it left in
// the sink. The nested document's events come with its text; whatever it
// left open when it stopped is closed.
HRESULT EmitNestedDocument(std::u16string_view name, std::string_view bytes, ChunkSink& sink);

// Counts the nested documents of one host against kMaxNestedDocuments, and
// against the top-level document's budget.
class NestedBudget {
 public:
  // True when one more may be read (and counts it).
  bool Take() { return taken_ < kMaxNestedDocuments && NestedBudgetLeft() ? (++taken_, true) : false; }

 private:
  size_t taken_ = 0;
};

// The current nesting depth on this thread: 0 while a host document is
// read, 1 inside its attachments, and so on.
int NestingDepth();
