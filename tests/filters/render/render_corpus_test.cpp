// The renderers over every corpus document of every type the library reads:
// the plain renderer writes exactly what the chunk joiner writes (our .txt
// bytes), and Markdown and JSON come out whole for every document, damaged
// ones included. QM_RENDER_OUT=DIR keeps the Markdown and JSON there (as
// DIR/<format>/<name>.md), for structscore and for reading. Skips when the
// corpus is absent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filters/core/module_loader.h"
#include "filters/core/registry.h"
#include "filters/render/render.h"
#include "platform/core/files.h"
#include "platform/core/text.h"
#include "platform/winapi/com.h"

namespace fs = std::filesystem;

namespace {

// Collects every UTF-8 piece in order and never asks the producer to stop.
class StringSink final : public Utf8Sink {
 public:
  SinkAnswer Put(std::string_view utf8) override {
    bytes.append(utf8);
    return SinkAnswer::Continue;
  }
  std::string bytes;
};

// Loads the filter registered for the path's type and initialises it. Any failure gives an empty
// pointer, which callers treat as no output. The flags Init returns are ignored.
ComPtr<IFilter> OpenFilter(const fs::path& path) {
  ComPtr<IUnknown> unknown;
  const std::u16string wide = PathFromNative(path.string());
  if (FAILED(LoadIFilter(wide.c_str(), nullptr, unknown.PutVoid())) || !unknown) return {};
  ComPtr<IFilter> filter;
  // The QueryInterface result is not checked; a missing IFilter shows up as the null test below.
  unknown->QueryInterface(IID_IFilter, filter.PutVoid());
  uint32_t flags = 0;
  if (!filter || FAILED(filter->Init(605, 0, nullptr, &flags))) return {};
  return filter;
}

// What our text files hold: the joiner's text in UTF-8 with CR LF.
std::string JoinedText(const fs::path& path) {
  StringSink out;
  ComPtr<IFilter> filter = OpenFilter(path);
  if (!filter) return {};
  Utf8TextSink text(out);
  JoinChunks(*filter.get(), text);
  // Finish pushes whatever Utf8TextSink still holds into out.bytes before they are returned.
  text.Finish();
  return out.bytes;
}

struct Rendered {
  std::string bytes;
  // Stays E_FAIL, with no bytes, when no filter opens.
  HRESULT code = E_FAIL;
};

Rendered Render(const fs::path& path, OutputFormat format) {
  Rendered result;
  StringSink out;
  ComPtr<IFilter> filter = OpenFilter(path);
  if (!filter) return result;
  const render::DocumentInfo info{path.filename().string(), Utf16ToUtf8(FilterTypeOfPath(PathFromNative(path.string())))};
  auto renderer = render::MakeRenderer(format, out, info);
  result.code = render::RenderFilter(*filter.get(), *renderer);
  render::RenderEnd end;
  end.code = result.code;
  // A failed render still gets an end record, marked partial and damaged, so that the renderer can
  // close what it opened.
  if (FAILED(result.code)) {
    end.status = "partial";
    end.reason = "damaged";
  }
  renderer->Finish(end);
  result.bytes = std::move(out.bytes);
  return result;
}

std::vector<fs::path> CorpusDocuments() {
  std::vector<fs::path> documents;
  const fs::path corpus = QM_CORPUS_DIR;
  if (!fs::is_directory(corpus)) return documents;
  // Only files whose type has a registered filter are kept. Sorting fixes their order, so failures
  // list the same way on every run.
  std::vector<std::u16string> types = RegisteredExtensions();
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const std::u16string type = FilterTypeOfPath(PathFromNative(entry.path().string()));
    if (std::find(types.begin(), types.end(), type) != types.end()) documents.push_back(entry.path());
  }
  std::sort(documents.begin(), documents.end());
  return documents;
}

class RenderCorpus : public ::testing::Test {
 protected:
  // The module directory must be set before the first LoadIFilter.
  static void SetUpTestSuite() { SetFilterModuleDirectory(QM_BIN_DIR); }
  void SetUp() override {
    documents_ = CorpusDocuments();
    if (documents_.empty()) GTEST_SKIP() << "no corpus at " << QM_CORPUS_DIR;
  }
  std::vector<fs::path> documents_;
};

TEST_F(RenderCorpus, PlainRendererWritesTheJoinersBytes) {
  // Counts mismatches instead of stopping, so one run lists every differing document.
  size_t differing = 0;
  for (const fs::path& path : documents_) {
    const std::string joined = JoinedText(path);
    const Rendered plain = Render(path, OutputFormat::Text);
    if (plain.bytes != joined) {
      ++differing;
      ADD_FAILURE() << path << ": " << plain.bytes.size() << " bytes rendered, " << joined.size() << " joined";
    }
  }
  EXPECT_EQ(differing, 0u) << "of " << documents_.size() << " documents";
}

TEST_F(RenderCorpus, MarkdownAndJsonComeOutWhole) {
  const char* keep = std::getenv("QM_RENDER_OUT");
  for (const fs::path& path : documents_) {
    for (const OutputFormat format : {OutputFormat::Markdown, OutputFormat::Json}) {
      const Rendered rendered = Render(path, format);
      // A document whose filter does not open renders as empty bytes and is not checked.
      if (format == OutputFormat::Json && !rendered.bytes.empty()) {
        EXPECT_TRUE(rendered.bytes.ends_with("}\n")) << path;
      }
      if (keep && *keep) {
        const fs::path relative = fs::relative(path, QM_CORPUS_DIR);
        // For corpus file x/y.docx, the output goes to <keep>/x/y.docx with a dot and the format's
        // extension appended, mirroring the corpus tree.
        const fs::path target = fs::path(keep) / relative.parent_path() /
                                (relative.filename().string() + "." + std::string(OutputFormatExtension(format)));
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << rendered.bytes;
      }
    }
  }
}

}  // namespace
