#include "filters/core/type_sniff.h"

#include <algorithm>
#include <string>

#include "platform/compound/compound_file.h"

namespace {
// The ZIP records' signatures and fixed sizes (APPNOTE 4.3).
constexpr uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr uint32_t kDirectoryEntrySignature = 0x02014b50;
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr size_t kEndOfDirectoryBytes = 22;
constexpr size_t kMaxZipCommentBytes = 65535;
constexpr size_t kDirectoryEntryBytes = 46;
constexpr size_t kLocalHeaderBytes = 30;
// An ODF or EPUB package's first entry, stored, names its type.
constexpr size_t kMaxMimetypeBytes = 128;

uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

std::string Read(const ByteSource& source, uint64_t offset, size_t count) {
  std::string out(count, '\0');
  out.resize(source.ReadAt(offset, reinterpret_cast<uint8_t*>(out.data()), count));
  return out;
}

std::u16string_view TypeOfMimetype(std::string_view mimetype) {
  while (!mimetype.empty() && (mimetype.back() == '\n' || mimetype.back() == '\r' || mimetype.back() == ' '))
    mimetype.remove_suffix(1);
  if (mimetype == "application/vnd.oasis.opendocument.text") return u"odt";
  if (mimetype == "application/vnd.oasis.opendocument.spreadsheet") return u"ods";
  if (mimetype == "application/vnd.oasis.opendocument.presentation") return u"odp";
  if (mimetype == "application/epub+zip") return u"epub";
  return {};
}

// The stored `mimetype` entry whose local header is at `offset`.
std::u16string_view MimetypeAt(const ByteSource& source, uint64_t offset) {
  const std::string header = Read(source, offset, kLocalHeaderBytes);
  if (header.size() < kLocalHeaderBytes) return {};
  const auto* h = reinterpret_cast<const uint8_t*>(header.data());
  if (U32(h) != kLocalHeaderSignature || U16(h + 8) != 0) return {};  // stored only
  const size_t size = std::min<size_t>(U32(h + 18), kMaxMimetypeBytes);
  return TypeOfMimetype(Read(source, offset + kLocalHeaderBytes + U16(h + 26) + U16(h + 28), size));
}

std::u16string_view SniffZip(const ByteSource& source) {
  const uint64_t size = source.Size();
  if (size < kEndOfDirectoryBytes) return {};
  const size_t tailBytes = size_t(std::min<uint64_t>(size, kEndOfDirectoryBytes + kMaxZipCommentBytes));
  const std::string tail = Read(source, size - tailBytes, tailBytes);
  if (tail.size() != tailBytes) return {};
  const auto* t = reinterpret_cast<const uint8_t*>(tail.data());
  size_t end = std::string::npos;
  for (size_t i = tailBytes - kEndOfDirectoryBytes + 1; i-- > 0;)
    if (U32(t + i) == kEndOfDirectorySignature) {
      end = i;
      break;
    }
  if (end == std::string::npos) return {};
  const uint64_t directorySize = U32(t + end + 12), directoryOffset = U32(t + end + 16);
  if (directorySize > kMaxSniffDirectoryBytes || directoryOffset + directorySize > size) return {};
  const std::string directory = Read(source, directoryOffset, size_t(directorySize));
  const auto* d = reinterpret_cast<const uint8_t*>(directory.data());
  size_t at = 0;
  for (size_t n = 0; n < kMaxSniffZipEntries && at + kDirectoryEntryBytes <= directory.size(); ++n) {
    if (U32(d + at) != kDirectoryEntrySignature) break;
    const size_t nameBytes = U16(d + at + 28), extraBytes = U16(d + at + 30), commentBytes = U16(d + at + 32);
    if (at + kDirectoryEntryBytes + nameBytes > directory.size()) break;
    const std::string_view name(directory.data() + at + kDirectoryEntryBytes, nameBytes);
    if (name == "word/document.xml") return u"docx";
    if (name == "xl/workbook.xml") return u"xlsx";
    if (name == "ppt/presentation.xml") return u"pptx";
    if (name == "mimetype") return MimetypeAt(source, U32(d + at + 42));
    at += kDirectoryEntryBytes + nameBytes + extraBytes + commentBytes;
  }
  return {};
}

std::u16string_view SniffCompound(const ByteSource& source) {
  const CompoundFile file(source);
  if (file.Status() != CompoundFile::OpenStatus::Ok) return {};
  if (file.HasStream("EncryptedPackage")) return kEncryptedOoxmlType;
  if (file.HasStream("WordDocument")) return u"doc";
  if (file.HasStream("Workbook") || file.HasStream("Book")) return u"xls";
  if (file.HasStream("PowerPoint Document")) return u"ppt";
  if (file.HasStream("__properties_version1.0")) return u"msg";
  return {};
}
}  // namespace

std::u16string_view SniffDocumentType(const ByteSource& source) {
  const std::string head = Read(source, 0, kSniffHeadBytes);
  // Only at the very start: a web page or a mail may quote "%PDF-" early on.
  if (head.starts_with("%PDF-")) return u"pdf";
  std::string_view start = head;
  if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
  start.remove_prefix(std::min(start.size(), start.find_first_not_of(" \t\r\n")));
  if (start.starts_with("{\\rtf")) return u"rtf";
  if (head.starts_with("PK\x03\x04")) return SniffZip(source);
  if (HasCompoundSignature(head)) return SniffCompound(source);
  return {};
}
