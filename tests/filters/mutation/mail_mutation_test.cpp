// Mutated mail through the EML (MIME module) and MSG (compound file)
// filters: bit flips, truncations, splices of whole files, and for MIME
// damage at the places its parser decides on (boundaries, encodings,
// encoded words, headers). Every input must give one of the filters' codes,
// never a crash, a hang or a read out of bounds.
// QM_MUTATION_ITERATIONS sets the count per format, QM_MUTATION_SEED the start.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "filters/mail/eml_filter.h"
#include "filters/core/module_loader.h"
#include "filters/msg/msg_filter.h"
#include "tests/filters/zipxml/package_builder.h"
#include "tests/support/base64_lines.h"
#include "tests/support/env_number.h"
#include "tests/support/filter_mutation.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kDefaultIterations = 300;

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

class Mutator : public MutationRandom {
 public:
  using MutationRandom::MutationRandom;

  std::string Mutate(const std::string& seed, const std::string& other, bool mime) {
    switch (Below(mime ? 5 : 3)) {
      case 0: return FlipBits(seed);
      case 1: return Truncate(seed);
      case 2: return Splice(seed, other);
      default: return DamageMime(seed);
    }
  }

 private:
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
  AddSeedFiles(seeds, fs::path(QM_CORPUS_DIR) / format.name, {std::string(".") + format.name});
  if (seeds.empty()) GTEST_SKIP() << "no seeds for " << format.name << ": the corpus is absent";
  const unsigned iterations = EnvNumber("QM_MUTATION_ITERATIONS", kDefaultIterations);
  const uint64_t seed = EnvNumber("QM_MUTATION_SEED", 20261217);
  Mutator mutator(seed);
  // Which codes a mail gives is the filters' own affair; the run asks for no crash and bounded text.
  RunFilterMutations(
      format.name, iterations, seed,
      [&] {
        return mutator.Mutate(seeds[mutator.Below(seeds.size())], seeds[mutator.Below(seeds.size())], format.mime);
      },
      format.extract, kMaxFilterChars, CodeCheck::Any);
}

// Documents inside documents: a mutated document of each type we read,
// attached to a message, and that message at times attached to another, so
// the damage is met by a nested filter at depth 1 or 2, under the budget the
// top-level message shares with everything beneath it.
std::string MessageWith(const std::string& name, const std::string& bytes) {
  return "From: a@example.com\r\nSubject: nested\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"n\"\r\n\r\n--n\r\nContent-Type: text/plain\r\n\r\nhost\r\n"
         "--n\r\nContent-Type: application/octet-stream; name=\"" + name + "\"\r\n"
         "Content-Disposition: attachment; filename=\"" + name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         Base64Lines(bytes) + "--n--\r\n";
}

TEST(NestedMailMutationTest, MutatedAttachmentsEndWithACode) {
  SetFilterModuleDirectory(QM_BIN_DIR);
  struct Seed {
    std::string type;
    std::string bytes;
  };
  std::vector<Seed> seeds;
  for (const char* type : {"docx", "odt", "ods", "odp", "xlsx", "pptx", "epub", "msg", "eml", "doc", "xls", "ppt"}) {
    std::vector<std::string> files;
    AddSeedFiles(files, fs::path(QM_CORPUS_DIR) / type, {std::string(".") + type}, 256 * 1024);
    for (size_t i = 0; i < files.size() && i < 3; ++i) seeds.push_back({type, std::move(files[i])});
  }
  if (seeds.empty()) GTEST_SKIP() << "no seeds: the corpus is absent";
  const unsigned iterations = EnvNumber("QM_MUTATION_ITERATIONS", kDefaultIterations);
  const uint64_t seed = EnvNumber("QM_MUTATION_SEED", 20261217);
  Mutator mutator(seed);
  RunFilterMutations(
      "nested", iterations, seed,
      [&] {
        const Seed& inner = seeds[mutator.Below(seeds.size())];
        const Seed& other = seeds[mutator.Below(seeds.size())];
        std::string message = MessageWith("inner." + inner.type, mutator.Mutate(inner.bytes, other.bytes, false));
        if (mutator.Below(3) == 0) message = MessageWith("outer.eml", message);
        return message;
      },
      ExtractEml, kMaxFilterChars, CodeCheck::Any);
}

INSTANTIATE_TEST_SUITE_P(Formats, MailMutationTest,
                         ::testing::Values(Format{"eml", ExtractEml, {std::string(kBuiltEml)}, true},
                                           Format{"msg", ExtractMsg, {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
