// Names shown at a terminal: every character that would steer the terminal
// or reorder the text comes out escaped, the rest exactly as it is.
#include "cli/terminal_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the escaping of names against tables of raw and expected text, one table for Windows and
// one for other systems, and then which output stream receives the escaped form. That choice rests
// on state set by SetTerminalStreams and read by ShownName, so the second test sets it before each
// comparison and clears it at the end.
struct Case {
  const char* what;
  std::string name;
  std::string shown;
};

}  // namespace

TEST(TerminalNames, ControlsMarksAndStrayBytesAreEscapedTheRestIsKept) {
#ifdef _WIN32
  // Here a whole character becomes one code point in angle brackets, and the backslash, a path
  // separator, stays single. Some literals are split because a hex escape would otherwise swallow
  // a following letter such as b or e.
  const Case cases[] = {
      {"plain", "C:\\photos\\a.jpg", "C:\\photos\\a.jpg"},
      {"Japanese and an emoji", "写真\xF0\x9F\x98\x80.jpg", "写真\xF0\x9F\x98\x80.jpg"},
      {"cursor up and erase", "a\x1b[1A\r\x1b[2Kb", "a<U+001B>[1A<U+000D><U+001B>[2Kb"},
      {"the terminal's position query", "x\x1b[6n", "x<U+001B>[6n"},
      {"DEL and a C1 control", "a\x7f\xc2\x9b", "a<U+007F><U+009B>"},
      {"right-to-left override and isolate",
       "txt.\xE2\x80\xAE"
       "exe\xE2\x81\xA6",
       "txt.<U+202E>exe<U+2066>"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       "a<U+2028>b"},
  };
#else
  // Here each byte is escaped by itself in octal: U+202E is E2 80 AE and gives \342\200\256. A
  // real backslash is doubled, so a name spelling out \033 cannot pass for an escape byte. The
  // explicit length 8 keeps the final NUL in the string.
  const Case cases[] = {
      {"plain", "/home/hanako/photos/a b.jpg", "/home/hanako/photos/a b.jpg"},
      {"Japanese and an emoji", "写真\xF0\x9F\x98\x80.jpg", "写真\xF0\x9F\x98\x80.jpg"},
      {"cursor up and erase", "a\x1b[1A\r\x1b[2Kb", "a\\033[1A\\r\\033[2Kb"},
      {"the terminal's position query", "x\x1b[6n", "x\\033[6n"},
      {"the letters of C", std::string("\a\b\t\n\v\f\r\0", 8), "\\a\\b\\t\\n\\v\\f\\r\\000"},
      {"DEL and a C1 control", "a\x7f\xc2\x9b", "a\\177\\302\\233"},
      {"right-to-left override and isolate",
       "txt.\xE2\x80\xAE"
       "exe\xE2\x81\xA6",
       "txt.\\342\\200\\256exe\\342\\201\\246"},
      {"left-to-right and Arabic marks", "\xE2\x80\x8E\xD8\x9C", "\\342\\200\\216\\330\\234"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       "a\\342\\200\\250b"},
      {"a backslash doubled", "a\\033b", "a\\\\033b"},
      {"a stray byte, which an 8-bit terminal takes for CSI",
       "a\x9b"
       "6n",
       "a\\2336n"},
      {"no UTF-8: overlong, surrogate, cut short", "\xC0\xAF\xED\xA0\x80\xE3\x81",
       "\\300\\257\\355\\240\\200\\343\\201"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\364\\220\\200\\200"},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NameForTerminal(c.name), c.shown);
  }
}

TEST(TerminalNames, OnlyAStreamThatIsATerminalGetsTheEscapedForm) {
  const std::string name = "a\x1b[2Jb";
  // All four combinations are tried, so a flag that affected the other stream would show.
  for (bool out : {false, true}) {
    for (bool err : {false, true}) {
      SCOPED_TRACE(testing::Message() << "out " << out << ", err " << err);
      SetTerminalStreams(out, err);
      EXPECT_EQ(ShownName(name, ShownOnStdout), out ? NameForTerminal(name) : name);
      EXPECT_EQ(ShownName(name, ShownOnStderr), err ? NameForTerminal(name) : name);
    }
  }
  SetTerminalStreams(false, false);
  // Were both forms equal, the comparisons above would pass whatever the flags did.
  EXPECT_NE(NameForTerminal(name), name);
}
