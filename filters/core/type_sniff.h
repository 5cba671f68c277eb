// What a document is by its content, whatever its name says: read from a few
// bounded places of the source (its start, a ZIP's central directory, a
// compound file's directory), never the whole of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/byte_source.h"

// Bytes of a document's start looked at first.
constexpr size_t kSniffHeadBytes = 512;
// Most of a ZIP's central directory read to find its main part.
constexpr uint64_t kMaxSniffDirectoryBytes = uint64_t(4) << 20;
// Entries of that directory looked at.
constexpr size_t kMaxSniffZipEntries = 65536;

// An OOXML document of any kind encrypted with a password: a compound file
// that wraps the package. Each OOXML filter recognises and refuses it.
inline constexpr std::u16string_view kEncryptedOoxmlType = u"encrypted-ooxml";

// "pdf", "rtf", "docx", "xlsx", "pptx", "odt", "ods", "odp", "epub", "doc",
// "xls", "ppt", "msg", kEncryptedOoxmlType, or empty when the content is
// none of these clearly.
std::u16string_view SniffDocumentType(const ByteSource& source);
