/*
 * Checks that native byte names survive the trip to UTF-16 and back, and that a buffer too small
 * for the text and its zero is refused.
 */
#include "platform/posix/native_path.h"

#include <gtest/gtest.h>

TEST(NativePath, NamesConvertBothWaysWithoutLoss) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string wide;
  };
  // A byte that is not part of valid UTF-8 becomes the lone unit 0xDC00 plus its value, so 0xFF
  // gives 0xDCFF.
  const Case cases[] = {
      {"ASCII", "plain.txt", u"plain.txt"},
      {"Japanese", "写真/ぽみるか.jpg", u"写真/ぽみるか.jpg"},
      {"outside the BMP", "\xF0\x9F\x93\x81", u"\U0001F4C1"},
      {"a lone high byte", "a\xFFz", u"a\xDCFFz"},
      {"Latin-1", "caf\xE9", u"caf\xDCE9"},
      {"a cut sequence", "\xE5\x86", u"\xDCE5\xDC86"},
      {"an overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"an encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NativeToWide(c.bytes), c.wide);
    EXPECT_EQ(WideToNative(c.wide.c_str()), c.bytes);
  }
}

TEST(NativePath, ATextThatDoesNotFitIsRefusedAndLeftEmpty) {
  // Four units hold three letters and the zero.
  char16_t out[4];
  EXPECT_TRUE(NativeToWide("abc", 3, out, 4));
  EXPECT_EQ(std::u16string(out), u"abc");
  EXPECT_FALSE(NativeToWide("abcd", 4, out, 4));
  EXPECT_EQ(out[0], 0);
  // A pair of surrogates is not split at the edge.
  EXPECT_FALSE(NativeToWide("ab\xF0\x9F\x93\x81", 6, out, 4));
  EXPECT_EQ(out[0], 0);
}
