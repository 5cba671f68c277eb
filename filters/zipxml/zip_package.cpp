// Read through zlib's minizip rather than libzip: minizip needs only zlib,
// where libzip also loads libcrypto and libbz2 into every process for
// encrypted and bzip2 archives that documents never are. That load was most
// of a converter's start-up.
#include "zip_package.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "filters/core/lazy_libraries.h"

namespace {
constexpr size_t kReadPieceBytes = 64 * 1024;
// A ZIP has at least an end-of-central-directory record.
constexpr size_t kMinZipBytes = 22;
// Longest entry name we index; OPC and ODF part names are far shorter.
constexpr size_t kMaxNameBytes = 4096;
constexpr uint16_t kFlagEncrypted = 0x0001;

std::string_view WithoutLeadingSlash(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// minizip reads through these callbacks from the bytes in memory.
struct MemoryFile {
  std::string_view bytes;
  uint64_t pos = 0;
};

voidpf OpenMemory(voidpf, const void* file, int) { return const_cast<void*>(file); }

uLong ReadMemory(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  const uint64_t n = std::min<uint64_t>(size, f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, size_t(n));
  f->pos += n;
  return uLong(n);
}

uLong WriteMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T TellMemory(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->pos; }

long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemoryFile*>(stream);
  uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = f->pos;
  else if (origin == ZLIB_FILEFUNC_SEEK_END) base = f->bytes.size();
  else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
  // Offsets come from the archive itself: no overflow, nothing past the end.
  if (offset > f->bytes.size() || base > f->bytes.size() - offset) return -1;
  f->pos = base + offset;
  return 0;
}

int CloseMemory(voidpf, voidpf) { return 0; }
int ErrorMemory(voidpf, voidpf) { return 0; }

// A central file header: its fixed part's size and its signature.
constexpr uint64_t kCentralHeaderBytes = 46;
constexpr std::string_view kCentralHeaderSignature = "PK\x01\x02";
// End-of-central-directory record: its fixed size and signature.
constexpr size_t kEndRecordBytes = 22;
constexpr std::string_view kEndRecordSignature = "PK\x05\x06";
// The largest comment an end record may be followed by.
constexpr size_t kMaxZipCommentBytes = 65535;
// An entry count at or above this may be a marker or a wrapped count.
constexpr uint64_t kWrappedEntryCount = 0xFFFF;

bool CentralHeaderAt(std::string_view bytes, uint64_t pos) {
  return pos <= bytes.size() && bytes.size() - pos >= 4 && bytes.substr(size_t(pos), 4) == kCentralHeaderSignature;
}

uint32_t Le32(std::string_view bytes, size_t pos) {
  return uint32_t(uint8_t(bytes[pos])) | uint32_t(uint8_t(bytes[pos + 1])) << 8 |
         uint32_t(uint8_t(bytes[pos + 2])) << 16 | uint32_t(uint8_t(bytes[pos + 3])) << 24;
}

// How far the directory's offsets lie from the bytes' start (bytes before
// the archive, as in a self-extractor), checked on the first record; none
// when the first record cannot be found that way.
std::optional<uint64_t> DirectoryShift(std::string_view bytes, const MinizipApi& unz, unzFile zip) {
  if (unz.GoToFirstFile(zip) != UNZ_OK) return std::nullopt;
  unz64_file_pos first;
  if (unz.GetFilePos64(zip, &first) != UNZ_OK) return std::nullopt;
  if (CentralHeaderAt(bytes, first.pos_in_zip_directory)) return 0;
  const size_t from = bytes.size() > kEndRecordBytes + kMaxZipCommentBytes
                          ? bytes.size() - kEndRecordBytes - kMaxZipCommentBytes
                          : 0;
  const size_t end = bytes.rfind(kEndRecordSignature);
  if (end == std::string_view::npos || end < from || bytes.size() - end < kEndRecordBytes) return std::nullopt;
  const uint64_t directoryEnd = uint64_t(Le32(bytes, end + 16)) + Le32(bytes, end + 12);
  if (directoryEnd > end) return std::nullopt;
  const uint64_t shift = end - directoryEnd;
  if (!CentralHeaderAt(bytes, first.pos_in_zip_directory + shift)) return std::nullopt;
  return shift;
}
}  // namespace

struct ZipPackage::Entry {
  const std::string* name = nullptr;  // the key it is stored under
  unz64_file_pos position{};
  uint64_t size = 0;
  uint64_t packed = 0;
  bool encrypted = false;
};

struct ZipPackage::Archive {
  explicit Archive(const MinizipApi& api) : unz(api) {}
  const MinizipApi& unz;
  MemoryFile file;
  unzFile zip = nullptr;
  // Names as stored, and in lower case for OPC's case-insensitive match;
  // the first of equal names wins. Built once, so each lookup is constant
  // time where minizip's own would scan the whole directory.
  std::unordered_map<std::string, Entry> byName;
  std::unordered_map<std::string, const Entry*> byLowerName;

