#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/compound/compound_format.h"
#include "platform/compound/compound_file.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/byte_source.h"
#include "platform/core/text.h"

using namespace compound_format;

namespace {
using Bytes = std::span<const uint8_t>;

struct Entry {
  std::u16string name;
  uint8_t type = kEntryUnused;
  uint32_t left = kNoStream;
  uint32_t right = kNoStream;
  uint32_t child = kNoStream;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

// A chain of sector numbers read through an allocation table. Walks stop at
// `limit` sectors, at end-of-chain, or where the chain breaks: a number out of
// range, a free or reserved entry, or a sector already seen (a cycle).
struct Chain {
  std::vector<uint32_t> sectors;
  bool broken = false;
};

Chain WalkChain(const std::vector<uint32_t>& table, uint32_t start, size_t limit) {
  Chain chain;
  std::vector<bool> seen(table.size());
  uint32_t at = start;
  while (chain.sectors.size() < limit) {
    if (at == kEndOfChain) return chain;
    if (at > kMaxRegularSector || at >= table.size() || seen[at]) {
      chain.broken = true;
      return chain;
    }
    seen[at] = true;
    chain.sectors.push_back(at);
    at = table[at];
  }
  return chain;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperForCompare(a[i]) != UpperForCompare(b[i])) return false;
  return true;
}

std::vector<std::u16string> SplitPath(std::string_view path) {
  std::vector<std::u16string> parts;
  size_t from = 0;
  while (from <= path.size()) {
    const size_t slash = std::min(path.find('/', from), path.size());
    if (slash > from) parts.push_back(Utf8ToUtf16(path.substr(from, slash - from)));
    from = slash + 1;
  }
  return parts;
}
}  // namespace

const char* StreamResult::Description() const {
  switch (status) {
    case StreamStatus::Ok: return "stream read";
    case StreamStatus::NotFound: return "no such stream";
    case StreamStatus::NotAStream: return "the name is a storage, not a stream";
    case StreamStatus::TooLarge: return "the stream is larger than we read";
  }
  return "unknown status";
}

