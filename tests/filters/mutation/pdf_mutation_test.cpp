// Mutated PDFs through the PDF filter and its module: bit flips, truncations
// and splices of whole files. Every input must give one of the codes a
// damaged document gives, never a crash, a hang or unbounded text.
// QM_MUTATION_ITERATIONS sets the count, QM_MUTATION_SEED the start.
#include <gtest/gtest.h>

#include <filesystem>

#include "filters/core/module_loader.h"
#include "filters/pdf/pdf_filter.h"
#include "tests/support/env_number.h"
#include "tests/support/filter_mutation.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kDefaultIterations = 200;

TEST(PdfMutationTest, NoMutationCrashesOrHangs) {
  SetFilterModuleDirectory(QM_BIN_DIR);
  std::vector<std::string> seeds;
  AddSeedFiles(seeds, fs::path(QM_SOURCE_DIR) / "tests/fixtures/pdf", {".pdf"});
  AddSeedFiles(seeds, fs::path(QM_CORPUS_DIR) / "pdf", {".pdf"});
  ASSERT_FALSE(seeds.empty());
  const unsigned iterations = EnvNumber("QM_MUTATION_ITERATIONS", kDefaultIterations);
  const uint64_t seed = EnvNumber("QM_MUTATION_SEED", 20261217);
  MutationRandom random(seed);
  RunFilterMutations(
      "pdf", iterations, seed,
      [&] {
        const std::string& one = seeds[random.Below(seeds.size())];
        switch (random.Below(3)) {
          case 0: return random.FlipBits(one);
          case 1: return random.Truncate(one);
          default: return random.Splice(one, seeds[random.Below(seeds.size())]);
        }
      },
      ExtractPdf, kMaxFilterChars);
}

}  // namespace
