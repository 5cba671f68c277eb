// Writes a version-3 compound file in one pass over a planned layout:
// header, FAT, DIFAT, directory, mini FAT, mini stream, then each large
// stream in consecutive sectors.
#include <algorithm>
#include <functional>
#include <numeric>

#include "platform/compound/compound_file.h"
#include "platform/compound/compound_format.h"
#include "platform/core/text.h"

using namespace compound_format;

namespace {
// Version-3 sectors of 512 bytes; the header counts as one sector's worth, so sector s starts at
// byte 512 * (s + 1).
constexpr size_t kSector = kSectorBytesV3;
constexpr size_t kIdsPerSector = kSector / 4;
constexpr size_t kEntriesPerSector = kSector / kEntryBytes;

// Rounds up. For example, CeilDiv(100, 64) is 2, so a 100-byte stream takes two mini sectors.
size_t CeilDiv(size_t a, size_t b) { return (a + b - 1) / b; }

// Little-endian. The caller must already have sized `s` to cover the bytes written.
void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Orders names the way the reader's SameName compares them: a shorter name sorts first, then unit
// by unit in upper case. So "Zz" comes before "aaa", and "abc" equals "ABC".
bool NameLess(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = UpperForCompare(a[i]), y = UpperForCompare(b[i]);
    if (x != y) return x < y;
  }
  return false;
}

// Accepts 1 to kMaxNameUnits units, so the NUL and the length still fit the 64-byte field. Rejects
// '/', which the reader's path splitting would cut into two parts.
bool ValidName(const std::u16string& name) {
  if (name.empty() || name.size() > kMaxNameUnits) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char16_t c) { return c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0; });
}

// The sibling-tree links and colour of one directory entry, indexed by directory id. The default,
// black with no links, is what the root entry gets.
struct Node {
  uint32_t left = kNoStream;
  uint32_t right = kNoStream;
  uint8_t colour = kBlack;
};

// A balanced search tree over `sorted` (directory ids in the format's name
// order). Leaf depths differ by at most one, so colouring the deepest level
// red and the rest black keeps every red-black rule.
uint32_t BuildTree(const std::vector<uint32_t>& sorted, size_t from, size_t to, int depth, std::vector<Node>& nodes,
                   std::vector<int>& depths) {
  if (from >= to) return kNoStream;
  // The middle of the range becomes the subtree's root. Five sorted ids put index 2 at depth 0,
  // indices 1 and 4 at depth 1, and 0 and 3 at depth 2.
  const size_t mid = from + (to - from) / 2;
  const uint32_t id = sorted[mid];
  depths[id] = depth;
  nodes[id].left = BuildTree(sorted, from, mid, depth + 1, nodes, depths);
  nodes[id].right = BuildTree(sorted, mid + 1, to, depth + 1, nodes, depths);
  return id;
}

// Fields sit at fixed offsets in the 128-byte entry. The name's terminating NUL and the class id,
// state bits and times at 80–115 are left as the zero fill of `out`.
void PutEntry(std::string& out, size_t at, const std::u16string& name, uint8_t type, const Node& node, uint32_t child,
              uint32_t start, uint64_t size) {
  for (size_t i = 0; i < name.size(); ++i) Put16(out, at + 2 * i, name[i]);
  // The length is in bytes and counts the NUL, so "abc" gives 8.
  Put16(out, at + 64, uint16_t((name.size() + 1) * 2));
  out[at + 66] = char(type);
  out[at + 67] = char(node.colour);
  Put32(out, at + 68, node.left);
  Put32(out, at + 72, node.right);
  Put32(out, at + 76, child);
  Put32(out, at + 116, start);
  Put32(out, at + 120, uint32_t(size));
  Put32(out, at + 124, uint32_t(size >> 32));
}
}  // namespace

