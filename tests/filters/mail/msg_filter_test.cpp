/*
 * Tests the compressed-RTF decoder and the MSG filter on inputs built in memory. Lzfu puts the
 * 16-byte header before a compressed body, and each DecompressRtf case checks both the status and
 * the RTF it leaves. The message tests write named streams with WriteCompoundFile and check the
 * code and text from ExtractMsg. Root property streams and string streams are laid out by hand,
 * and a local lambda encodes the strings as UTF-16LE.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "filters/msg/msg_filter.h"
#include "filters/msg/rtf_compressed.h"
#include "platform/compound/compound_file.h"
#include "tests/filters/zipxml/package_builder.h"

namespace {

// Writes the bytes little-endian, low byte first: U32(6) gives 06 00 00 00.
std::string U32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A compressed RTF body: its header, then the compressed bytes.
std::string Lzfu(uint32_t rawSize, std::string_view body, uint32_t magic = 0x75465A4C) {
  // The first word counts the 12 bytes of the three words after it plus the body, so a 9-byte body
  // gives 21. The last header word is left zero.
  return U32(uint32_t(12 + body.size())) + U32(rawSize) + U32(magic) + U32(0) + std::string(body);
}

struct RtfCase {
  const char* what;
  std::string compressed;
  RtfCompressedStatus status;
  const char* rtf;
};

TEST(RtfCompressedTest, Decompression) {
  // Control 0x21: a reference to the preset dictionary's start ("{\rtf1",
  // offset 0, length 6), four literals, then the end marker (a reference to
  // the write position, 207 + 10).
  const std::string hello = Lzfu(10, std::string("\x21\x00\x04 hi}\x0D\x90", 9));
  // The hello input is 25 bytes: 16 of header, then a control byte, a two-byte reference, four
  // literals and a two-byte end marker. Cutting to 20 keeps the reference and one literal, giving
  // "{\rtf1 ". Cutting to 18 stops inside the reference, so nothing is written.
  const RtfCase cases[] = {
      {"dictionary reference and literals", hello, RtfCompressedStatus::Ok, "{\\rtf1 hi}"},
      {"stored uncompressed", Lzfu(5, "{\\rtf", 0x414C454D), RtfCompressedStatus::Ok, "{\\rtf"},
      {"cut after a literal", hello.substr(0, 20), RtfCompressedStatus::Damaged, "{\\rtf1 "},
      {"cut inside a reference", hello.substr(0, 18), RtfCompressedStatus::Damaged, ""},
      {"unknown magic", Lzfu(10, "xx", 0x12345678), RtfCompressedStatus::NotCompressedRtf, ""},
      {"header only in part", "abc", RtfCompressedStatus::NotCompressedRtf, ""},
      {"raw size past the bound", Lzfu(uint32_t(kMaxRtfBodyBytes + 1), "x"), RtfCompressedStatus::TooLarge, ""},
  };
  // rtf starts empty for each case, so the check also shows what a failing decode leaves behind:
  // the output up to the damage, or nothing when the header is refused.
  for (const RtfCase& c : cases) {
    std::string rtf;
    EXPECT_EQ(DecompressRtf(c.compressed, rtf), c.status) << c.what;
    EXPECT_EQ(rtf, c.rtf) << c.what;
  }
}

TEST(MsgFilterTest, NotAMessage) {
  EXPECT_EQ(Extract(ExtractMsg, "plain bytes").code, FILTER_E_UNKNOWNFORMAT);
  // A compound file, but a Word document's, not a message's.
  std::string file;
  const std::string word(600, 'w');
  const NamedStream streams[] = {{"WordDocument", word}};
  ASSERT_EQ(WriteCompoundFile(streams, file), WriteStatus::Ok);
  EXPECT_EQ(Extract(ExtractMsg, file).code, FILTER_E_UNKNOWNFORMAT);
}

// The message's own properties stream and string streams, as Outlook lays
// them out in the root storage.
TEST(MsgFilterTest, HeadersAndBodyFromRootProperties) {
  // The root properties stream begins with a 32-byte header, zero here. Each entry after it is 16
  // bytes: the tag as type then id, a 4-byte flags word, and an 8-byte value.
  std::string properties(32, '\0');
  // PidTagMessageCodepage (0x3FFD, PT_LONG) = 1251; PidTagClientSubmitTime
  // (0x0039, PT_SYSTIME) = 2007-06-14 09:42:53 UTC.
  properties += std::string("\x03\x00\xFD\x3F", 4) + U32(6) + U32(1251) + U32(0);
  const uint64_t time = 128262877730000000ull;
  properties += std::string("\x40\x00\x39\x00", 4) + U32(6) + U32(uint32_t(time)) + U32(uint32_t(time >> 32));
  const auto utf16 = [](std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out.append({char(c & 0xFF), char(c >> 8)});
    return out;
  };
  // The 001E stream holds 8-bit bytes, which the expected text shows are decoded through the 1251
  // codepage set above. The 001F streams are UTF-16LE.
  const std::string subject = "\xD2\xE5\xF1\xF2";  // "Тест" in windows-1251
  const std::string sender = utf16(u"Kevin Roast");
  const std::string to = utf16(u"Ann; Bob");
  const std::string body = utf16(u"line one\r\nline two\r\n");
  const NamedStream streams[] = {{"__properties_version1.0", properties},
                                 {"__substg1.0_0037001E", subject},
                                 {"__substg1.0_0C1A001F", sender},
                                 {"__substg1.0_0E04001F", to},
                                 {"__substg1.0_1000001F", body}};
  std::string file;
  ASSERT_EQ(WriteCompoundFile(streams, file), WriteStatus::Ok);
  const Extracted got = Extract(ExtractMsg, file);
  EXPECT_EQ(got.code, S_OK);
  // The body's CRLF line ends become LF, and its trailing line break is dropped.
  EXPECT_EQ(got.text, "From: Kevin Roast\nTo: Ann; Bob\nDate: Thu, 14 Jun 2007 09:42:53 +0000\nSubject: Тест\n\nline one\nline two");
}

// The sender's address: the SMTP one over an Exchange one, and a display
// name that is only the address in quotes said once.
TEST(MsgFilterTest, SenderAddresses) {
  const auto utf16 = [](std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out.append({char(c & 0xFF), char(c >> 8)});
    return out;
  };
  // The cases, in order: the SMTP address wins over the Exchange one; a second name and SMTP pair
  // serves when the first is absent; a display name that is the address in single quotes is
  // dropped; and with no SMTP address, the Exchange one is shown in angle brackets.
  struct Case {
    std::vector<std::pair<std::string, std::u16string>> strings;  // stream name, value
    const char* from;
  } cases[] = {
      {{{"__substg1.0_0C1A001F", u"Ann Lee"}, {"__substg1.0_0C1F001F", u"/o=Org/cn=Recipients/cn=ann"},
        {"__substg1.0_5D01001F", u"ann@example.com"}},
       "From: Ann Lee <ann@example.com>"},
      {{{"__substg1.0_0042001F", u"Ann Lee"}, {"__substg1.0_5D02001F", u"ann@example.com"}},
       "From: Ann Lee <ann@example.com>"},
      {{{"__substg1.0_0C1A001F", u"'ann@example.com'"}, {"__substg1.0_5D01001F", u"ann@example.com"}},
       "From: ann@example.com"},
      {{{"__substg1.0_0C1A001F", u"Ann Lee"}, {"__substg1.0_0C1F001F", u"/o=Org/cn=Recipients/cn=ann"}},
       "From: Ann Lee </o=Org/cn=Recipients/cn=ann>"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> values;
    for (const auto& [name, value] : c.strings) values.push_back(utf16(value));
    // This is the header only, with no entries. With no body, date or other header, the text is
    // the From line alone.
    const std::string properties(32, '\0');
    std::vector<NamedStream> streams = {{"__properties_version1.0", properties}};
    for (size_t i = 0; i < values.size(); ++i) streams.push_back({c.strings[i].first, values[i]});
    std::string file;
    ASSERT_EQ(WriteCompoundFile(streams, file), WriteStatus::Ok);
    const Extracted got = Extract(ExtractMsg, file);
    EXPECT_EQ(got.code, S_OK);
    EXPECT_EQ(got.text, c.from) << c.from;
  }
}

}  // namespace