bool HasCompoundSignature(std::string_view bytes) {
  return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

struct CompoundFile::Impl {
  MemorySource ownMemory{std::string_view()};  // for the constructor from bytes
  const ByteSource* source = &ownMemory;
  uint64_t fileSize = 0;
  Bytes memory;  // the file's bytes when the source holds them
  mutable std::vector<uint8_t> scratch;  // one sector read from a file
  size_t sectorBytes = kSectorBytesV3;
  size_t sectorsInFile = 0;  // whole or partial sectors after the header
  bool version3 = true;
  std::vector<uint32_t> fat;
  std::vector<uint32_t> miniFat;
  std::vector<uint32_t> miniStreamSectors;  // the root entry's chain
  uint64_t miniStreamBytes = 0;
  std::vector<Entry> entries;
  // Children by name (upper-cased as names compare), one table per sibling
  // tree, built on first look-up: a storage of thousands of recipients or
  // attachments is then searched in constant time, not walked per name.
  mutable std::unordered_map<uint32_t, std::unordered_map<std::u16string, uint32_t>> childIndex;
  mutable size_t indexedEntries = 0;

  // The bytes of sector `s` present in the file (fewer at a cut).
  // From a file the bytes are only valid until the next call.
  Bytes Sector(uint32_t s) const {
    const uint64_t at = (uint64_t(s) + 1) * sectorBytes;
    if (at >= fileSize) return {};
    const size_t n = size_t(std::min<uint64_t>(sectorBytes, fileSize - at));
    if (!memory.empty()) return memory.subspan(size_t(at), n);
    scratch.resize(sectorBytes);
    return Bytes(scratch.data(), source->ReadAt(at, scratch.data(), n));
  }
  // Bytes of sector `s` present in the file, without reading them.
  size_t SectorBytesInFile(uint32_t s) const {
    const uint64_t at = (uint64_t(s) + 1) * sectorBytes;
    return at >= fileSize ? 0 : size_t(std::min<uint64_t>(sectorBytes, fileSize - at));
  }

  // Reads the sectors of a chain as little-endian 32-bit numbers.
  std::vector<uint32_t> ReadTable(const std::vector<uint32_t>& sectors) const {
    std::vector<uint32_t> out;
    out.reserve(sectors.size() * (sectorBytes / 4));
    for (uint32_t s : sectors) {
      ByteCursor c(Sector(s));
      while (c.Remaining() >= 4) out.push_back(c.U32());
    }
    return out;
  }

  bool ReadHeader(OpenStatus& status);
  void ReadFat(uint32_t fatSectors, uint32_t firstDifat, uint32_t difatSectors, ByteCursor& header);
  void ReadDirectory(uint32_t firstSector);
  Entry ParseEntry(Bytes bytes) const;

  // The id of the child of `storage` named `name`, or kNoStream.
  uint32_t FindChild(uint32_t storage, std::u16string_view name) const;
  // Ids of the children of `storage`, in tree order.
  std::vector<uint32_t> Children(uint32_t storage) const;
  uint32_t Find(std::string_view path) const;
  void Copy(const Entry& entry, uint64_t size, StreamData& out) const;
};

void CompoundFile::Impl::ReadFat(uint32_t fatSectors, uint32_t firstDifat, uint32_t difatSectors,
                                 ByteCursor& header) {
  // Where the FAT's own sectors are: the first 109 in the header, the rest in
  // a chain of DIFAT sectors. A FAT sector cannot lie outside the file, so the
  // file's size bounds the list whatever the header claims.
  // Entries past the file's last sector could only lead outside it, so the
  // FAT is read no further: its size is bounded by the file's, 4 bytes a sector.
  const size_t perSector = sectorBytes / 4;
  const size_t wanted = std::min<size_t>(fatSectors, (sectorsInFile + perSector - 1) / perSector);
  std::vector<uint32_t> fatSectorList;
  for (size_t i = 0; i < kHeaderDifatEntries && fatSectorList.size() < wanted; ++i)
    fatSectorList.push_back(header.U32());
  std::vector<bool> seen(sectorsInFile);
  uint32_t difat = firstDifat;
  for (uint32_t n = 0; n < difatSectors && fatSectorList.size() < wanted; ++n) {
    if (difat >= sectorsInFile || seen[difat]) break;
    seen[difat] = true;
    ByteCursor c(Sector(difat));
    for (size_t i = 0; i + 1 < perSector && fatSectorList.size() < wanted && c.Remaining() >= 4; ++i)
      fatSectorList.push_back(c.U32());
    difat = c.Remaining() >= 4 ? c.U32() : kEndOfChain;
  }
  // A FAT sector that is missing keeps its place, so later entries keep
  // their numbers; its entries read as free, which ends any chain there.
  fat.assign(fatSectorList.size() * perSector, kFreeSector);
  for (size_t i = 0; i < fatSectorList.size(); ++i) {
    if (fatSectorList[i] > kMaxRegularSector) continue;
    ByteCursor c(Sector(fatSectorList[i]));
    for (size_t j = 0; j < perSector && c.Remaining() >= 4; ++j) fat[i * perSector + j] = c.U32();
  }
}

Entry CompoundFile::Impl::ParseEntry(Bytes bytes) const {
  ByteCursor c(bytes);
  Entry e;
  const auto nameBytes = c.Bytes(kEntryNameBytes);
  const size_t nameLength = c.U16();
  // The length counts the terminating NUL; a bad one is clamped to the field.
  const size_t units = std::min<size_t>(nameLength / 2, kEntryNameBytes / 2);
  for (size_t i = 0; i < units; ++i) {
    const char16_t ch = char16_t(nameBytes[2 * i] | (nameBytes[2 * i + 1] << 8));
    if (ch == 0) break;
    e.name.push_back(ch);
  }
  e.type = c.U8();
  c.Skip(1);  // colour
  e.left = c.U32();
  e.right = c.U32();
  e.child = c.U32();
  c.Skip(16 + 4 + 8 + 8);  // class id, state bits, times
  e.start = c.U32();
  e.size = c.U64();
  // Version-3 writers may leave anything in the high half.
  if (version3) e.size &= 0xFFFFFFFFu;
  return e;
}

void CompoundFile::Impl::ReadDirectory(uint32_t firstSector) {
  const size_t entriesPerSector = sectorBytes / kEntryBytes;
  const Chain chain = WalkChain(fat, firstSector, kMaxDirectoryEntries / entriesPerSector);
  for (uint32_t s : chain.sectors) {
    const Bytes sector = Sector(s);
    for (size_t at = 0; at + kEntryBytes <= sector.size(); at += kEntryBytes)
      entries.push_back(ParseEntry(sector.subspan(at, kEntryBytes)));
    if (sector.size() < sectorBytes) break;  // the file ends here
  }
}

bool CompoundFile::Impl::ReadHeader(OpenStatus& status) {
  status = OpenStatus::Damaged;
  if (fileSize < kCompoundHeaderBytes) return false;
  uint8_t headerBytes[kCompoundHeaderBytes];
  if (source->ReadAt(0, headerBytes, kCompoundHeaderBytes) != kCompoundHeaderBytes) return false;
  ByteCursor h(Bytes(headerBytes, kCompoundHeaderBytes));
  h.Skip(sizeof kSignature + 16);  // signature, class id
  h.Skip(2);                       // minor version
  const uint16_t major = h.U16();
  const uint16_t byteOrder = h.U16();
  const uint16_t sectorShift = h.U16();
  const uint16_t miniShift = h.U16();
  h.Skip(6);
  h.Skip(4);  // directory sectors (version 4 only; the chain says it)
  const uint32_t fatSectors = h.U32();
  const uint32_t firstDirectory = h.U32();
  h.Skip(4);  // transaction signature
  const uint32_t cutoff = h.U32();
  const uint32_t firstMiniFat = h.U32();
  const uint32_t miniFatSectors = h.U32();
  const uint32_t firstDifat = h.U32();
  const uint32_t difatSectors = h.U32();
  if (!h.Ok() || byteOrder != kByteOrderMark || miniShift != kMiniSectorShift || cutoff != kMiniStreamCutoff)
    return false;
  if (major == 3 && sectorShift == kSectorShiftV3) sectorBytes = kSectorBytesV3;
  else if (major == 4 && sectorShift == kSectorShiftV4) sectorBytes = kSectorBytesV4;
  else return false;
  version3 = major == 3;
  sectorsInFile = fileSize > sectorBytes ? size_t((fileSize - sectorBytes + sectorBytes - 1) / sectorBytes) : 0;

  ReadFat(fatSectors, firstDifat, difatSectors, h);
  ReadDirectory(firstDirectory);
  if (entries.empty() || entries[0].type != kEntryRoot) return false;

  const size_t miniFatLimit = std::min<size_t>(miniFatSectors, sectorsInFile);
  miniFat = ReadTable(WalkChain(fat, firstMiniFat, miniFatLimit).sectors);
  // The mini stream is the root entry's stream; its size bounds every small
  // stream inside it.
  const Entry& root = entries[0];
  miniStreamBytes = std::min<uint64_t>(root.size, uint64_t(sectorsInFile) * sectorBytes);
  miniStreamSectors = WalkChain(fat, root.start, size_t((miniStreamBytes + sectorBytes - 1) / sectorBytes)).sectors;
  status = OpenStatus::Ok;
  return true;
}

std::vector<uint32_t> CompoundFile::Impl::Children(uint32_t storage) const {
  std::vector<uint32_t> out;
  if (storage >= entries.size()) return out;
  // In-order walk of the sibling tree; each entry is visited at most once, so
  // a cycle or a shared subtree cannot make it loop or grow.
  std::vector<bool> seen(entries.size());
  std::vector<std::pair<uint32_t, bool>> stack{{entries[storage].child, false}};
  while (!stack.empty()) {
    auto [id, expanded] = stack.back();
    stack.pop_back();
    if (id >= entries.size()) continue;
    if (expanded) {
      out.push_back(id);
      continue;
    }
    if (seen[id] || id == 0 || id == storage) continue;
    seen[id] = true;
    stack.push_back({entries[id].right, false});
    stack.push_back({id, true});
    stack.push_back({entries[id].left, false});
  }
  return out;
}

namespace {
// Entries all child tables of one file may hold together, as a multiple of
// its directory: storages that share or overlap sibling trees could
// otherwise make the tables grow with the square of the directory.
constexpr size_t kMaxIndexedEntriesPerEntry = 4;

std::u16string CompareKey(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key) c = UpperForCompare(c);
  return key;
}
}  // namespace

