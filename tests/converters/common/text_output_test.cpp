#include "converters/common/text_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "filters/core/chunk_filter.h"
#include "filters/core/registry.h"
#include "platform/core/files.h"

namespace {
std::vector<std::pair<CHUNK_BREAKTYPE, std::u16string>> gChunks;
HRESULT gEnd = S_OK;

class ListFilter : public ChunkFilter {
 protected:
  HRESULT Parse(const std::u16string&, ChunkSink& sink) override {
    for (const auto& [brk, text] : gChunks) sink.Chunk(brk, text);
    return gEnd;
  }
};
FilterBase* CreateList() { return new ListFilter; }
QM_REGISTER_FILTER(u"qmlist", CreateList);

std::string Drain(DrainResult* result = nullptr, uint64_t max = kMaxOutputBytes) {
  const std::string native = "/tmp/qm-drain-" + std::to_string(::getpid()) + ".qmlist";
  WriteWholeFile(PathFromNative(native), "x");
  ComPtr<IFilter> filter;
  EXPECT_EQ(CreateFilterForType(u"qmlist", PathFromNative(native).c_str(), filter.Put()), S_OK);
  std::remove(native.c_str());
  EXPECT_EQ(filter->Init(0, 0, nullptr, nullptr), S_OK);
  std::string out;
  DrainResult r = DrainFilterText(filter.get(), out, max);
  if (result) *result = r;
  return out;
}

TEST(DrainFilterText, JoinsByBreakTypeWithCrLf) {
  gChunks = {{CHUNK_EOP, u"Title"},  {CHUNK_EOP, u"line\none"}, {CHUNK_EOW, u"word"},
             {CHUNK_NO_BREAK, u"s"}, {CHUNK_EOS, u"caf\u00E9"},  {CHUNK_EOC, u"end\r\n"}};
  gEnd = S_OK;
  DrainResult result;
  EXPECT_EQ(Drain(&result), "Title\r\nline\r\none words\r\ncaf\xC3\xA9\r\nend\r\n");
  EXPECT_EQ(result.code, S_OK);
}

TEST(DrainFilterText, KeepsTextBeforeAFailureAndStopsAtTheBound) {
  gChunks = {{CHUNK_EOP, u"before"}};
  gEnd = FILTER_E_UNKNOWNFORMAT;
  DrainResult result;
  EXPECT_EQ(Drain(&result), "before");
  EXPECT_EQ(result.code, FILTER_E_UNKNOWNFORMAT);
  EXPECT_EQ(ExitCodeForFilterFailure(result.code), kExitCannotOpenSource);
  EXPECT_EQ(ExitCodeForFilterFailure(FILTER_E_PASSWORD), kExitNotPermitted);

  gChunks = {{CHUNK_EOP, std::u16string(100, u'x')}, {CHUNK_EOP, u"more"}};
  gEnd = S_OK;
  Drain(&result, 50);
  EXPECT_TRUE(result.tooLarge);
}
}  // namespace
