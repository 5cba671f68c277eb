#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "filters/docx/docx_filter.h"
#include "filters/odt/odt_filter.h"
#include "filters/pptx/pptx_filter.h"
#include "filters/zipxml/sniff.h"
#include "tests/filters/zipxml/package_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kDefaultIterations = 300;
// Seeds larger than this are left out: each iteration rewrites the document.
constexpr uintmax_t kMaxSeedBytes = 2 * 1024 * 1024;

unsigned EnvNumber(const char* name, unsigned fallback) {
  const char* value = std::getenv(name);
  return value && *value ? unsigned(std::strtoul(value, nullptr, 10)) : fallback;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The parts of a ZIP, for damage inside them; empty when it is no ZIP.
Parts Unzip(const std::string& bytes) {
  Parts parts;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive) {
    if (source) zip_source_free(source);
    zip_error_fini(&error);
    return parts;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || st.size > kMaxSeedBytes * 8) continue;
    zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
    if (!file) continue;
    std::string data(size_t(st.size), '\0');
    const zip_int64_t n = zip_fread(file, data.data(), data.size());
    zip_fclose(file);
    if (n >= 0) parts.emplace_back(st.name, data.substr(0, size_t(n)));
  }
  zip_discard(archive);
  zip_error_fini(&error);
  return parts;
}

class Mutator {
 public:
  explicit Mutator(unsigned seed) : random_(seed) {}

  size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  std::string Mutate(const std::string& seed, const std::string& other) {
    switch (Below(6)) {
      case 0: return FlipBits(seed);
      case 1: return seed.substr(0, Below(seed.size() + 1));
      case 2: return seed.substr(0, Below(seed.size() + 1)) + other.substr(Below(other.size() + 1));
      default: return DamagePart(seed);
    }
  }

 private:
  std::string FlipBits(std::string bytes) {
    const size_t flips = 1 + Below(16);
    for (size_t i = 0; i < flips && !bytes.empty(); ++i) bytes[Below(bytes.size())] ^= char(1u << Below(8));
    return bytes;
  }

  // Rewrites one part of the package with damaged XML, and zips it again.
  std::string DamagePart(const std::string& bytes) {
    Parts parts = Unzip(bytes);
    if (parts.empty()) return FlipBits(bytes);
    std::vector<size_t> xml;
    for (size_t i = 0; i < parts.size(); ++i)
      if (parts[i].first.size() > 4 && (parts[i].first.ends_with(".xml") || parts[i].first.ends_with(".rels"))) xml.push_back(i);
    if (xml.empty()) return FlipBits(bytes);
    std::string& text = parts[xml[Below(xml.size())]].second;
    static const char* const kPieces[] = {
        "<w:p>", "</w:p>", "<w:t>", "</w:t>", "<w:tbl><w:tr><w:tc>", "</w:tc>", "<w:fldChar w:fldCharType=\"begin\"/>",
        "<mc:AlternateContent>", "<mc:Choice>", "</mc:Choice>", "<mc:Fallback>", "<a:p>", "<a:tr><a:tc>", "</a:t>",
        "<text:p>", "<text:note><text:note-body>", "<text:s text:c=\"4294967295\"/>", "<table:table-row>",
        "<!DOCTYPE x [<!ENTITY a \"aa\">]>", "&a;", "&#0;", "&#xD800;", "\xFF\xFE", "\xC3", "<", ">", "\"", "r:id=\"rId1\"",
        "Target=\"../../../x\"", "Target=\"/\"", "<p:sldId r:id=\"rId2\"/>", "<dgm:relIds r:dm=\"rId1\"/>"};
    const size_t edits = 1 + Below(4);
    for (size_t e = 0; e < edits; ++e) {
      const size_t at = Below(text.size() + 1);
      switch (Below(5)) {
        case 0: text.insert(at, kPieces[Below(std::size(kPieces))]); break;
        case 1: text.erase(at, Below(64)); break;
        case 2: text.resize(at); break;
        case 3: {  // repeat a stretch: deep nesting, long runs
          const std::string stretch = text.substr(at, 1 + Below(48));
          for (size_t k = Below(200); k > 0 && text.size() < (4u << 20); --k) text.insert(at, stretch);
          break;
        }
        default:
          if (!text.empty()) text[Below(text.size())] ^= char(1u << Below(8));
      }
    }
    return BuildZip(parts, Below(4) == 0);
  }

  std::mt19937 random_;
};

struct Format {
  const char* name;
  ExtractFunction extract;
  std::vector<std::string> builtSeeds;
};

std::vector<std::string> Seeds(const Format& format) {
  std::vector<std::string> seeds = format.builtSeeds;
  const fs::path dir = fs::path(QM_CORPUS_DIR) / format.name;
  std::error_code error;
  if (fs::is_directory(dir, error))
    for (const auto& entry : fs::directory_iterator(dir, error))
      if (entry.path().extension() == std::string(".") + format.name && entry.file_size(error) <= kMaxSeedBytes)
        seeds.push_back(ReadFile(entry.path()));
  return seeds;
}

class PackageMutationTest : public ::testing::TestWithParam<Format> {};

TEST_P(PackageMutationTest, NoMutationCrashesOrHangs) {
  const Format& format = GetParam();
  const std::vector<std::string> seeds = Seeds(format);
  const unsigned iterations = EnvNumber("QM_MUTATION_ITERATIONS", kDefaultIterations);
  const unsigned firstSeed = EnvNumber("QM_MUTATION_SEED", 20261217);
  const bool trace = std::getenv("QM_MUTATION_TRACE") != nullptr;
  Mutator mutator(firstSeed);
  unsigned failures = 0, successes = 0;
  for (unsigned i = 0; i < iterations; ++i) {
    const std::string& seed = seeds[mutator.Below(seeds.size())];
    const std::string& other = seeds[mutator.Below(seeds.size())];
    const std::string input = mutator.Mutate(seed, other);
    if (trace) {
      std::fprintf(stderr, "%s iteration %u (%zu bytes)\n", format.name, i, input.size());
      std::ofstream("mutation-last.bin", std::ios::binary) << input;
    }
    SniffDocument(input);
    ChunkSink sink;
    const HRESULT hr = format.extract(input, sink);
    if (FAILED(hr)) ++failures;
    else ++successes;
    // Whatever came out is text the sink accepted within its bound.
    ASSERT_LE(sink.TotalChars(), kMaxFilterChars);
  }
  std::printf("%s: %u mutated inputs from %zu seeds, %u read, %u refused\n", format.name, iterations, seeds.size(),
              successes, failures);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PackageMutationTest,
    ::testing::Values(
        Format{"docx", ExtractDocx,
               {BuildDocx("<w:p><w:r><w:t>a</w:t><w:tab/></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p>"
                          "</w:tc></w:tr></w:tbl><mc:AlternateContent><mc:Choice><w:p/></mc:Choice></mc:AlternateContent>")}},
        Format{"odt", ExtractOdt,
               {BuildOdt("<text:p>a<text:s text:c=\"2\"/><text:note><text:note-body><text:p>n</text:p></text:note-body>"
                         "</text:note></text:p><table:table><table:table-row><table:table-cell><text:p>c</text:p>"
                         "</table:table-cell></table:table-row></table:table>")}},
        Format{"pptx", ExtractPptx, {BuildPptx(OneSlide(PptxShape({"a", "b"}), "notes"))}}),
    [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

}  // namespace