uint32_t CompoundFile::Impl::FindChild(uint32_t storage, std::u16string_view name) const {
  if (storage >= entries.size()) return kNoStream;
  // A table rather than a tree search: some writers do not keep the
  // siblings in the format's order. The first of two equal names wins, as
  // in a walk.
  const uint32_t tree = entries[storage].child;
  auto it = childIndex.find(tree);
  if (it == childIndex.end()) {
    const std::vector<uint32_t> children = Children(storage);
    if (indexedEntries + children.size() > kMaxIndexedEntriesPerEntry * entries.size() + 1024) {
      for (uint32_t id : children)
        if (entries[id].type != kEntryUnused && SameName(entries[id].name, name)) return id;
      return kNoStream;
    }
    std::unordered_map<std::u16string, uint32_t> table;
    for (uint32_t id : children)
      if (entries[id].type != kEntryUnused) table.emplace(CompareKey(entries[id].name), id);
    indexedEntries += children.size();
    it = childIndex.emplace(tree, std::move(table)).first;
  }
  const auto found = it->second.find(CompareKey(name));
  // The storage itself is never its own child (as the walk leaves it out).
  return found == it->second.end() || found->second == storage ? kNoStream : found->second;
}

uint32_t CompoundFile::Impl::Find(std::string_view path) const {
  if (entries.empty()) return kNoStream;
  uint32_t at = 0;
  for (const std::u16string& part : SplitPath(path)) {
    if (entries[at].type != kEntryRoot && entries[at].type != kEntryStorage) return kNoStream;
    at = FindChild(at, part);
    if (at == kNoStream) return kNoStream;
  }
  return at;
}

