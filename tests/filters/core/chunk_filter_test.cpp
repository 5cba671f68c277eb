#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "filters/core/chunk_filter.h"
#include "filters/core/registry.h"
#include "platform/core/files.h"
#include "platform/core/output_file.h"

namespace {
// Emits the chunks it was given, then ends with `endCode`.
struct Script {
  std::vector<std::pair<CHUNK_BREAKTYPE, std::u16string>> chunks;
  HRESULT parseCode = S_OK;
};
Script gScript;

class ScriptedFilter : public ChunkFilter {
 protected:
  HRESULT Parse(const std::u16string&, ChunkSink& sink) override {
    for (const auto& [brk, text] : gScript.chunks) sink.Chunk(brk, text);
    return gScript.parseCode;
  }
};
FilterBase* CreateScripted() { return new ScriptedFilter; }
QM_REGISTER_FILTER(u"qmtest", CreateScripted);

class TempFile {
 public:
  explicit TempFile(const char* ext) {
    path_ = "/tmp/qm-core-" + std::to_string(::getpid()) + "." + ext;
    WriteOutputFileNative(path_, "x");
  }
  ~TempFile() { std::remove(path_.c_str()); }
  std::u16string Path() const { return PathFromNative(path_); }

 private:
  std::string path_;
};

ComPtr<IFilter> Open(const std::u16string& path, HRESULT* code = nullptr) {
  ComPtr<IUnknown> unknown;
  HRESULT hr = LoadIFilter(path.c_str(), nullptr, unknown.PutVoid());
  if (code) *code = hr;
  ComPtr<IFilter> filter;
  if (SUCCEEDED(hr)) unknown->QueryInterface(IID_IFilter, filter.PutVoid());
  return filter;
}

TEST(Registry, PicksByExtensionInAnyCaseAndNamesFailures) {
  TempFile upper("QMTEST");
  HRESULT hr;
  EXPECT_TRUE(Open(upper.Path(), &hr)) << std::hex << hr;

  TempFile unknown("nofilter");
  Open(unknown.Path(), &hr);
  EXPECT_EQ(hr, E_FAIL);
  Open(u"/tmp/does-not-exist.qmtest", &hr);
  EXPECT_EQ(hr, E_FILE_NOT_FOUND);
  Open(u"/tmp.qmtest", &hr);  // a directory-like path that is no regular file
  EXPECT_TRUE(hr == E_FILE_NOT_FOUND || hr == FILTER_E_ACCESS);

  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(LoadIFilter(nullptr, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(LoadIFilter(u"x.qmtest", nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(FilterTypeOfPath(u"/a.b/c"), u"");
  EXPECT_EQ(FilterTypeOfPath(u"/a/report.Final.DOC"), u"doc");
}

TEST(ChunkFilter, ServesChunksInPiecesAndEndsWithTheParseCode) {
  TempFile file("qmtest");
  std::u16string longText(2500, u'a');
  longText[1023] = char16_t(0xD83D);  // a pair straddling the first piece boundary
  longText[1024] = char16_t(0xDE00);
  gScript = {{{CHUNK_EOP, u"first"}, {CHUNK_EOW, longText}, {CHUNK_NO_BREAK, std::u16string(u"n\0ul", 4)}},
             FILTER_E_EMBEDDING_UNAVAILABLE};
  auto filter = Open(file.Path());
  ASSERT_TRUE(filter);
  uint32_t flags = 99;
  ASSERT_EQ(filter->Init(kLibraryInitFlags, 0, nullptr, &flags), S_OK);

  std::vector<std::pair<CHUNK_BREAKTYPE, std::u16string>> seen;
  std::vector<uint32_t> pieceSizes;
  HRESULT end;
  for (;;) {
    STAT_CHUNK stat;
    end = filter->GetChunk(&stat);
    if (FAILED(end)) break;
    EXPECT_EQ(stat.flags, CHUNK_TEXT);
    std::u16string text;
    for (;;) {
      char16_t buffer[1025] = {};
      uint32_t count = 1024;
      const HRESULT hr = filter->GetText(&count, buffer);
      if (hr == FILTER_E_NO_MORE_TEXT) break;
      ASSERT_TRUE(SUCCEEDED(hr));
      pieceSizes.push_back(count);
      text.append(buffer, count);
      if (hr == FILTER_S_LAST_TEXT) break;
    }
    seen.emplace_back(stat.breakType, text);
  }
  EXPECT_EQ(end, FILTER_E_EMBEDDING_UNAVAILABLE);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(CHUNK_EOP, std::u16string(u"first")));
  EXPECT_EQ(seen[1].second, longText);
  EXPECT_EQ(pieceSizes[1], 1023u);  // shortened so the pair is not split
  EXPECT_EQ(seen[2].second, u"nul");  // NULs dropped
}

TEST(ChunkFilter, FailureWithNoTextFailsInit) {
  TempFile file("qmtest");
  gScript = {{}, FILTER_E_PASSWORD};
  auto filter = Open(file.Path());
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->Init(0, 0, nullptr, nullptr), FILTER_E_PASSWORD);
  gScript = {{}, S_OK};
  auto empty = Open(file.Path());
  ASSERT_EQ(empty->Init(0, 0, nullptr, nullptr), S_OK);
  STAT_CHUNK stat;
  EXPECT_EQ(empty->GetChunk(&stat), FILTER_E_END_OF_CHUNKS);
  uint32_t count = 10;
  char16_t buffer[10];
  EXPECT_EQ(empty->GetText(&count, buffer), FILTER_E_NO_MORE_TEXT);
}

TEST(ChunkFilter, QueryInterfaceAndReferenceCounting) {
  TempFile file("qmtest");
  gScript = {};
  auto filter = Open(file.Path());
  ASSERT_TRUE(filter);
  void* other = nullptr;
  EXPECT_EQ(filter->QueryInterface(GUID{1, 2, 3, {}}, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown->Release(), 1u);
}
}  // namespace
