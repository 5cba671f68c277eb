// A ZIP package held in memory, read part by part with bounds: each part's
// uncompressed size, the whole document's uncompressed bytes and the ratio of
// uncompressed to compressed size are limited, so a zip bomb is refused before
// it is inflated.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winapi/hresult.h"

// Largest document file we read at all.
constexpr uint64_t kMaxDocumentBytes = uint64_t(512) * 1024 * 1024;
// Largest uncompressed part.
constexpr uint64_t kMaxPartBytes = uint64_t(256) * 1024 * 1024;
// Uncompressed bytes read from one document, all parts together.
constexpr uint64_t kMaxPackageBytes = uint64_t(1024) * 1024 * 1024;
// Parts smaller than this may compress as well as they like (tiny XML parts
// of repeated markup reach ratios of several hundred).
constexpr uint64_t kRatioFreeBytes = uint64_t(4) * 1024 * 1024;
// Largest ratio of uncompressed to compressed size above kRatioFreeBytes.
constexpr uint64_t kMaxCompressionRatio = 200;
// Entries in one package.
constexpr int64_t kMaxEntries = 100000;

// Why a package or part could not be read; the filters map these to codes.
enum class PackageStatus {
  Ok,
  NotZip,         // not a ZIP archive, or its directory is unreadable
  Missing,        // no such part
  Corrupt,        // the part's data is damaged (bad deflate stream, CRC)
  TooLarge,       // a size or ratio bound was hit
  Encrypted,      // the part is encrypted inside the ZIP
  Stopped,        // the consumer asked to stop
  ReaderMissing,  // the ZIP library cannot be loaded
};

// The HRESULT a filter reports for a status.
HRESULT PackageStatusCode(PackageStatus status);

class ZipPackage {
 public:
  ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;
  ~ZipPackage();

  // `bytes` must outlive the package.
  PackageStatus Open(std::string_view bytes);

  // Part names are matched exactly first, then without regard to letter case
  // (OPC part names are case-insensitive). A leading '/' is ignored.
  bool Has(std::string_view name) const;
  // The name the part is stored under (empty when there is none), so that
  // names which differ in case or a leading '/' are known as one part.
  std::string StoredName(std::string_view name) const;
  // The names of the parts in a folder ("word/embeddings/"), as stored, in
  // the order of the archive's directory.
  std::vector<std::string> PartsIn(std::string_view folder) const;

  // Streams the part's uncompressed bytes to `consume` in pieces; `consume`
  // returns false to stop (the result is then Stopped).
  PackageStatus Stream(std::string_view name, const std::function<bool(std::string_view)>& consume);
  // The same in steps, for a reader that stops between pieces: Begin opens
  // the part (one at a time per package), Next gives its next piece (empty
  // at the end, once the part has been checked whole), End closes it early.
  // After a failure of Next the part is closed.
  PackageStatus BeginPart(std::string_view name);
  PackageStatus NextPiece(std::string_view& piece);
  void EndPart();
  // Reads a whole part, at most `maxBytes` (and never past kMaxPartBytes).
  PackageStatus Read(std::string_view name, std::string& out, uint64_t maxBytes = kMaxPartBytes);

  uint64_t BytesRead() const { return bytesRead_; }

 private:
  struct Archive;
  struct Entry;
  const Entry* Locate(std::string_view name) const;

  std::unique_ptr<Archive> archive_;
  uint64_t bytesRead_ = 0;
  // The part open for reading in steps.
  bool partOpen_ = false;
  uint64_t partDeclared_ = 0;
  uint64_t partRead_ = 0;
  std::unique_ptr<char[]> piece_;
};
