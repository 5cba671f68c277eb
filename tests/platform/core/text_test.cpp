/*
 * Checks the text helpers: UTF-8 to UTF-16 and back with U+FFFD for whatever cannot be converted,
 * and a UTF-8 validity test. It also covers code page to charset lookup with decoding by charset
 * name, and LF to CRLF conversion done whole or in pieces.
 */
#include "platform/core/text.h"

#include <gtest/gtest.h>

namespace {
// One case shape serves both conversion directions; name labels the case on failure.
struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf8ToUtf16, DecodesAndReplacesInvalidSequences) {
  // A valid lead cut short, at the end or before another byte, gives one U+FFFD, and decoding
  // resumes at the next byte. Bytes that can neither begin nor continue a valid sequence give one
  // U+FFFD each, so the two-byte overlong slash gives two.
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two byte", "\xC3\xA9", u"\u00E9"},
      {"three byte", "\xE4\xB8\xAD", u"\u4E2D"},
      {"four byte to pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"truncated at end", "a\xE4\xB8", u"a\uFFFD"},
      {"truncated before ascii", "\xE4\xB8z", u"\uFFFDz"},
      {"lone continuation", "\x80x", u"\uFFFDx"},
      {"above max", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead", "\xFF", u"\uFFFD"},
      {"embedded nul kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.name;
}

TEST(Utf16ToUtf8, EncodesPairsAndReplacesLoneSurrogates) {
  // Each unpaired surrogate becomes the three bytes of U+FFFD. A low surrogate before a high one
  // is not a pair, so the reversed pair gives two replacements.
  const Utf8Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone high at end", "a\xEF\xBF\xBD", std::u16string(u"a") + char16_t(0xD800)},
      {"lone low", "\xEF\xBF\xBD" "b", std::u16string(1, char16_t(0xDC00)) + u"b"},
      {"reversed pair", "\xEF\xBF\xBD\xEF\xBF\xBD", std::u16string{char16_t(0xDC00), char16_t(0xD800)}},
      {"bmp", "\xE2\x82\xAC", u"\u20AC"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.name;
}

TEST(Utf8, RoundTripsEveryPlaneBoundary) {
  // The values bracket each change of UTF-8 length, the surrogate gap and the top of Unicode. Each
  // must round-trip exactly and encode as valid UTF-8.
  for (char32_t cp : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::u16string s;
    AppendUtf16(s, cp);
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(s)), s) << std::hex << uint32_t(cp);
    EXPECT_TRUE(IsValidUtf8(Utf16ToUtf8(s)));
  }
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
  // The replacement character's own encoding is valid UTF-8.
  EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD"));
}

TEST(DecodeCharset, LegacyCodePages) {
  struct Case {
    int codePage;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {1250, "\x9A", u"\u0161"},
      {936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
      {950, "\xA4\xA4", u"\u4E2D"},
      {932, "\x82\xA0", u"\u3042"},
      {949, "\xB0\xA1", u"\uAC00"},
      {20866, "\xF0", u"\u041F"},
      {28592, "\xB1", u"\u0105"},
      // Mac charsets, by Apple's tables (iconv lacks Greek and Turkish and
      // maps Icelandic 0xA0 and 0xDE otherwise).
      {10007, "\x8F\xF0\xE8\xE2\xE5\xF2, \xA2\xFF", u"\u041F\u0440\u0438\u0432\u0435\u0442, \u0490\u20AC"},
      {10017, "\xA2\xB6", u"\u0490\u0491"},
      {10029, "\xFC\x97" "d\x90", u"\u0141\u00F3d\u017A"},
      {10006, "\xBA\xE1\xEC\xE8\xED\xDB\xF2\xE1", u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"},
      {10081, "I\xDF\xDDk \xDC\xDBne", u"I\u015F\u0131k \u0130\u011Fne"},
      {10079, "\xDE\x97" "r\xDDur \xA0r", u"\u00DE\u00F3r\u00F0ur \u00DDr"},
  };
  // Each code page is first turned into a charset name and then decoded by that name. Code page
  // 12345 below has no charset and gives nullptr, and an unknown charset name makes DecodeCharset
  // return a result that tests false.
  for (const auto& c : cases) {
    const char* charset = CharsetOfCodePage(c.codePage);
    ASSERT_NE(charset, nullptr) << c.codePage;
    auto decoded = DecodeCharset(c.bytes, charset);
    ASSERT_TRUE(decoded) << c.codePage;
    EXPECT_EQ(*decoded, c.text) << c.codePage;
  }
  EXPECT_EQ(CharsetOfCodePage(12345), nullptr);
  EXPECT_FALSE(DecodeCharset("x", "NO-SUCH-CHARSET"));
}

TEST(DecodeCharset, InvalidAndTruncatedBytesBecomeReplacements) {
  // A lone DBCS lead byte at the end, and an invalid trail byte.
  auto gbk = DecodeCharset("a\xD6", "GBK");
  ASSERT_TRUE(gbk);
  EXPECT_EQ(*gbk, u"a\uFFFD");
  // 0xFF can begin nothing in UTF-8, so it becomes one U+FFFD and y decodes after it.
  auto utf8 = DecodeCharset("x\xFFy", "UTF-8");
  ASSERT_TRUE(utf8);
  EXPECT_EQ(*utf8, u"x\uFFFDy");
}

TEST(WithCrLf, LineEndsAcrossPieces) {
  EXPECT_EQ(WithCrLf("a\nb"), "a\r\nb");
  EXPECT_EQ(WithCrLf("a\r\nb"), "a\r\nb");
  EXPECT_EQ(WithCrLf("a\rb"), "a\rb");
  EXPECT_EQ(WithCrLf("\n\n"), "\r\n\r\n");
  // pending carries a CR that ended one piece into the next. So "a\r" followed by "\nb" gives a
  // single CRLF, "a\r\nb", rather than a CR followed by a second CRLF.
  std::string out;
  bool pending = false;
  AppendWithCrLf(out, "a\r", pending);
  AppendWithCrLf(out, "\nb", pending);
  EXPECT_EQ(out, "a\r\nb");
}
}  // namespace
