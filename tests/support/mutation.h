// What the mutation harnesses share: seeds read from the corpus, the random
// choices, and the damage every format gets whole (bits flipped, a cut, the
// start of one file on the end of another). Each harness adds the damage
// that knows its format's layout.
#pragma once
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// Seeds larger than this are left out unless a harness says otherwise:
// mutating them costs time and adds nothing the small ones do not reach.
constexpr uintmax_t kMaxMutationSeedBytes = 512 * 1024;

inline std::string ReadSeedFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Appends the files of `dir` whose extension, in any case, is one of
// `extensions` (".doc") and whose size is at most `maxBytes`, in the order the
// folder lists them. A missing folder adds none.
inline void AddSeedFiles(std::vector<std::string>& seeds, const std::filesystem::path& dir,
                         std::initializer_list<std::string_view> extensions,
                         uintmax_t maxBytes = kMaxMutationSeedBytes) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool wanted = false;
    for (std::string_view e : extensions) wanted = wanted || ext == e;
    if (wanted && entry.file_size(ec) <= maxBytes && !ec) seeds.push_back(ReadSeedFile(entry.path()));
  }
}

// A harness's random choices; its mutator derives from this.
class MutationRandom {
 public:
  explicit MutationRandom(uint64_t seed) : rng_(seed) {}
  // 0 to n - 1; 0 when n is 0.
  size_t Below(size_t n) { return n == 0 ? 0 : size_t(rng_() % n); }

  // One to sixteen bits flipped.
  std::string FlipBits(std::string s) {
    if (s.empty()) return s;
    for (size_t i = 0, n = 1 + Below(16); i < n; ++i) s[Below(s.size())] ^= char(1 << Below(8));
    return s;
  }
  // A file cut anywhere, down to nothing.
  std::string Truncate(const std::string& s) { return s.substr(0, Below(s.size() + 1)); }
  // The start of one file on the end of another.
  std::string Splice(const std::string& head, const std::string& tail) {
    const std::string start = Truncate(head);
    return start + tail.substr(Below(tail.size() + 1));
  }

 private:
  std::mt19937_64 rng_;
};