void CompoundFile::Impl::Copy(const Entry& entry, uint64_t size, StreamData& out) const {
  // Memory grows with what is read, never with what an entry claims: no
  // stream holds more than the whole file.
  out.bytes.reserve(size_t(std::min<uint64_t>(size, fileSize)));
  const auto wanted = [&] { return size_t(size - out.bytes.size()); };
  if (size < kMiniStreamCutoff) {
    const Chain chain = WalkChain(miniFat, entry.start, size_t((size + kMiniSectorBytes - 1) / kMiniSectorBytes));
    for (uint32_t m : chain.sectors) {
      const uint64_t at = uint64_t(m) * kMiniSectorBytes;
      if (at >= miniStreamBytes) break;
      const size_t index = size_t(at / sectorBytes);
      if (index >= miniStreamSectors.size()) break;
      const Bytes sector = Sector(miniStreamSectors[index]);
      const size_t offset = size_t(at % sectorBytes);
      if (offset >= sector.size()) break;
      const size_t need = std::min(kMiniSectorBytes, wanted());
      const size_t n = std::min(need, sector.size() - offset);
      out.bytes.insert(out.bytes.end(), sector.begin() + offset, sector.begin() + offset + n);
      if (n < need) break;  // the file ends inside this mini sector
    }
  } else {
    const Chain chain = WalkChain(fat, entry.start, size_t((size + sectorBytes - 1) / sectorBytes));
    for (uint32_t s : chain.sectors) {
      const Bytes sector = Sector(s);
      const size_t n = std::min(sector.size(), wanted());
      out.bytes.insert(out.bytes.end(), sector.begin(), sector.begin() + n);
      if (sector.size() < sectorBytes) break;
    }
  }
  out.damaged = out.bytes.size() < size;
}

CompoundFile::CompoundFile(std::string_view bytes) : impl_(std::make_unique<Impl>()) {
  if (!HasCompoundSignature(bytes)) return;
  impl_->ownMemory = MemorySource(bytes);
  Open();
}

CompoundFile::CompoundFile(const ByteSource& source) : impl_(std::make_unique<Impl>()) {
  uint8_t signature[sizeof kSignature];
  if (source.ReadAt(0, signature, sizeof signature) != sizeof signature ||
      !HasCompoundSignature(std::string_view(reinterpret_cast<const char*>(signature), sizeof signature)))
    return;
  impl_->source = &source;
  Open();
}

void CompoundFile::Open() {
  impl_->fileSize = impl_->source->Size();
  impl_->memory = impl_->source->Memory();
  if (!impl_->ReadHeader(status_)) impl_->entries.clear();
}

CompoundFile::~CompoundFile() = default;

bool CompoundFile::HasStream(std::string_view path) const {
  const uint32_t id = impl_->Find(path);
  return id != kNoStream && impl_->entries[id].type == kEntryStream;
}

