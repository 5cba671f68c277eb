/*
 * Tests the compound file reader and WriteCompoundFile. Files from the writer are read back across
 * stream sizes and counts, name rules and case-insensitive lookup are checked, and RawCompound
 * builds the files the writer never makes: version 4 with a storage, and files with looping chains
 * or absurd counts. Cut files must yield the bytes before the cut with the stream marked damaged,
 * and CompoundStream reads by position over a file on disk or in memory must match ReadStream's
 * whole copy. Pattern gives each stream distinct content, so a sector read from the wrong place
 * shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/compound/compound_file.h"
#include "platform/core/byte_source.h"
#include "platform/core/files.h"
#include "tests/platform/compound/compound_builder.h"

namespace {

std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  // The i / 251 term shifts the byte sequence as i grows: bytes 512 apart differ by 2 or 3, where
  // i * 131 alone would repeat them exactly.
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 131 + seed * 7 + i / 251) & 0xFF);
  return s;
}

std::string Read(const CompoundFile& file, std::string_view path, bool* damaged = nullptr) {
  StreamData data;
  EXPECT_TRUE(file.ReadStream(path, data)) << path;
  // Callers passing no pointer expect an undamaged stream; callers passing one check the flag
  // themselves.
  if (damaged) *damaged = data.damaged;
  else EXPECT_FALSE(data.damaged) << path;
  return std::string(data.bytes.begin(), data.bytes.end());
}

std::string Write(const std::vector<NamedStream>& streams) {
  std::string out;
  EXPECT_EQ(WriteCompoundFile(streams, out), WriteStatus::Ok);
  return out;
}

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Assembles four bytes little-endian, highest byte first into the shift.
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(s[at + i]);
  return v;
}

// Sizes around the mini sector, the mini-stream cutoff and the sector; many
// streams (several directory and mini FAT sectors); and one stream large
// enough that the FAT needs DIFAT sectors beyond the header's 109.
TEST(CompoundFile, WrittenStreamsReadBackWhateverTheLayout) {
  struct Layout {
    const char* name;
    std::vector<size_t> sizes;
  };
  // 63 to 65 straddle the 64-byte mini sector and 4095 to 4097 the mini-stream cutoff; 300 streams
  // of 100 bytes take 600 mini sectors, more than four 128-entry mini FAT sectors; 8 MiB is 16384
  // sectors, needing 128 FAT sectors where the header lists only 109.
  const Layout layouts[] = {
      {"no streams", {}},
      {"sizes at every boundary", {0, 1, 63, 64, 65, 4095, 4096, 4097, 70000}},
      {"three hundred small streams", std::vector<size_t>(300, 100)},
      {"a stream needing the DIFAT", {8u << 20, 10}},
  };
  for (const Layout& layout : layouts) {
    std::vector<std::string> data;
    std::vector<NamedStream> streams;
    for (size_t i = 0; i < layout.sizes.size(); ++i) data.push_back(Pattern(layout.sizes[i], int(i)));
    for (size_t i = 0; i < data.size(); ++i) streams.push_back({"Stream" + std::to_string(i), data[i]});
    const std::string file = Write(streams);
    // The writer must emit whole 512-byte sectors.
    ASSERT_EQ(file.size() % 512, 0u) << layout.name;

    const CompoundFile reader(file);
    ASSERT_EQ(reader.Status(), CompoundFile::OpenStatus::Ok) << layout.name;
    EXPECT_EQ(reader.List("").size(), streams.size()) << layout.name;
    for (size_t i = 0; i < streams.size(); ++i)
      ASSERT_EQ(Read(reader, streams[i].name), data[i]) << layout.name << " " << streams[i].name;
    if (!layout.sizes.empty() && layout.sizes[0] == (8u << 20)) {
      // Header offset 72 holds the number of DIFAT sectors, which must be nonzero once the FAT
      // outgrows the header's 109 slots.
      EXPECT_GT(Le32(file, 72), 0u) << "DIFAT sectors";
    }
  }
}

TEST(CompoundFile, StreamsAreFoundByPathWithoutRegardToCase) {
  const std::string small = "small", large = Pattern(5000, 1);
  const std::string file = Write({{"Workbook", large}, {"\x01" "CompObj", small}});
  const CompoundFile reader(file);
  EXPECT_EQ(Read(reader, "WORKBOOK"), large);
  // A leading slash is accepted and ignored.
  EXPECT_EQ(Read(reader, "/workbook"), large);
  EXPECT_EQ(Read(reader, "\x01" "compobj"), small);
  EXPECT_TRUE(reader.HasStream("Workbook"));
  EXPECT_FALSE(reader.HasStream("Book"));
  EXPECT_FALSE(reader.HasStream("Workbook/inner"));
  StreamData data;
  EXPECT_EQ(reader.ReadStream("Book", data).status, StreamStatus::NotFound);
  EXPECT_EQ(reader.ReadStream("", data).status, StreamStatus::NotAStream);
  // Names sort by length, then by upper-case units.
  EXPECT_EQ(reader.List(""), (std::vector<std::string>{"\x01" "CompObj", "Workbook"}));
}

TEST(CompoundFile, WriterRefusesNamesTheFormatCannotHold) {
  const struct {
    const char* why;
    std::vector<std::string> names;
  } cases[] = {
      {"empty", {""}},
      {"32 characters", {std::string(32, 'a')}},
      {"slash", {"a/b"}},
      {"colon", {"a:b"}},
      {"exclamation mark", {"a!"}},
      {"same name but for case", {"Data", "DATA"}},
  };
  for (const auto& c : cases) {
    std::vector<NamedStream> streams;
    for (const auto& n : c.names) streams.push_back({n, "x"});
    std::string out;
    EXPECT_EQ(WriteCompoundFile(streams, out), WriteStatus::BadName) << c.why;
  }
  // 31 characters plus the terminating NUL fill the 64-byte name field exactly; 32 would not fit,
  // as the refused case above shows.
  std::string out;
  EXPECT_EQ(WriteCompoundFile(std::vector<NamedStream>{{std::string(31, 'a'), "x"}}, out), WriteStatus::Ok);
}

// A version-4 file (4096-byte sectors) with a storage, a large stream in it
// and a small one in the mini stream, as Word and Excel write them.
TEST(CompoundFile, ReadsVersion4FilesAndStorages) {
  using R = RawCompound;
  // Six 4096-byte sectors, directory in sector 1: sector 2 holds the mini FAT, 3 the mini stream,
  // 4 and 5 the stream "Inner".
  R raw(4, 6, 1);
  const std::string inner = Pattern(5000, 3), small = "ten bytes!";
  raw.Fat(1, R::kEnd);
  raw.Fat(2, R::kEnd);
  raw.Fat(3, R::kEnd);
  // Inner's 5000 bytes need two 4096-byte sectors, linked 4 to 5.
  raw.Fat(4, 5);
  raw.Fat(5, R::kEnd);
  raw.Header32(60, 2);  // mini FAT
  // Offset 64 is the number of mini FAT sectors, here one.
  raw.Header32(64, 1);
  // Mini sector 0, where "a" lives, is a chain of one.
  raw.Put32(raw.SectorAt(2), R::kEnd);
  // The root's start and size locate the mini stream: sector 3, one 64-byte mini sector.
  raw.Entry(1, 0, u"Root Entry", 5, R::kNone, R::kNone, 1, 3, 64);
  // "Dir" is a storage (type 1) with "a" as its left sibling and "Inner" as its child.
  raw.Entry(1, 1, u"Dir", 1, 3, R::kNone, 2, 0, 0);
  // 5000 bytes reach the cutoff, so Inner is read from regular sectors.
  raw.Entry(1, 2, u"Inner", 2, R::kNone, R::kNone, R::kNone, 4, inner.size());
  // 10 bytes are under the cutoff, so start 0 is mini sector 0.
  raw.Entry(1, 3, u"a", 2, R::kNone, R::kNone, R::kNone, 0, small.size());
  raw.Fill(3, 0, small);
  raw.Fill(4, 0, inner);

  const CompoundFile reader(raw.bytes());
  ASSERT_EQ(reader.Status(), CompoundFile::OpenStatus::Ok);
  EXPECT_EQ(Read(reader, "dir/INNER"), inner);
  EXPECT_EQ(Read(reader, "a"), small);
  // "a" comes before "Dir" because the shorter name sorts first.
  EXPECT_EQ(reader.List(""), (std::vector<std::string>{"a", "Dir"}));
  EXPECT_EQ(reader.List("Dir"), std::vector<std::string>{"Inner"});
  EXPECT_TRUE(reader.List("a").empty());
  StreamData data;
  EXPECT_EQ(reader.ReadStream("Dir", data).status, StreamStatus::NotAStream);
}

TEST(CompoundFile, ACutFileGivesTheBytesBeforeTheCut) {
  const std::string large = Pattern(10000, 5), small = Pattern(3000, 6);
  const std::string whole = Write({{"Large", large}, {"Small", small}});
  // Layout: FAT, directory, mini FAT, mini stream (6 sectors), then Large.
  const size_t largeAt = 512 * 10;
  // Small's 3000 bytes take 47 mini sectors, 3008 bytes, which fill six 512-byte sectors starting
  // at sector 3, file offset 2048.
  const size_t miniAt = 512 * 4;
  const struct {
    const char* where;
    size_t cut;
    size_t largeKept, smallKept;
  } cases[] = {
      {"inside the large stream", largeAt + 1000, 1000, small.size()},
      {"at a sector boundary of it", largeAt + 1024, 1024, small.size()},
      {"inside the mini stream", miniAt + 100, 0, 100},
  };
  for (const auto& c : cases) {
    const CompoundFile reader(std::string_view(whole).substr(0, c.cut));
    ASSERT_EQ(reader.Status(), CompoundFile::OpenStatus::Ok) << c.where;
    bool damaged = false;
    EXPECT_EQ(Read(reader, "Large", &damaged), large.substr(0, c.largeKept)) << c.where;
    // A cut at a sector boundary still leaves Large damaged: 1024 of its 10000 bytes remain.
    EXPECT_TRUE(damaged) << c.where;
    EXPECT_EQ(Read(reader, "Small", &damaged), small.substr(0, c.smallKept)) << c.where;
    EXPECT_EQ(damaged, c.smallKept < small.size()) << c.where;
  }
  // 511 bytes still carry the signature but not a whole header, so the file is damaged rather than
  // foreign; 7 bytes cannot hold the 8-byte signature.
  EXPECT_EQ(CompoundFile(std::string_view(whole).substr(0, 511)).Status(), CompoundFile::OpenStatus::Damaged);
  EXPECT_EQ(CompoundFile(std::string_view(whole).substr(0, 7)).Status(), CompoundFile::OpenStatus::NotCompound);
  EXPECT_EQ(CompoundFile(std::string(4096, 'Z')).Status(), CompoundFile::OpenStatus::NotCompound);
}

// A stream read by position, from a file on disk or from memory, holds the
// same bytes as one copied out whole, also where the file is cut short.
TEST(CompoundFile, StreamsReadByPositionAsWhenCopiedOut) {
  std::vector<std::string> data;
  std::vector<NamedStream> streams;
  for (size_t size : {size_t(0), size_t(100), size_t(4095), size_t(4096), size_t(70000), size_t(300000)})
    data.push_back(Pattern(size, int(data.size())));
  for (size_t i = 0; i < data.size(); ++i) streams.push_back({"Stream" + std::to_string(i), data[i]});
  const std::string whole = Write(streams);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("qm_compound_" + std::to_string(::getpid()))).string();
  // Whole, missing the last 1000 bytes, and cut in half, so the later streams come out damaged or
  // short.
  for (size_t cut : {whole.size(), whole.size() - 1000, whole.size() / 2}) {
    SCOPED_TRACE(cut);
    const std::string bytes = whole.substr(0, cut);
    std::ofstream(path, std::ios::binary) << bytes;
    FileSource onDisk;
    ASSERT_EQ(onDisk.Open(PathFromNative(path), bytes.size()), ReadStatus::Ok);
    const MemorySource inMemory(bytes);
    // A reader over a string is the reference the positional reads are compared with.
    const CompoundFile copied(bytes);
    for (const ByteSource* source : {static_cast<const ByteSource*>(&onDisk), static_cast<const ByteSource*>(&inMemory)}) {
      const CompoundFile file(*source);
      ASSERT_EQ(file.Status(), CompoundFile::OpenStatus::Ok);
      for (const NamedStream& named : streams) {
        StreamData expected;
        ASSERT_TRUE(copied.ReadStream(named.name, expected));
        CompoundStream stream;
        ASSERT_TRUE(file.OpenStream(named.name, stream)) << named.name;
        EXPECT_EQ(stream.Size(), expected.bytes.size()) << named.name;
        EXPECT_EQ(stream.Damaged(), expected.damaged) << named.name;
        // Odd-sized reads that cross sector boundaries, and one past the end.
        std::vector<uint8_t> got;
        // 777 is a multiple of neither 64 nor 512, so reads straddle mini sector and sector
        // boundaries; a 4095-byte stream takes five full reads and then 210 bytes.
        std::vector<uint8_t> piece(777);
        for (uint64_t at = 0;; at += piece.size()) {
          const size_t n = stream.ReadAt(at, piece.data(), piece.size());
          got.insert(got.end(), piece.begin(), piece.begin() + n);
          // A short read marks the end; an empty stream ends on its first read with 0 bytes.
          if (n < piece.size()) break;
        }
        EXPECT_TRUE(got == expected.bytes) << named.name;
        // Reading from past the end gives nothing rather than failing.
        EXPECT_EQ(stream.ReadAt(stream.Size() + 5, piece.data(), piece.size()), 0u);
      }
    }
  }
  std::filesystem::remove(path);
  CompoundStream none;
  EXPECT_EQ(CompoundFile(whole).OpenStream("Missing", none).status, StreamStatus::NotFound);
}

// Files whose links loop or whose counts are absurd: every one opens or is
// refused at once, and no stream comes out larger than the file.
TEST(CompoundFile, HostileFilesEndQuicklyAndSmall) {
  using R = RawCompound;
  // Version 3, directory in sector 1, no mini stream, and "S" declared 6000 bytes but chained 2 to
  // 3 only, so at most 1024 bytes exist and every readable case is damaged.
  const auto base = [] {
    R raw(3, 8, 1);
    raw.Fat(1, R::kEnd);
    raw.Entry(1, 0, u"Root Entry", 5, R::kNone, R::kNone, 1, R::kEnd, 0);
    raw.Entry(1, 1, u"S", 2, R::kNone, R::kNone, R::kNone, 2, 6000);
    raw.Fat(2, 3);
    raw.Fat(3, R::kEnd);
    return raw;
  };
  struct Case {
    const char* name;
    R raw;
    size_t expectBytes;  // of stream "S"; SIZE_MAX: not readable
  };
  std::vector<Case> cases;
  {
    R r = base();
    r.Fat(3, 2);
    // The reader must stop when the chain returns to sector 2, after 1024 bytes.
    cases.push_back({"FAT cycle of two sectors", r, 1024});
  }
  {
    R r = base();
    r.Fat(2, 2);
    cases.push_back({"sector linked to itself", r, 512});
  }
  {
    R r = base();
    r.Fat(1, 1);
    // The directory chain loops, yet the entries in sector 1 are still read and S gives its 1024
    // bytes.
    cases.push_back({"directory chain linked to itself", r, 1024});
  }
  {
    R r = base();
    r.Entry(1, 1, u"S", 2, 2, R::kNone, R::kNone, 2, 6000);
    // S's left sibling is T, and T's right sibling is S.
    r.Entry(1, 2, u"T", 2, R::kNone, 1, R::kNone, R::kEnd, 0);
    cases.push_back({"directory siblings in a cycle", r, 1024});
  }
  {
    R r = base();
    // S becomes a storage whose child is the root, so the tree loops and S cannot be read as a
    // stream.
    r.Entry(1, 1, u"S", 1, R::kNone, R::kNone, 0, 2, 6000);
    cases.push_back({"storage whose child is the root", r, SIZE_MAX});
  }
  {
    R r = base();
    r.Header32(44, 0x7FFFFFFF);  // FAT sectors
    r.Header32(68, 4);           // DIFAT chain, linked to itself
    r.Header32(72, 0x7FFFFFFF);
    // Offset 508 is the last slot of the 512-byte DIFAT sector, the link to the next DIFAT sector,
    // here itself.
    r.Put32(r.SectorAt(4) + 508, 4);
    r.Header32(60, 5);  // mini FAT
    r.Header32(64, 0x7FFFFFFF);
    r.Fat(5, 5);
    cases.push_back({"counts near 2^31", r, 1024});
  }
  {
    R r = base();
    r.Entry(1, 1, u"S", 2, R::kNone, R::kNone, R::kNone, 2, 0x0FFFFFFF);
    // Declared about 256 MiB, with the chain leaving the file after two sectors.
    r.Fat(3, 0x7FFFFFF0);
    cases.push_back({"huge size, chain leaving the file", r, 1024});
  }
  {
    R r = base();
    // A start no regular sector can reach gives no bytes, yet the stream is still reported as
    // damaged.
    r.Entry(1, 1, u"S", 2, R::kNone, R::kNone, R::kNone, 0xFFFFFFFA, 6000);
    cases.push_back({"start at the largest sector number", r, 0});
  }
  {
    R r = base();
    // 100 bytes are under the cutoff, so S is read from the mini stream.
    r.Entry(1, 1, u"S", 2, R::kNone, R::kNone, R::kNone, 0, 100);
    r.Header32(60, 2);
    r.Header32(64, 1);
    // The root declares a mini stream of almost 4 GiB starting in sector 3.
    r.Entry(1, 0, u"Root Entry", 5, R::kNone, R::kNone, 1, 3, 0xFFFFFFF0);
    // Mini sector 0 links to itself, so only one 64-byte mini sector comes out.
    r.Put32(r.SectorAt(2), 0);  // mini sector 0 links to itself
    cases.push_back({"mini FAT cycle, huge mini stream", r, 64});
  }
  {
    R r = base();
    r.Header32(48, 0xFFFFFFFB);
    cases.push_back({"directory at a marker", r, SIZE_MAX});
  }
  for (Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    // Every step below, open, read, listing and a second read, falls within the one-second limit.
    const CompoundFile reader(c.raw.bytes());
    StreamData data;
    const bool read = reader.Status() == CompoundFile::OpenStatus::Ok && reader.ReadStream("S", data);
    // Every listed name is read too, so sibling and child loops are walked as well.
    for (const std::string& name : reader.List("")) reader.ReadStream(name, data);
    EXPECT_FALSE(reader.HasStream("missing")) << c.name;
    if (read) reader.ReadStream("S", data);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << c.name;
    // SIZE_MAX marks the cases where opening or reading S must fail.
    if (c.expectBytes == SIZE_MAX) {
      EXPECT_FALSE(read) << c.name;
    } else {
      ASSERT_TRUE(read) << c.name;
      EXPECT_EQ(data.bytes.size(), c.expectBytes) << c.name;
      EXPECT_TRUE(data.damaged) << c.name;
    }
  }
}

}  // namespace
