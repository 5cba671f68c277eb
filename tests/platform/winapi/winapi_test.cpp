/*
 * Exercises the BSTR, COM apartment and message-sink functions directly: the string allocator's
 * memory layout and its null, empty and embedded-NUL cases, the per-thread counting that
 * CoInitialize and CoUninitialize keep along with the result code of each call, and the
 * replaceable sink that ShowMessage writes to. Each apartment case runs on a fresh thread, so its
 * counts start at zero and stay out of other tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/winapi/bstr.h"
#include "platform/winapi/com.h"
#include "platform/winapi/message_sink.h"

namespace {
TEST(Bstr, LayoutHasByteLengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  uint32_t prefix;
  // The length prefix sits in the four bytes just before the returned pointer and counts bytes,
  // not characters: three UTF-16 units of two bytes each give 6.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
}

TEST(Bstr, NullAndEmbeddedNul) {
  // The cast picks the pointer overload, so a null source is what is being tested, not a null
  // literal.
  EXPECT_EQ(SysAllocString(static_cast<const OLECHAR*>(nullptr)), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);

  const char16_t withNul[] = u"ab\0cd";
  // SysAllocString stops at the first NUL, so only "ab" is kept (length 2), while
  // SysAllocStringLen below copies all five units, the NUL included.
  BSTR cut = SysAllocString(withNul);
  EXPECT_EQ(SysStringLen(cut), 2u);
  BSTR whole = SysAllocStringLen(withNul, 5);
  EXPECT_EQ(SysStringLen(whole), 5u);
  EXPECT_EQ(whole[3], u'c');
  // A null source with a length still allocates that many units, zero-filled.
  BSTR zeros = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(zeros), 4u);
  EXPECT_EQ(zeros[0], 0);
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  for (BSTR b : {cut, whole, zeros, empty}) SysFreeString(b);
}

TEST(Apartment, CodesOnTwoThreads) {
  std::thread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // A second single-threaded init on the same thread only raises the count (depth 2); asking for
    // the multi-threaded kind afterwards is refused and leaves the count unchanged.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(ApartmentDepth(), 2);
    CoUninitialize();
    CoUninitialize();
    // Two uninitialises balance the two successful inits, so the thread is back to no apartment.
    EXPECT_EQ(CurrentApartment(), ApartmentKind::None);
    CoUninitialize();  // unbalanced: ignored
    EXPECT_EQ(ApartmentDepth(), 0);
  }).join();
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // Another thread's single-threaded apartment does not affect this one.
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CurrentApartment(), ApartmentKind::MultiThreaded);
    CoUninitialize();
    EXPECT_EQ(CurrentApartment(), ApartmentKind::None);
  }).join();
}

TEST(MessageSink, CustomSinkReceivesCaptionAndText) {
  std::u16string got;
  SetMessageSink([&](std::u16string_view caption, std::u16string_view text) {
    got = std::u16string(caption) + u"|" + std::u16string(text);
  });
  ShowMessage(u"cap", u"Hello");
  SetMessageSink({});
  EXPECT_EQ(got, u"cap|Hello");
}
}  // namespace