StreamResult CompoundFile::ReadStream(std::string_view path, StreamData& out) const {
  out = {};
  const uint32_t id = impl_->Find(path);
  if (id == kNoStream) return {StreamStatus::NotFound};
  const Entry& entry = impl_->entries[id];
  if (entry.type != kEntryStream) return {StreamStatus::NotAStream};
  if (entry.size > kMaxStreamBytes) return {StreamStatus::TooLarge};
  impl_->Copy(entry, entry.size, out);
  return {StreamStatus::Ok};
}

StreamResult CompoundFile::OpenStream(std::string_view path, CompoundStream& out) const {
  out = CompoundStream();
  const uint32_t id = impl_->Find(path);
  if (id == kNoStream) return {StreamStatus::NotFound};
  const Entry& entry = impl_->entries[id];
  if (entry.type != kEntryStream) return {StreamStatus::NotAStream};
  if (entry.size > kMaxStreamBytes) return {StreamStatus::TooLarge};
  out.file_ = impl_.get();
  if (entry.size < kMiniStreamCutoff) {
    // Small streams live in the mini stream: copied whole, they cost little.
    StreamData data;
    impl_->Copy(entry, entry.size, data);
    out.small_ = std::move(data.bytes);
    out.size_ = out.small_.size();
    out.damaged_ = data.damaged;
    return {StreamStatus::Ok};
  }
  const size_t sectorBytes = impl_->sectorBytes;
  const Chain chain = WalkChain(impl_->fat, entry.start, size_t((entry.size + sectorBytes - 1) / sectorBytes));
  uint64_t reachable = 0;
  for (uint32_t s : chain.sectors) {
    const size_t present = impl_->SectorBytesInFile(s);
    out.sectors_.push_back(s);
    reachable += present;
    if (present < sectorBytes) break;  // the file ends inside this sector
  }
  out.size_ = std::min<uint64_t>(reachable, entry.size);
  out.damaged_ = out.size_ < entry.size;
  out.sectorBytes_ = sectorBytes;
  return {StreamStatus::Ok};
}

size_t CompoundStream::ReadAt(uint64_t offset, uint8_t* out, size_t count) const {
  if (offset >= size_) return 0;
  count = size_t(std::min<uint64_t>(count, size_ - offset));
  if (sectorBytes_ == 0) {
    std::memcpy(out, small_.data() + offset, count);
    return count;
  }
  size_t done = 0;
  while (done < count) {
    const uint64_t at = offset + done;
    const size_t index = size_t(at / sectorBytes_);
    const size_t within = size_t(at % sectorBytes_);
    // Neighbouring sectors in the file are read in one call.
    size_t run = 1;
    while (index + run < sectors_.size() && sectors_[index + run] == sectors_[index] + run &&
           run * sectorBytes_ - within < count - done)
      ++run;
    const size_t want = std::min(run * sectorBytes_ - within, count - done);
    const uint64_t fileAt = (uint64_t(sectors_[index]) + 1) * sectorBytes_ + within;
    const size_t got = file_->source->ReadAt(fileAt, out + done, want);
    done += got;
    if (got < want) break;
  }
  return done;
}

std::optional<CompoundFile::EntryInfo> CompoundFile::Stat(std::string_view path) const {
  const uint32_t id = impl_->Find(path);
  if (id == kNoStream) return std::nullopt;
  const Entry& entry = impl_->entries[id];
  EntryInfo info;
  if (entry.type == kEntryRoot || entry.type == kEntryStorage) {
    // A storage is its tree of children: two entries pointing at one tree
    // hold the same streams.
    info.storage = true;
    info.identity = (uint64_t(1) << 32) | entry.child;
    return info;
  }
  if (entry.type != kEntryStream || entry.size == 0) return std::nullopt;
  // A stream is its first sector, in the mini stream or the file.
  info.identity = (uint64_t(entry.size < kMiniStreamCutoff ? 2 : 3) << 32) | entry.start;
  info.size = entry.size;
  return info;
}

std::vector<std::string> CompoundFile::List(std::string_view storagePath) const {
  std::vector<std::string> names;
  const uint32_t id = impl_->Find(storagePath);
  if (id == kNoStream) return names;
  const uint8_t type = impl_->entries[id].type;
  if (type != kEntryRoot && type != kEntryStorage) return names;
  for (uint32_t child : impl_->Children(id))
    if (impl_->entries[child].type != kEntryUnused) names.push_back(Utf16ToUtf8(impl_->entries[child].name));
  return names;
}
