// A mutator over seeds that are compound files (Word, PowerPoint): their
// streams are read once, and each input is a whole seed damaged or a seed
// rebuilt around streams its harness damaged.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tests/filters/doc/word_builder.h"
#include "tests/support/mutation.h"

class CompoundSeedMutator : public MutationRandom {
 public:
  CompoundSeedMutator(std::vector<std::string> seeds, uint64_t seed) : MutationRandom(seed), seeds_(std::move(seeds)) {
    for (const auto& s : seeds_) streams_.push_back(ReadCompoundFile(s));
  }

 protected:
  // Picks a seed: one time in `outOf` flips bits of the whole file, one time
  // in `outOf` cuts it; otherwise `damage(streams)` changes its streams and
  // the file is built again. A seed without streams, or one `damage` cannot
  // use (it returns false), gets its bits flipped instead.
  template <class Damage>
  std::string NextCompound(size_t outOf, Damage&& damage) {
    const size_t pick = Below(seeds_.size());
    switch (Below(outOf)) {
      case 0: return FlipBits(seeds_[pick]);
      case 1: return Truncate(seeds_[pick]);
      default: break;
    }
    StreamList streams = streams_[pick];
    if (streams.empty() || !damage(streams)) return FlipBits(seeds_[pick]);
    return BuildCompoundFile(streams);
  }

  // The streams of every seed, for splices from other documents.
  const std::vector<StreamList>& SeedStreams() const { return streams_; }

 private:
  std::vector<std::string> seeds_;
  std::vector<StreamList> streams_;
};