  ~Archive() {
    if (zip) unz.Close(zip);
  }
};

HRESULT PackageStatusCode(PackageStatus status) {
  switch (status) {
    case PackageStatus::Ok: return S_OK;
    case PackageStatus::NotZip: return FILTER_E_UNKNOWNFORMAT;
    case PackageStatus::Missing: return FILTER_E_UNKNOWNFORMAT;
    case PackageStatus::Corrupt: return E_FAIL;
    case PackageStatus::TooLarge: return E_OUTOFMEMORY;
    case PackageStatus::Encrypted: return FILTER_E_PASSWORD;
    case PackageStatus::Stopped: return E_FAIL;
    case PackageStatus::ReaderMissing: return E_MODULE_NOT_FOUND;
  }
  return E_FAIL;
}

ZipPackage::ZipPackage() = default;
ZipPackage::~ZipPackage() = default;

PackageStatus ZipPackage::Open(std::string_view bytes) {
  partOpen_ = false;
  archive_.reset();
  bytesRead_ = 0;
  if (bytes.size() < kMinZipBytes) return PackageStatus::NotZip;
  const MinizipApi* unz = Minizip();
  if (!unz) return PackageStatus::ReaderMissing;
  auto archive = std::make_unique<Archive>(*unz);
  archive->file.bytes = bytes;
  zlib_filefunc64_def io{OpenMemory, ReadMemory, WriteMemory, TellMemory, SeekMemory, CloseMemory, ErrorMemory,
                         nullptr};
  archive->zip = unz->Open2_64(&archive->file, &io);
  if (!archive->zip) return PackageStatus::NotZip;
  unz_global_info64 global;
  if (unz->GetGlobalInfo64(archive->zip, &global) != UNZ_OK) return PackageStatus::NotZip;
  if (global.number_entry > uint64_t(kMaxEntries)) return PackageStatus::TooLarge;

  // minizip's own walk stops by the directory's entry count, which lies: it
  // wraps at 65,536 in a plain archive, and 65,535 is taken as a ZIP64 marker
  // after which minizip reads past the last entry and reports an error. So
  // walk the directory by its records instead: the list ends where the next
  // record is not a central file header.
  const std::optional<uint64_t> shift = DirectoryShift(bytes, *unz, archive->zip);
  char name[kMaxNameBytes + 1];
  uint64_t count = 0;
  int rc = unz->GoToFirstFile(archive->zip);
  while (rc == UNZ_OK) {
    unz_file_info64 info;
    if (unz->GetCurrentFileInfo64(archive->zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      return PackageStatus::NotZip;
    Entry entry;
    if (unz->GetFilePos64(archive->zip, &entry.position) != UNZ_OK) return PackageStatus::NotZip;
    if (++count > uint64_t(kMaxEntries)) return PackageStatus::TooLarge;
    if (info.size_filename <= kMaxNameBytes) {
      entry.size = info.uncompressed_size;
      entry.packed = info.compressed_size;
      entry.encrypted = (info.flag & kFlagEncrypted) != 0;
      const auto [at, added] = archive->byName.try_emplace(std::string(name, info.size_filename), entry);
      if (added) at->second.name = &at->first;
    }
    if (!shift) {
      // No way to see the records: trust the count, as minizip does.
      if (count >= global.number_entry) break;
      rc = unz->GoToNextFile(archive->zip);
      continue;
    }
    unz64_file_pos next;
    next.pos_in_zip_directory = entry.position.pos_in_zip_directory + kCentralHeaderBytes + info.size_filename +
                                info.size_file_extra + info.size_file_comment;
    next.num_of_file = entry.position.num_of_file + 1;
    if (!CentralHeaderAt(bytes, next.pos_in_zip_directory + *shift)) break;  // the end of the list
    rc = unz->GoToFilePos64(archive->zip, &next);
  }
  // A record that is there but unreadable is damage; so is a directory
  // shorter than it says, unless its count is one that cannot be trusted.
  if (count == 0 || (rc != UNZ_OK && rc != UNZ_END_OF_LIST_OF_FILE)) return PackageStatus::NotZip;
  if (count < global.number_entry && global.number_entry < kWrappedEntryCount) return PackageStatus::NotZip;
  for (const auto& [key, entry] : archive->byName) {
    auto [at, added] = archive->byLowerName.try_emplace(Lower(key), &entry);
    // Of names equal but for case, keep the one earliest in the archive.
    if (!added && entry.position.pos_in_zip_directory < at->second->position.pos_in_zip_directory)
      at->second = &entry;
  }
  archive_ = std::move(archive);
  return PackageStatus::Ok;
}

const ZipPackage::Entry* ZipPackage::Locate(std::string_view name) const {
  if (!archive_) return nullptr;
  const std::string key(WithoutLeadingSlash(name));
  if (key.empty() || key.find('\0') != std::string::npos) return nullptr;
  if (auto exact = archive_->byName.find(key); exact != archive_->byName.end()) return &exact->second;
  auto folded = archive_->byLowerName.find(Lower(key));
  return folded == archive_->byLowerName.end() ? nullptr : folded->second;
}

bool ZipPackage::Has(std::string_view name) const { return Locate(name) != nullptr; }

std::string ZipPackage::StoredName(std::string_view name) const {
  const Entry* entry = Locate(name);
  return entry && entry->name ? *entry->name : std::string();
}

std::vector<std::string> ZipPackage::PartsIn(std::string_view folder) const {
  std::vector<std::pair<uint64_t, std::string>> found;
  if (archive_)
    for (const auto& [name, entry] : archive_->byName)
      if (name.size() > folder.size() && name.starts_with(folder))
        found.emplace_back(entry.position.pos_in_zip_directory, name);
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [at, name] : found) names.push_back(std::move(name));
  return names;
}

PackageStatus ZipPackage::BeginPart(std::string_view name) {
  EndPart();
  const Entry* entry = Locate(name);
  if (!entry) return PackageStatus::Missing;
  if (entry->encrypted) return PackageStatus::Encrypted;
  const uint64_t declared = entry->size;
  if (declared > kMaxPartBytes) return PackageStatus::TooLarge;
  if (declared > kRatioFreeBytes && declared / std::max<uint64_t>(entry->packed, 1) > kMaxCompressionRatio)
    return PackageStatus::TooLarge;
  if (bytesRead_ + declared > kMaxPackageBytes) return PackageStatus::TooLarge;

  const MinizipApi& unz = archive_->unz;
  unzFile zip = archive_->zip;
  unz64_file_pos position = entry->position;
  if (unz.GoToFilePos64(zip, &position) != UNZ_OK || unz.OpenCurrentFile(zip) != UNZ_OK)
    return PackageStatus::Corrupt;
  if (!piece_) piece_ = std::make_unique<char[]>(kReadPieceBytes);
  partOpen_ = true;
  partDeclared_ = declared;
  partRead_ = 0;
  return PackageStatus::Ok;
}

PackageStatus ZipPackage::NextPiece(std::string_view& piece) {
  piece = {};
  if (!partOpen_) return PackageStatus::Corrupt;
  const MinizipApi& unz = archive_->unz;
  unzFile zip = archive_->zip;
  const int n = unz.ReadCurrentFile(zip, piece_.get(), unsigned(kReadPieceBytes));
  if (n < 0) {
    EndPart();
    return PackageStatus::Corrupt;
  }
  if (n == 0) {
    // Closing checks the CRC once the whole part was read; a part whose data
    // ends early (a cut file) is damaged too.
    partOpen_ = false;
    const int closed = unz.CloseCurrentFile(zip);
    return closed != UNZ_OK || partRead_ != partDeclared_ ? PackageStatus::Corrupt : PackageStatus::Ok;
  }
  partRead_ += uint64_t(n);
  bytesRead_ += uint64_t(n);
  // The declared size is all we accepted; a stream that inflates past it
  // is damaged or hostile.
  if (partRead_ > partDeclared_) {
    EndPart();
    return PackageStatus::Corrupt;
  }
  piece = std::string_view(piece_.get(), size_t(n));
  return PackageStatus::Ok;
}

void ZipPackage::EndPart() {
  if (!partOpen_) return;
  partOpen_ = false;
  archive_->unz.CloseCurrentFile(archive_->zip);
}

PackageStatus ZipPackage::Stream(std::string_view name, const std::function<bool(std::string_view)>& consume) {
  if (const PackageStatus status = BeginPart(name); status != PackageStatus::Ok) return status;
  for (;;) {
    std::string_view piece;
    if (const PackageStatus status = NextPiece(piece); status != PackageStatus::Ok) return status;
    if (piece.empty()) return PackageStatus::Ok;
    if (!consume(piece)) {
      EndPart();
      return PackageStatus::Stopped;
    }
  }
}

PackageStatus ZipPackage::Read(std::string_view name, std::string& out, uint64_t maxBytes) {
  out.clear();
  maxBytes = std::min(maxBytes, kMaxPartBytes);
  bool tooLarge = false;
  const PackageStatus status = Stream(name, [&](std::string_view piece) {
    if (out.size() + piece.size() > maxBytes) {
      tooLarge = true;
      return false;
    }
    out.append(piece);
    return true;
  });
  return tooLarge ? PackageStatus::TooLarge : status;
}
