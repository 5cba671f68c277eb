#include "zip_package.h"

#include <zip.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kReadPieceBytes = 64 * 1024;

std::string_view WithoutLeadingSlash(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}
}  // namespace

HRESULT PackageStatusCode(PackageStatus status) {
  switch (status) {
    case PackageStatus::Ok: return S_OK;
    case PackageStatus::NotZip: return FILTER_E_UNKNOWNFORMAT;
    case PackageStatus::Missing: return FILTER_E_UNKNOWNFORMAT;
    case PackageStatus::Corrupt: return E_FAIL;
    case PackageStatus::TooLarge: return E_OUTOFMEMORY;
    case PackageStatus::Encrypted: return FILTER_E_PASSWORD;
    case PackageStatus::Stopped: return E_FAIL;
  }
  return E_FAIL;
}

ZipPackage::~ZipPackage() {
  if (archive_) zip_discard(archive_);
}

PackageStatus ZipPackage::Open(std::string_view bytes) {
  if (archive_) {
    zip_discard(archive_);
    archive_ = nullptr;
  }
  bytesRead_ = 0;
  // A ZIP has at least an end-of-central-directory record (22 bytes).
  if (bytes.size() < 22) return PackageStatus::NotZip;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return PackageStatus::NotZip;
  }
  archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive_) {
    zip_source_free(source);
    return PackageStatus::NotZip;
  }
  const zip_int64_t entries = zip_get_num_entries(archive_, 0);
  if (entries < 0 || entries > kMaxEntries) {
    zip_discard(archive_);
    archive_ = nullptr;
    return entries < 0 ? PackageStatus::NotZip : PackageStatus::TooLarge;
  }
  return PackageStatus::Ok;
}

int64_t ZipPackage::Locate(std::string_view name) const {
  if (!archive_) return -1;
  const std::string key(WithoutLeadingSlash(name));
  if (key.empty() || key.find('\0') != std::string::npos) return -1;
  zip_int64_t index = zip_name_locate(archive_, key.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) index = zip_name_locate(archive_, key.c_str(), ZIP_FL_ENC_RAW | ZIP_FL_NOCASE);
  return index;
}

bool ZipPackage::Has(std::string_view name) const { return Locate(name) >= 0; }

PackageStatus ZipPackage::Stream(std::string_view name, const std::function<bool(std::string_view)>& consume) {
  const int64_t index = Locate(name);
  if (index < 0) return PackageStatus::Missing;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, zip_uint64_t(index), 0, &st) != 0) return PackageStatus::Corrupt;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return PackageStatus::Encrypted;
  uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : kMaxPartBytes;
  const uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  if (declared > kMaxPartBytes) return PackageStatus::TooLarge;
  if (declared > kRatioFreeBytes && declared / std::max<uint64_t>(packed, 1) > kMaxCompressionRatio)
    return PackageStatus::TooLarge;
  if (bytesRead_ + declared > kMaxPackageBytes) return PackageStatus::TooLarge;

  zip_file_t* file = zip_fopen_index(archive_, zip_uint64_t(index), 0);
  if (!file) {
    const int code = zip_error_code_zip(zip_get_error(archive_));
    return (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
               ? PackageStatus::Encrypted
               : PackageStatus::Corrupt;
  }
  char buffer[kReadPieceBytes];
  uint64_t total = 0;
  PackageStatus status = PackageStatus::Ok;
  for (;;) {
    const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      status = PackageStatus::Corrupt;
      break;
    }
    if (n == 0) break;
    total += uint64_t(n);
    bytesRead_ += uint64_t(n);
    // The declared size is all we accepted; a stream that inflates past it
    // is damaged or hostile.
    if (total > declared) {
      status = PackageStatus::Corrupt;
      break;
    }
    if (!consume(std::string_view(buffer, size_t(n)))) {
      status = PackageStatus::Stopped;
      break;
    }
  }
  zip_fclose(file);
  return status;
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
