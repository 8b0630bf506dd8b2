/*
 * Holds the wide string calls to Win32 behaviour in formatting, bounded copying, appending and
 * comparing.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

TEST(Strings, FormatsTheConversionsInUse) {
  WCHAR out[1100];
  wsprintfW(out, u"%s/%s/*", u"dir", u"name");
  EXPECT_EQ(std::u16string(out), u"dir/name/*");
  // Padding turns 987 into 0987 and 2 into 02; the literal hyphen before -5 gives the double one.
  wsprintfW(out, u"%04d%02d%02d-%d", 987, 2, 31, -5);
  EXPECT_EQ(std::u16string(out),
            u"0987023"
            u"1--5");
  // Like Windows' own, no more than 1024 units with the zero.
  std::u16string longText(1500, u'a');
  EXPECT_EQ(wsprintfW(out, u"%s", longText.c_str()), 1023);
  EXPECT_EQ(lstrlenW(out), 1023);
}

TEST(Strings, CopiesStopAtTheirLength) {
  WCHAR out[8];
  // The length counts the zero, so 5 leaves four letters.
  lstrcpynW(out, u"abcdefghij", 5);
  EXPECT_EQ(std::u16string(out), u"abcd");
  lstrcpyW(out, u"ab");
  lstrcatW(out, u"/*");
  EXPECT_EQ(std::u16string(out), u"ab/*");
  EXPECT_EQ(lstrcmpW(u".", u"."), 0);
  EXPECT_NE(lstrcmpW(u"..", u"."), 0);
  EXPECT_LT(lstrcmpW(u"a", u"b"), 0);
}
