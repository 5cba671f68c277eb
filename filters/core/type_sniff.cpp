/*
 * Decides a document's type from its content. SniffDocumentType reads the first kSniffHeadBytes
 * and checks for PDF and RTF openings, then hands ZIP archives to SniffZip and compound files to
 * SniffCompound. SniffZip finds the end-of-directory record in the file's tail, reads the central
 * directory within size bounds and matches entry names, falling back to a stored mimetype entry.
 * SniffCompound opens the compound file and looks for telling stream names. Short reads come back
 * as shorter strings, so each caller checks lengths before trusting a field.
 */
#include "filters/core/type_sniff.h"

#include <algorithm>
#include <string>

#include "platform/compound/compound_file.h"
#include "platform/core/byte_cursor.h"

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

// Allocates `count` bytes, then shrinks to what ReadAt reports, so a read past the end gives a
// shorter string rather than zero padding.
std::string Read(const ByteSource& source, uint64_t offset, size_t count) {
  std::string out(count, '\0');
  out.resize(source.ReadAt(offset, reinterpret_cast<uint8_t*>(out.data()), count));
  return out;
}

std::u16string_view TypeOfMimetype(std::string_view mimetype) {
  // Trailing newlines, carriage returns and spaces are trimmed so an entry written with a line
  // ending still matches; an unknown type gives an empty view.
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
  // A deflated entry would hold compressed bytes rather than the type name, so the method field at
  // offset 8 must be 0.
  if (ByteCursor(header).U32() != kLocalHeaderSignature || ByteCursor(header, 8).U16() != 0) return {};  // stored only
  // The size at offset 18 is capped so a damaged header cannot make the read large.
  const size_t size = std::min<size_t>(ByteCursor(header, 18).U32(), kMaxMimetypeBytes);
  ByteCursor names(header, 26);
  const size_t nameBytes = names.U16(), extraBytes = names.U16();
  // The data follows the 30-byte fixed header, the name and the extra field; a name of 8 bytes
  // with no extra field puts it at offset + 38.
  return TypeOfMimetype(Read(source, offset + kLocalHeaderBytes + nameBytes + extraBytes, size));
}

std::u16string_view SniffZip(const ByteSource& source) {
  const uint64_t size = source.Size();
  if (size < kEndOfDirectoryBytes) return {};
  // The end record lies within the last 22 bytes plus a comment of at most 65535 bytes, so at most
  // 65557 bytes are read; a smaller file is read whole.
  const size_t tailBytes = size_t(std::min<uint64_t>(size, kEndOfDirectoryBytes + kMaxZipCommentBytes));
  const std::string tail = Read(source, size - tailBytes, tailBytes);
  if (tail.size() != tailBytes) return {};
  size_t end = std::string::npos;
  // Scans backward from the last place a 22-byte record fits, so the record nearest the end wins;
  // with tailBytes 100, i starts at 78.
  for (size_t i = tailBytes - kEndOfDirectoryBytes + 1; i-- > 0;)
    if (ByteCursor(tail, i).U32() == kEndOfDirectorySignature) {
      end = i;
      break;
    }
  if (end == std::string::npos) return {};
  // At offset 12 the record holds the directory's size and then its offset.
  ByteCursor record(tail, end + 12);
  const uint64_t directorySize = record.U32(), directoryOffset = record.U32();
  // Both values are 32-bit, so their 64-bit sum cannot overflow; the directory must fit in the
  // source and in kMaxSniffDirectoryBytes.
  if (directorySize > kMaxSniffDirectoryBytes || directoryOffset + directorySize > size) return {};
  const std::string directory = Read(source, directoryOffset, size_t(directorySize));
  size_t at = 0;
  for (size_t n = 0; n < kMaxSniffZipEntries && at + kDirectoryEntryBytes <= directory.size(); ++n) {
    if (ByteCursor(directory, at).U32() != kDirectoryEntrySignature) break;
    ByteCursor lengths(directory, at + 28);
    const size_t nameBytes = lengths.U16(), extraBytes = lengths.U16(), commentBytes = lengths.U16();
    // Read may return fewer bytes than the directory claims, so each name is checked to lie inside
    // what was actually read.
    if (at + kDirectoryEntryBytes + nameBytes > directory.size()) break;
    const std::string_view name(directory.data() + at + kDirectoryEntryBytes, nameBytes);
    if (name == "word/document.xml") return u"docx";
    if (name == "xl/workbook.xml") return u"xlsx";
    if (name == "ppt/presentation.xml") return u"pptx";
    // Offset 42 holds the entry's local header offset; the mimetype's answer is final, even when
    // it is empty.
    if (name == "mimetype") return MimetypeAt(source, ByteCursor(directory, at + 42).U32());
    // The next entry follows this one's name, extra field and comment, whose lengths were read at
    // offset 28.
    at += kDirectoryEntryBytes + nameBytes + extraBytes + commentBytes;
  }
  return {};
}

std::u16string_view SniffCompound(const ByteSource& source) {
  const CompoundFile file(source);
  if (file.Status() != CompoundFile::OpenStatus::Ok) return {};
  // Checked before the other streams, so an encrypted package is reported as such whatever else it
  // holds.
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
  // When the view is all whitespace, find_first_not_of gives npos and the min empties the view.
  start.remove_prefix(std::min(start.size(), start.find_first_not_of(" \t\r\n")));
  if (start.starts_with("{\\rtf")) return u"rtf";
  // The ZIP and compound signatures are matched on the raw head, not on the trimmed start.
  if (head.starts_with("PK\x03\x04")) return SniffZip(source);
  if (HasCompoundSignature(head)) return SniffCompound(source);
  return {};
}
