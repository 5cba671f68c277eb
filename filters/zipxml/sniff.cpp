#include "sniff.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filters/core/lazy_libraries.h"
#include "filters/core/registry.h"
#include "filters/zipxml/opc.h"
#include "filters/zipxml/package_types.h"
#include "filters/zipxml/zip_package.h"
#include "filters/core/filter_input.h"
#include "platform/compound/compound_file.h"
#include "platform/core/files.h"

namespace {
// Directory entries are 128 bytes and sectors are multiples of 128 bytes
// after a 512-byte header, so every entry starts on a 128-byte boundary.
constexpr size_t kDirectoryEntryBytes = 128;
// The `mimetype` entry of an ODF package is a short line.
constexpr uint64_t kMaxMimetypeBytes = 256;

bool IsCompoundFile(std::string_view bytes) {
  return bytes.size() >= kCompoundHeaderBytes && HasCompoundSignature(bytes);
}

std::string_view TrimmedStart(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  while (!bytes.empty() && (bytes.front() == ' ' || bytes.front() == '\t' || bytes.front() == '\r' ||
                            bytes.front() == '\n'))
    bytes.remove_prefix(1);
  return bytes;
}
}  // namespace

bool IsEncryptedOoxml(std::string_view bytes) {
  if (!IsCompoundFile(bytes)) return false;
  static const char kName[] = "E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0\0";
  const std::string_view name(kName, sizeof kName - 1);
  for (size_t at = bytes.find(name, kCompoundHeaderBytes); at != std::string_view::npos; at = bytes.find(name, at + 1)) {
    if (at % kDirectoryEntryBytes == 0) return true;
  }
  return false;
}

DocumentKind SniffDocument(std::string_view bytes) {
  if (IsCompoundFile(bytes)) return IsEncryptedOoxml(bytes) ? DocumentKind::EncryptedOoxml : DocumentKind::CompoundFile;
  const std::string_view start = TrimmedStart(bytes);
  if (start.substr(0, 5) == "{\\rtf") return DocumentKind::Rtf;
  if (bytes.size() < 4 || bytes.substr(0, 2) != "PK") return DocumentKind::Unknown;
  ZipPackage package;
  if (package.Open(bytes) != PackageStatus::Ok) return DocumentKind::Unknown;
  if (package.Has("mimetype")) {
    std::string mimetype;
    if (package.Read("mimetype", mimetype, kMaxMimetypeBytes) == PackageStatus::Ok) {
      if (mimetype.rfind(kOdfTextMediaType, 0) == 0) return DocumentKind::Odt;
      return DocumentKind::OtherZip;
    }
  }
  ContentTypes types;
  if (package.Has("[Content_Types].xml") && ReadContentTypes(package, types).ok()) {
    for (std::string_view type : kWordMainPartTypes)
      if (types.Any(type)) return DocumentKind::Docx;
    for (std::string_view type : kPresentationMainPartTypes)
      if (types.Any(type)) return DocumentKind::Pptx;
  }
  return DocumentKind::OtherZip;
}

std::u16string_view FilterTypeOfKind(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::Docx: return u"docx";
    case DocumentKind::Pptx: return u"pptx";
    case DocumentKind::Odt: return u"odt";
    case DocumentKind::Rtf: return u"rtf";
    default: return {};
  }
}

HRESULT OpenDocumentPackage(std::string_view bytes, ZipPackage& package) {
  if (IsEncryptedOoxml(bytes)) return FILTER_E_PASSWORD;
  // Every part a filter reads is XML; without the parser a missing part
  // would pass for a package that is not the document it claims to be.
  if (!Expat()) return E_MODULE_NOT_FOUND;
  const PackageStatus status = package.Open(bytes);
  return status == PackageStatus::Ok ? S_OK : PackageStatusCode(status);
}