WriteStatus WriteCompoundFile(std::span<const NamedStream> streams, std::string& out) {
  // Every early return below leaves `out` empty, because it is only filled after all checks pass.
  out.clear();
  const size_t count = streams.size();
  std::vector<std::u16string> names;
  size_t total = 0;
  for (const NamedStream& s : streams) {
    names.push_back(Utf8ToUtf16(s.name));
    if (!ValidName(names.back())) return WriteStatus::BadName;
    if (s.bytes.size() > kMaxStreamBytes) return WriteStatus::TooLarge;
    total += s.bytes.size();
  }
  // The total of all streams is bounded before any layout arithmetic uses it.
  if (total > kMaxCompoundFileBytes) return WriteStatus::TooLarge;

  // Directory ids: 0 is the root, stream i is i + 1. Names must differ as
  // the format compares them.
  std::vector<uint32_t> sorted(count);
  std::iota(sorted.begin(), sorted.end(), 1u);
  // Sorts ids 1..count by name. After sorting, any neighbours that are not strictly ordered are
  // equal as the format compares names, as "Abc" and "ABC" are, and they return BadName.
  std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) { return NameLess(names[a - 1], names[b - 1]); });
  for (size_t i = 1; i < count; ++i)
    if (!NameLess(names[sorted[i - 1] - 1], names[sorted[i] - 1])) return WriteStatus::BadName;

  // Plan: where each stream starts, in mini sectors or in sectors.
  std::vector<uint32_t> start(count, kEndOfChain);
  // Mini sectors are handed out in stream order. Empty streams keep kEndOfChain and take no space.
  size_t miniSectors = 0, bigSectors = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t size = streams[i].bytes.size();
    if (size == 0) continue;
    if (size < kMiniStreamCutoff) {
      start[i] = uint32_t(miniSectors);
      miniSectors += CeilDiv(size, kMiniSectorBytes);
    } else {
      // Large streams only count their sectors here; their start numbers depend on how big the
      // tables are, which is fixed later.
      bigSectors += CeilDiv(size, kSector);
    }
  }
  const size_t miniStreamBytes = miniSectors * kMiniSectorBytes;
  const size_t miniStreamSectors = CeilDiv(miniStreamBytes, kSector);
  const size_t miniFatSectors = CeilDiv(miniSectors, kIdsPerSector);
  // The + 1 is the root entry. Four entries fit in a sector.
  const size_t directorySectors = CeilDiv(count + 1, kEntriesPerSector);
  const size_t dataSectors = directorySectors + miniFatSectors + miniStreamSectors + bigSectors;
  // The FAT covers itself and the DIFAT: grow both until they fit.
  size_t fatSectors = 0, difatSectors = 0;
  // The FAT must also cover its own sectors and the DIFAT's, so the loop repeats until the sizes
  // stop changing. With 300 data sectors, the first pass wants 3 FAT sectors; 303 still needs 3,
  // so the loop ends.
  for (;;) {
    const size_t all = dataSectors + fatSectors + difatSectors;
    const size_t needFat = CeilDiv(all, kIdsPerSector);
    const size_t needDifat =
        needFat > kHeaderDifatEntries ? CeilDiv(needFat - kHeaderDifatEntries, kIdsPerSector - 1) : 0;
    if (needFat == fatSectors && needDifat == difatSectors) break;
    fatSectors = needFat;
    difatSectors = needDifat;
  }
  // The layout in sectors is: FAT from 0, then DIFAT, directory, mini FAT, mini stream, and the
  // large streams in stream order.
  const size_t firstDifat = fatSectors;
  const size_t firstDirectory = firstDifat + difatSectors;
  const size_t firstMiniFat = firstDirectory + directorySectors;
  const size_t firstMiniStream = firstMiniFat + miniFatSectors;
  size_t nextBig = firstMiniStream + miniStreamSectors;
  for (size_t i = 0; i < count; ++i)
    if (streams[i].bytes.size() >= kMiniStreamCutoff) {
      start[i] = uint32_t(nextBig);
      nextBig += CeilDiv(streams[i].bytes.size(), kSector);
    }
  const size_t sectors = nextBig;

  // Zero-filled, so the reserved fields, padding, and unused FAT and entry bytes need no explicit
  // writes.
  out.assign(kCompoundHeaderBytes + sectors * kSector, '\0');
  const auto sectorAt = [](size_t s) { return kCompoundHeaderBytes + s * kSector; };

  // Header.
  std::copy(std::begin(kSignature), std::end(kSignature), out.begin());
  Put16(out, 24, kMinorVersion);
  Put16(out, 26, 3);
  Put16(out, 28, kByteOrderMark);
  Put16(out, 30, kSectorShiftV3);
  Put16(out, 32, kMiniSectorShift);
  Put32(out, 44, uint32_t(fatSectors));
  Put32(out, 48, uint32_t(firstDirectory));
  Put32(out, 56, kMiniStreamCutoff);
  Put32(out, 60, miniFatSectors ? uint32_t(firstMiniFat) : kEndOfChain);
  Put32(out, 64, uint32_t(miniFatSectors));
  Put32(out, 68, difatSectors ? uint32_t(firstDifat) : kEndOfChain);
  Put32(out, 72, uint32_t(difatSectors));
  // The FAT starts at sector 0, so the header's list of FAT sectors is simply 0, 1, 2, … up to 109
  // entries.
  for (size_t i = 0; i < kHeaderDifatEntries; ++i)
    Put32(out, 76 + 4 * i, i < fatSectors ? uint32_t(i) : kFreeSector);

  // DIFAT: the FAT sectors past the header's 109, 127 to a sector, chained.
  for (size_t d = 0; d < difatSectors; ++d) {
    const size_t at = sectorAt(firstDifat + d);
    for (size_t i = 0; i + 1 < kIdsPerSector; ++i) {
      // Each DIFAT sector lists 127 FAT sectors and ends with the next DIFAT sector. Its first
      // slot continues from index 109, and the second DIFAT sector's first slot from 236.
      const size_t fatIndex = kHeaderDifatEntries + d * (kIdsPerSector - 1) + i;
      Put32(out, at + 4 * i, fatIndex < fatSectors ? uint32_t(fatIndex) : kFreeSector);
    }
    Put32(out, at + kSector - 4, d + 1 < difatSectors ? uint32_t(firstDifat + d + 1) : kEndOfChain);
  }

  // FAT: every run of sectors is one chain.
  std::vector<uint32_t> fat(fatSectors * kIdsPerSector, kFreeSector);
  std::fill_n(fat.begin(), fatSectors, kFatSector);
  std::fill_n(fat.begin() + firstDifat, difatSectors, kDifatSector);
  // Links a run of consecutive sectors, with the last one ending the chain. A length of 0 writes
  // nothing.
  const auto chain = [&](size_t first, size_t length) {
    for (size_t s = first; s < first + length; ++s) fat[s] = s + 1 < first + length ? uint32_t(s + 1) : kEndOfChain;
  };
  chain(firstDirectory, directorySectors);
  chain(firstMiniFat, miniFatSectors);
  chain(firstMiniStream, miniStreamSectors);
  for (size_t i = 0; i < count; ++i)
    if (streams[i].bytes.size() >= kMiniStreamCutoff) chain(start[i], CeilDiv(streams[i].bytes.size(), kSector));
  // The FAT's sectors are consecutive from 0, so the whole table is written as one block.
  for (size_t i = 0; i < fat.size(); ++i) Put32(out, sectorAt(0) + 4 * i, fat[i]);

  // Mini FAT and mini stream, then the large streams' bytes.
  std::vector<uint32_t> miniFat(miniFatSectors * kIdsPerSector, kFreeSector);
  for (size_t i = 0; i < count; ++i) {
    const std::string_view bytes = streams[i].bytes;
    if (bytes.empty()) continue;
    if (bytes.size() < kMiniStreamCutoff) {
      const size_t length = CeilDiv(bytes.size(), kMiniSectorBytes);
      for (size_t m = start[i]; m < start[i] + length; ++m)
        miniFat[m] = m + 1 < start[i] + length ? uint32_t(m + 1) : kEndOfChain;
      // A mini stream's bytes go at start * 64 within the mini stream area. The tail of its last
      // mini sector stays zero.
      std::copy(bytes.begin(), bytes.end(), out.begin() + sectorAt(firstMiniStream) + start[i] * kMiniSectorBytes);
    } else {
      // A large stream's last sector is zero-padded after its bytes.
      std::copy(bytes.begin(), bytes.end(), out.begin() + sectorAt(start[i]));
    }
  }
  for (size_t i = 0; i < miniFat.size(); ++i) Put32(out, sectorAt(firstMiniFat) + 4 * i, miniFat[i]);

  // Directory: the root, then one entry per stream; unused slots link nowhere.
  std::vector<Node> nodes(count + 1);
  std::vector<int> depths(count + 1, 0);
  const uint32_t top = BuildTree(sorted, 0, count, 0, nodes, depths);
  const int deepest = *std::max_element(depths.begin(), depths.end());
  // Only the deepest level is red, and only when it lies below the tree's top. A single stream, or
  // none, stays black.
  for (size_t id = 1; id <= count; ++id) nodes[id].colour = deepest > 0 && depths[id] == deepest ? kRed : kBlack;
  const size_t directoryAt = sectorAt(firstDirectory);
  // The root's child is the top of the sibling tree. Its stream is the mini stream, whose size is
  // a whole number of 64-byte mini sectors; without one it gets end-of-chain and size 0.
  PutEntry(out, directoryAt, u"Root Entry", kEntryRoot, Node{}, top,
           miniStreamSectors ? uint32_t(firstMiniStream) : kEndOfChain, miniStreamBytes);
  for (size_t i = 0; i < count; ++i)
    PutEntry(out, directoryAt + (i + 1) * kEntryBytes, names[i], kEntryStream, nodes[i + 1], kNoStream, start[i],
             streams[i].bytes.size());
  // Spare slots in the last directory sector keep type 0 from the zero fill, and their left, right
  // and child links are set to kNoStream.
  for (size_t slot = count + 1; slot < directorySectors * kEntriesPerSector; ++slot)
    for (size_t field : {68, 72, 76}) Put32(out, directoryAt + slot * kEntryBytes + field, kNoStream);
  return WriteStatus::Ok;
}
