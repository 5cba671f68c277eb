// The bounds one top-level document shares with everything beneath it, and
// the bound on the text a sink holds at once.
#include <gtest/gtest.h>

#include <string>

#include "filters/core/chunk_filter.h"
#include "filters/core/nested_document.h"

namespace {

TEST(HeldText, AFilterHoldingEverythingStopsAtTheBoundOneReadAsItGoesNever) {
  const std::u16string piece(size_t(1) << 20, u'x');
  {
    ChunkSink holding;
    while (!holding.Full()) holding.Chunk(CHUNK_EOP, piece);
    EXPECT_LE(holding.HeldChars(), kMaxHeldFilterUnits);
    EXPECT_GT(holding.HeldChars(), kMaxHeldFilterUnits / 2);
  }
  ChunkSink reading;
  ChunkSink::Entry entry;
  for (size_t produced = 0; produced < 2 * kMaxHeldFilterUnits; produced += piece.size()) {
    reading.Chunk(CHUNK_EOP, piece);
    ASSERT_FALSE(reading.Full()) << "after " << produced << " code units";
    ASSERT_TRUE(reading.Take(entry));
  }
}

TEST(HeldText, ManySmallChunksAndEventsCountTowardTheBound) {
  ChunkSink sink;
  size_t chunks = 0;
  for (; !sink.Full() && chunks < kMaxHeldFilterUnits; ++chunks) {
    sink.BeginCell();
    sink.Chunk(CHUNK_NO_BREAK, u"x");
  }
  // Each chunk and event takes far more memory than its one character.
  EXPECT_TRUE(sink.Full());
  EXPECT_LT(chunks, kMaxHeldFilterUnits / 64);
}

TEST(DocumentBudget, IsSharedByEverythingInOneDocumentAndNewForTheNext) {
  {
    ChunkSink document;
    ChunkSink pieceOfIt;  // a sink the document's filter makes for a part of it
    for (size_t i = 0; i < kMaxDocumentNestedDocuments; ++i) ASSERT_TRUE(TakeNestedDocument()) << i;
    EXPECT_FALSE(TakeNestedDocument());
    EXPECT_TRUE(NestedBudgetExhausted());
    EXPECT_FALSE(NestedBudgetLeft());
    ChunkSink another;  // made while the document lives: still its budget
    EXPECT_FALSE(TakeNestedBytes(1));
  }
  ChunkSink next;
  EXPECT_FALSE(NestedBudgetExhausted());
  EXPECT_TRUE(TakeNestedBytes(kMaxDocumentNestedBytes));
  EXPECT_FALSE(TakeNestedBytes(1));
  EXPECT_TRUE(NestedBudgetExhausted());
}

// A host whose nested documents spend the budget: its own text is served,
// then the end says it was cut for size.
class SpendingHost : public ChunkFilter {
 protected:
  HRESULT Parse(const ByteSource&, ChunkSink& sink) override {
    sink.Chunk(CHUNK_NO_BREAK, u"host text");
    TakeNestedBytes(kMaxDocumentNestedBytes + 1);
    sink.Chunk(CHUNK_EOP, u"after the nested documents");
    return S_FALSE;
  }
};

TEST(DocumentBudget, ASpentBudgetEndsTheHostAsTooLargeAfterItsText) {
  SpendingHost host;
  ASSERT_EQ(host.Load(std::make_shared<MemorySource>("host")), S_OK);
  uint32_t flags = 0;
  ASSERT_EQ(host.Init(0, 0, nullptr, &flags), S_OK);
  std::u16string text;
  STAT_CHUNK chunk{};
  HRESULT hr;
  while ((hr = host.GetChunk(&chunk)) == S_OK) {
    char16_t buffer[64];
    uint32_t count = 64;
    while (SUCCEEDED(host.GetText(&count, buffer)) && count > 0) {
      text.append(buffer, count);
      count = 64;
    }
  }
  EXPECT_EQ(text, u"host textafter the nested documents");
  EXPECT_EQ(hr, E_OUTOFMEMORY);
}

}  // namespace
