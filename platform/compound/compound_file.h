// Compound files (MS-CFB, "OLE2"): a small FAT file system inside one file,
// the container of Word and Excel binary documents.
//
// The reader works on bytes in memory and trusts no count, sector number or
// link in them: every chain walk is bounded and stops at a cycle, and a file
// cut short yields the bytes of each stream up to the cut. The writer makes
// the version-3 files our workbooks are: streams in the root storage, small
// ones in the mini stream. Neither throws; outcomes are named statuses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Largest stream we copy out of a compound file; Word's own limit on a
// document is far below it.
constexpr size_t kMaxStreamBytes = size_t(256) * 1024 * 1024;
// Directory entries read from one file; real documents hold a few dozen.
constexpr size_t kMaxDirectoryEntries = size_t(1) << 18;
// Largest file the writer makes.
constexpr size_t kMaxCompoundFileBytes = size_t(1) << 30;

struct StreamData {
  std::vector<uint8_t> bytes;
  // The stream's directory entry claims more than could be read: the file is
  // truncated or a sector chain is broken. `bytes` holds what came before.
  bool damaged = false;
};

enum class StreamStatus { Ok, NotFound, NotAStream, TooLarge };

struct StreamResult {
  StreamStatus status = StreamStatus::NotFound;
  explicit operator bool() const { return status == StreamStatus::Ok; }
  const char* Description() const;
};

class ByteSource;
class CompoundStream;

class CompoundFile {
 public:
  struct Impl;

  enum class OpenStatus { Ok, NotCompound, Damaged };

  // `bytes` must outlive this object: streams are copied out of it on demand.
  explicit CompoundFile(std::string_view bytes);
  // Reads the file through `source` as it goes (it must outlive this object):
  // only the allocation tables and the directory are held.
  explicit CompoundFile(const ByteSource& source);
  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  OpenStatus Status() const { return status_; }
  // `path` names a stream from the root storage, storages separated by '/';
  // names compare without regard to case, as the format asks.
  bool HasStream(std::string_view path) const;
  // Ok also when the stream is damaged (see StreamData); a stream larger than
  // kMaxStreamBytes is TooLarge.
  StreamResult ReadStream(std::string_view path, StreamData& out) const;
  // A stream read by position rather than copied out: the reader holds its
  // sector list, not its bytes. Statuses as ReadStream.
  StreamResult OpenStream(std::string_view path, CompoundStream& out) const;
  // What a path names, for telling the same bytes reached twice: entries
  // with one identity hold the same children (storages) or start at the
  // same sector (streams). nullopt for no entry or an empty stream.
  struct EntryInfo {
    uint64_t identity = 0;
    uint64_t size = 0;  // a stream's claimed size
    bool storage = false;
  };
  std::optional<EntryInfo> Stat(std::string_view path) const;
  // Names (UTF-8) of the streams and storages directly inside a storage (""
  // is the root); empty when there is no such storage.
  std::vector<std::string> List(std::string_view storagePath) const;

 private:
  void Open();
  std::unique_ptr<Impl> impl_;
  OpenStatus status_ = OpenStatus::NotCompound;
};

// One stream of a compound file, valid while the file is.
class CompoundStream {
 public:
  // The bytes that can be read: the entry's size, or less where the file is
  // cut short or the sector chain breaks (then Damaged()).
  uint64_t Size() const { return size_; }
  bool Damaged() const { return damaged_; }
  // Copies up to `count` bytes at `offset`; their count (fewer past the end).
  size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) const;

 private:
  friend class CompoundFile;
  const CompoundFile::Impl* file_ = nullptr;
  std::vector<uint32_t> sectors_;
  size_t sectorBytes_ = 0;     // 0: a small stream, held in small_
  std::vector<uint8_t> small_;
  uint64_t size_ = 0;
  bool damaged_ = false;
};

// Every compound file starts with a header of this size.
constexpr size_t kCompoundHeaderBytes = 512;
// True when `bytes` begin with the compound-file signature.
bool HasCompoundSignature(std::string_view bytes);

struct NamedStream {
  std::string name;  // UTF-8, at most 31 UTF-16 units, none of / \ : !
  std::string_view bytes;
};

enum class WriteStatus { Ok, BadName, TooLarge };

// A version-3 compound file holding `streams` in its root storage.
WriteStatus WriteCompoundFile(std::span<const NamedStream> streams, std::string& out);
