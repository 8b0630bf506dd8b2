/*
 * Checks the text formatter and the lstr string calls on UTF-16 text, mostly at the edges of their
 * buffers.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text_format.h"
#include "platform/win32.h"

TEST(Strings, FormatsTheConversionsInUse) {
  WCHAR out[1100];
  FormatText(out, 1100, u"%s/%s/*", u"dir", u"name");
  EXPECT_EQ(std::u16string(out), u"dir/name/*");
  // The year 987 is padded to 0987, and the last dash is the minus of -5.
  FormatText(out, 1100, u"%04d%02d%02d-%d", 987, 2, 31, -5);
  EXPECT_EQ(std::u16string(out),
            u"0987023"
            u"1--5");
  // No more than its capacity with the zero, even of a longer text.
  std::u16string longText(1500, u'a');
  EXPECT_EQ(FormatText(out, 1024, u"%s", longText.c_str()), 1023);
  EXPECT_EQ(lstrlenW(out), 1023);
  // Index 1050 is the first past the next call's capacity, so a write one too far would replace
  // this mark.
  out[1050] = u'#';
  EXPECT_EQ(FormatText(out, 1050, u"%s%u", longText.c_str(), 7u), 1049);
  EXPECT_EQ(out[1049], 0);
  EXPECT_EQ(out[1050], u'#');
}

TEST(Strings, CopiesStopAtTheirLength) {
  WCHAR out[8];
  // The length counts the closing zero, so 5 leaves room for four letters.
  lstrcpynW(out, u"abcdefghij", 5);
  EXPECT_EQ(std::u16string(out), u"abcd");
  lstrcpyW(out, u"ab");
  lstrcatW(out, u"/*");
  EXPECT_EQ(std::u16string(out), u"ab/*");
  EXPECT_EQ(lstrcmpW(u".", u"."), 0);
  EXPECT_NE(lstrcmpW(u"..", u"."), 0);
  EXPECT_LT(lstrcmpW(u"a", u"b"), 0);
}
