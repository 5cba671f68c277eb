/*
 * Turns a compound file's summary information property set into (key, UTF-8 value) metadata.
 * ReadSummaryInformation follows the stream header to the first set and reads that set's table of
 * property ids and offsets. It takes the code page for 8-bit strings from that table. It then
 * looks up each property of kProperties, turning FILETIME values into ISO 8601 text and string
 * values into one trimmed line. EmitSummaryInformation reads the stream from the file and hands
 * each pair to the sink in the order returned.
 */
#include "filters/summary/summary_information.h"

#include <array>
#include <ctime>

#include "platform/compound/compound_file.h"
#include "platform/core/byte_cursor.h"
#include "platform/core/text.h"

namespace {

constexpr char kStreamName[] = "\005SummaryInformation";

// Property identifiers and value types of the summary information set.
constexpr uint32_t kCodePageId = 1;
constexpr uint16_t kTypeI2 = 0x0002;
constexpr uint16_t kTypeString8 = 0x001E;   // code-page text with its NUL
constexpr uint16_t kTypeString16 = 0x001F;  // UTF-16 text with its NUL
constexpr uint16_t kTypeFileTime = 0x0040;

struct Property {
  uint32_t id;
  std::string_view key;
};
// In the order of stream::kMetadataKeys.
constexpr std::array<Property, 6> kProperties = {{{2, "title"},
                                                  {4, "author"},
                                                  {3, "subject"},
                                                  {5, "keywords"},
                                                  {12, "created"},
                                                  {13, "modified"}}};

// FILETIME (100 ns since 1601) as ISO 8601; empty for none or nonsense.
std::string IsoTime(uint64_t fileTime) {
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  // Values at or before kUnixEpoch, zero included, give no date, so time_t never gets a negative
  // count; kUnixEpoch + 25,000,000 gives 2 whole seconds past it, the remaining half second
  // dropped by the integer division.
  if (fileTime <= kUnixEpoch) return {};
  const time_t seconds = time_t((fileTime - kUnixEpoch) / 10000000ull);
  std::tm tm{};
  char text[32];
  // tm_year counts from 1900, so the limit rejects years past 9999 and keeps the four-digit year
  // the format writes; a failed conversion or an overflowing strftime also gives empty.
  if (!gmtime_r(&seconds, &tm) || tm.tm_year > 8099) return {};
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return {};
  return text;
}

// A value on one line, without the NUL its type ends with.
std::string OneLine(std::u16string text) {
  // Example: u"  Q3\r\nplan\0xx" is cut at the NUL, its CR and LF become two spaces, and trimming
  // leaves "Q3  plan"; a value of only spaces gives an empty string.
  if (const size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  for (char16_t& c : text)
    if (c == u'\r' || c == u'\n' || c == u'\t') c = u' ';
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return Utf16ToUtf8(std::u16string_view(text).substr(first, text.find_last_not_of(u' ') - first + 1));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ReadSummaryInformation(std::string_view stream) {
  std::vector<std::pair<std::string, std::string>> out;
  ByteCursor header(stream);
  if (header.U16() != 0xFFFE) return out;
  // The 22 bytes after the first field are passed over unread; the count of sets follows and must
  // be at least one.
  header.Skip(2 + 4 + 16);
  if (header.U32() < 1) return out;
  header.Skip(16);  // the set's format id
  // Only the first set is read; its offset counts from the start of the stream, and every property
  // offset below counts from the start of the set.
  const size_t setStart = header.U32();
  if (!header.Ok() || setStart >= stream.size()) return out;
  const std::string_view set = stream.substr(setStart);
  ByteCursor c(set);
  c.Skip(4);  // the set's size
  const uint32_t count = c.U32();
  if (!c.Ok()) return out;
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // id, offset in the set
  // Each table entry takes 8 bytes; reading stops at the stated count, at kMaxSummaryProperties,
  // or when fewer than 8 bytes remain.
  for (uint32_t i = 0; i < count && i < kMaxSummaryProperties && c.Has(8); ++i) {
    const uint32_t id = c.U32();
    entries.emplace_back(id, c.U32());
  }
  // The code page of 8-bit strings comes first in its own property.
  const char* charset = "WINDOWS-1252";
  for (const auto& [id, offset] : entries) {
    ByteCursor v(set, offset);
    // Every entry with the code-page id and I2 type is checked, so a later one overrides an
    // earlier; 1200 and codes CharsetOfCodePage cannot name leave the charset as it was.
    if (id == kCodePageId && v.U16() == kTypeI2) {
      v.Skip(2);
      const int codePage = int(v.U16());
      if (v.Ok() && codePage != 1200)
        if (const char* named = CharsetOfCodePage(codePage)) charset = named;
    }
  }
  for (const Property& property : kProperties) {
    for (const auto& [id, offset] : entries) {
      // Only the first entry with a property's id is used: every path ends in break, so a later
      // duplicate is never tried, even when the first one is damaged.
      if (id != property.id) continue;
      ByteCursor v(set, offset);
      const uint16_t type = v.U16();
      v.Skip(2);
      std::string value;
      if (type == kTypeFileTime) {
        value = IsoTime(v.U64());
      } else if (type == kTypeString8) {
        // The length is capped at kMaxSummaryValueBytes, so a longer value keeps only its first
        // bytes; when fewer than the capped count remain in the set, the property is dropped.
        const size_t size = std::min<size_t>(v.U32(), kMaxSummaryValueBytes);
        if (!v.Has(size)) break;
        const std::string_view bytes = set.substr(v.Offset(), size);
        // Bytes that are valid UTF-8 are read as UTF-8 whatever the code page says; otherwise the
        // set's charset decodes them, and a failed decode leaves the value empty, so nothing is
        // emitted.
        if (const auto decoded = (std::string_view(charset) == "UTF-8" || IsValidUtf8(bytes))
                                     ? std::optional<std::u16string>(Utf8ToUtf16(bytes))
                                     : DecodeCharset(bytes, charset))
          value = OneLine(*decoded);
      } else if (type == kTypeString16) {
        // UTF-16 values count code units, capped at half the byte bound, so both string types keep
        // at most the same number of bytes.
        const size_t chars = std::min<size_t>(v.U32(), kMaxSummaryValueBytes / 2);
        if (!v.Has(chars * 2)) break;
        std::u16string text;
        for (size_t k = 0; k < chars; ++k) text.push_back(char16_t(v.U16()));
        value = OneLine(std::move(text));
      }
      // Unknown value types leave the value empty, and a read past the set's end fails v.Ok();
      // either way the property is left out.
      if (v.Ok() && !value.empty()) out.emplace_back(property.key, std::move(value));
      break;
    }
  }
  return out;
}

void EmitSummaryInformation(const CompoundFile& file, ChunkSink& sink) {
  StreamData data;
  // A file without the stream emits nothing.
  if (!file.ReadStream(kStreamName, data)) return;
  const std::string_view bytes(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size());
  for (const auto& [key, value] : ReadSummaryInformation(bytes)) sink.Metadata(key, value);
}
