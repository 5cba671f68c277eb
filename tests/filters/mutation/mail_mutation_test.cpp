// Mutated mail through the EML (MIME module) and MSG (compound file)
// filters: bit flips, truncations, splices of whole files, and for MIME
// damage at the places its parser decides on (boundaries, encodings,
// encoded words, headers). Every input must give one of the filters' codes,
// never a crash, a hang or a read out of bounds.
// QM_MUTATION_ITERATIONS sets the count per format, QM_MUTATION_SEED the start.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "filters/mail/eml_filter.h"
#include "filters/mail/module_loader.h"
#include "filters/msg/msg_filter.h"
#include "tests/filters/zipxml/package_builder.h"
#include "tests/support/env_number.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kDefaultIterations = 300;
constexpr uintmax_t kMaxSeedBytes = 512 * 1024;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A message that reaches every branch of the walk: alternatives, an HTML
// part, quoted-printable and base64, an attached message, a named part.
const char kBuiltEml[] =
    "From: =?utf-8?q?J=C3=B6rg?= <j@example.com>\r\nTo: a@example.com\r\nSubject: =?iso-8859-1?b?SGFsbG8=?=\r\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
    "--m\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n\r\nText =C3=A4=\r\n more\r\n--a\r\nContent-Type: text/html\r\n\r\n"
    "<p>html</p>\r\n--a--\r\n--m\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner body\r\n"
    "--m\r\nContent-Type: application/octet-stream; name=\"x.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "aGVsbG8=\r\n--m--\r\n";

const char* const kMimePieces[] = {
    "--m\r\n", "--m--\r\n", "--a\r\n", "Content-Type: multipart/mixed; boundary=m\r\n", "Content-Type: message/rfc822\r\n",
    "Content-Transfer-Encoding: base64\r\n", "Content-Transfer-Encoding: quoted-printable\r\n", "=?utf-8?q?=FF=?=",
    "=?x-unknown?b?////?=", "charset=\"utf-7\"", "charset=iso-2022-jp", "\r\n\r\n", "=\r\n", "=3", "\0", "\xFF\xFE",
    "filename*=utf-8''%C3%A4%", "Content-Disposition: attachment; filename=a.eml\r\n", ": \r\n", "\r\n\t"};

class Mutator {
 public:
  explicit Mutator(unsigned seed) : random_(seed) {}
  size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  std::string Mutate(const std::string& seed, const std::string& other, bool mime) {
    switch (Below(mime ? 5 : 3)) {
      case 0: return FlipBits(seed);
      case 1: return seed.substr(0, Below(seed.size() + 1));
      case 2: return seed.substr(0, Below(seed.size() + 1)) + other.substr(Below(other.size() + 1));
      default: return DamageMime(seed);
    }
  }

 private:
  std::string FlipBits(std::string bytes) {
    const size_t flips = 1 + Below(16);
    for (size_t i = 0; i < flips && !bytes.empty(); ++i) bytes[Below(bytes.size())] ^= char(1u << Below(8));
    return bytes;
  }

  std::string DamageMime(std::string text) {
    const size_t edits = 1 + Below(6);
    for (size_t e = 0; e < edits; ++e) {
      const size_t at = Below(text.size() + 1);
      switch (Below(4)) {
        case 0: {
          const char* piece = kMimePieces[Below(std::size(kMimePieces))];
          text.insert(at, piece, *piece ? std::strlen(piece) : 1);
          break;
        }
        case 1: text.erase(at, Below(64)); break;
        case 2: {  // repeat a stretch: deep nesting, long lines
          const std::string stretch = text.substr(at, 1 + Below(64));
          for (size_t k = Below(300); k > 0 && text.size() < (2u << 20); --k) text.insert(at, stretch);
          break;
        }
        default:
          if (!text.empty()) text[Below(text.size())] ^= char(1u << Below(8));
      }
    }
    return text;
  }

  std::mt19937 random_;
};

struct Format {
  const char* name;
  ExtractFunction extract;
  std::vector<std::string> builtSeeds;
  bool mime;
};

class MailMutationTest : public ::testing::TestWithParam<Format> {
 protected:
  static void SetUpTestSuite() { SetFilterModuleDirectory(QM_BIN_DIR); }
};

TEST_P(MailMutationTest, NoMutationCrashesOrHangs) {
  const Format& format = GetParam();
  std::vector<std::string> seeds = format.builtSeeds;
  const fs::path dir = fs::path(QM_CORPUS_DIR) / format.name;
  std::error_code error;
  if (fs::is_directory(dir, error))
    for (const auto& entry : fs::directory_iterator(dir, error))
      if (entry.path().extension() == std::string(".") + format.name && entry.file_size(error) <= kMaxSeedBytes)
        seeds.push_back(ReadFile(entry.path()));
  if (seeds.empty()) GTEST_SKIP() << "no seeds for " << format.name << ": the corpus is absent";
  const unsigned iterations = EnvNumber("QM_MUTATION_ITERATIONS", kDefaultIterations);
  Mutator mutator(EnvNumber("QM_MUTATION_SEED", 20261217));
  unsigned failures = 0;
  for (unsigned i = 0; i < iterations; ++i) {
    const std::string input =
        mutator.Mutate(seeds[mutator.Below(seeds.size())], seeds[mutator.Below(seeds.size())], format.mime);
    ChunkSink sink;
    if (FAILED(format.extract(input, sink))) ++failures;
    ASSERT_LE(sink.TotalChars(), kMaxFilterChars);
  }
  std::printf("%s: %u mutated inputs from %zu seeds, %u refused\n", format.name, iterations, seeds.size(), failures);
}

INSTANTIATE_TEST_SUITE_P(Formats, MailMutationTest,
                         ::testing::Values(Format{"eml", ExtractEml, {std::string(kBuiltEml)}, true},
                                           Format{"msg", ExtractMsg, {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
