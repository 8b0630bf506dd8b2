// The patterns of names a search leaves out: a shell's globs over UTF-16, and
// which entries a search's patterns name.
#include "engine/name_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace {

// ASCII, or UTF-8 turned into UTF-16 by hand for the few characters past it.
WideString Wide(const std::u16string& text) { return WideString(text.begin(), text.end()); }

// Both strings go in as a pointer and a length, so no terminator takes part and an empty pattern
// or text is simply a length of 0. The lengths count UTF-16 units, not characters: one emoji is a
// length of 2.
bool Matches(const std::u16string& pattern, const std::u16string& text) {
  WideString p = Wide(pattern), t = Wide(text);
  return GlobMatches(p.data(), static_cast<int>(p.size()), t.data(), static_cast<int>(t.size()));
}

}  // namespace

// A match has to take in the whole text: "ab" on "abc" fails although the text starts with it.
// Many rows come in pairs, one that matches and a near miss that does not, so a matcher that is
// too generous fails as surely as one that is too strict.
TEST(NamePattern, GlobsMatchAsAShellsDo) {
  struct Case {
    std::u16string pattern, text;
    bool matches;
  };
  // A ']' that comes first in a set, also right after '!', is a member and does not close it. So
  // "[]]" is the set holding just ']', while "[]" has no closing bracket left and matches the text
  // "[]". A star may have to give up its first fit: "*ana" on "banana" fits "ana" after "b" but
  // leaves "na" over, and matches only once the star takes "ban".
  const Case cases[] = {
      {u"", u"", true},
      {u"", u"a", false},
      {u"a", u"", false},
      {u"abc", u"abc", true},
      {u"abc", u"abd", false},
      {u"abc", u"ab", false},
      {u"ab", u"abc", false},
      {u"*", u"", true},
      {u"*", u"anything", true},
      {u"**", u"ab", true},
      {u"a*", u"abc", true},
      {u"*c", u"abc", true},
      {u"*c", u"abcd", false},
      {u"a*c", u"ac", true},
      {u"a*c", u"abbbc", true},
      {u"a*c", u"abcb", false},
      {u"a*b*c", u"aXbYc", true},
      {u"a*b*c", u"aXbY", false},
      {u"*a*a*", u"banana", true},
      {u"*ana", u"banana", true},
      {u"*a*a*a*a*b", u"aaaaaaaaaaaaaaaaaaaaaaaa", false},
      {u"*.tmp", u"photo.tmp", true},
      {u"*.tmp", u"photo.tmp.jpg", false},
      {u"*.tmp", u"photo.TMP", false},  // letters in their own case
      {u"?", u"a", true},
      {u"?", u"", false},
      {u"?", u"ab", false},
      {u"a?c", u"abc", true},
      {u"??", u"a", false},
      {u"?*", u"", false},
      {u"[abc]", u"b", true},
      {u"[abc]", u"d", false},
      {u"[abc]", u"", false},
      {u"[a-c]x", u"bx", true},
      {u"[a-c]x", u"dx", false},
      {u"[!a-c]x", u"bx", false},
      {u"[!a-c]x", u"dx", true},
      {u"[^a]", u"b", true},
      {u"[^a]", u"a", false},
      {u"[a-cx-z]", u"y", true},
      {u"[a-cx-z]", u"m", false},
      {u"[]]", u"]", true},
      {u"[]a]", u"a", true},
      {u"[!]]", u"]", false},
      {u"[!]]", u"a", true},
      {u"[a-]", u"-", true},
      {u"[-a]", u"-", true},
      {u"[*]", u"*", true},
      {u"[*]", u"a", false},
      {u"[?]", u"?", true},
      {u"[?]", u"a", false},
      {u"[", u"[", true},  // no ']': the '[' is itself
      {u"[ab", u"[ab", true},
      {u"[ab", u"a", false},
      {u"[]", u"[]", true},
      {u"ph?t[aeiou]s", u"photos", true},
      {u"ph?t[aeiou]s", u"phytys", false},
      // A separator is matched by a separator only.
      {u"a/b", u"a/b", true},
      {u"a/*", u"a/b", true},
      {u"a/*", u"a/b/c", false},
      {u"*", u"a/b", false},
      {u"*/b", u"a/b", true},
      {u"*/*", u"a/b", true},
      {u"a*b", u"a/b", false},
      {u"a?b", u"a/b", false},
      {u"a[/]b", u"a/b", false},
      {u"a/", u"a", false},
      {u"*/c", u"a/b/c", false},
      {u"*/*/c", u"a/b/c", true},
#ifdef _WIN32
      {u"a\\b", u"a/b", true},
      {u"a/b", u"a\\b", true},
      {u"*", u"a\\b", false},
#else
      {u"a\\b", u"a/b", false},
      {u"*", u"a\\b", true},  // a name may hold a backslash
#endif
      // A surrogate pair is one character, also in a set and a range.
      {u"?", u"\U0001F600", true},
      {u"??", u"\U0001F600", false},
      {u"e?", u"e\U0001F600", true},
      {u"[\U0001F600]", u"\U0001F600", true},
      {u"[\U0001F600-\U0001F602]", u"\U0001F601", true},
      {u"[\U0001F600-\U0001F602]", u"\U0001F603", false},
      {u"[!\U0001F600]", u"\U0001F601", true},
      {u"*\U0001F600", u"ab\U0001F600", true},
      {u"日本*.txt", u"日本語.txt", true},
      {u"日本?.txt", u"日本語.txt", true},
      {u"[日月]本", u"月本", true},
  };
  for (const Case& c : cases) {
    // The check compares two bools, so a failure alone would read true against false; the trace
    // tells which row it was.
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.pattern) << " on " << testing::PrintToString(c.text));
    EXPECT_EQ(Matches(c.pattern, c.text), c.matches);
  }
}

// A pattern without a separator is held against the entry's name alone, at any depth. One with a
// separator is held against the path from the search folder on: "photos/cache" names cache in
// "/photos", but not in "/old/photos".
TEST(NamePattern, ASearchsPatternsNameEntriesByNameOrByPathBelowTheSearchFolder) {
  struct Case {
    // One fitting pattern is enough, whatever its place: x.tmp is excluded by the second of
    // "*.txt" and "*.tmp".
    std::vector<std::u16string> patterns;
    // A leading separator makes no difference, "/photos" and "photos" must give the same answer.
    // Empty means that the entry lies directly in the search folder.
    std::u16string below;  // the folder's path below the search folder
    std::u16string name;
    bool excluded;
  };
  const Case cases[] = {
      {{}, u"", u"a", false},
      {{u"*.tmp"}, u"", u"x.tmp", true},
      {{u"*.tmp"}, u"/deep/er", u"x.tmp", true},  // a name at any depth
      {{u"*.tmp"}, u"", u"x.txt", false},
      {{u"*.txt", u"*.tmp"}, u"", u"x.tmp", true},
      {{u"photos/cache"}, u"/photos", u"cache", true},
      {{u"photos/cache"}, u"photos", u"cache", true},
      {{u"photos/cache"}, u"", u"cache", false},
      {{u"photos/cache"}, u"/old/photos", u"cache", false},  // from the search folder on
      {{u"photos/cache"}, u"/photos/cache", u"x", false},    // what lies below is never reached
      {{u"/cache"}, u"", u"cache", true},
      {{u"/cache"}, u"/x", u"cache", false},
      {{u"//cache"}, u"", u"cache", true},
      {{u"*/c1"}, u"/photos", u"c1", true},
      {{u"*/c1"}, u"/photos/cache", u"c1", false},
      {{u"photos/*"}, u"/photos", u"anything", true},
#ifdef _WIN32
      // Names match in either case on Windows, and either separator is one.
      {{u"*.TMP"}, u"", u"a.tmp", true},
      {{u"*.tmp"}, u"", u"A.TMP", true},
      {{u"Photos/Cache"}, u"\\photos", u"cache", true},
      {{u"photos\\cache"}, u"\\photos", u"cache", true},
      {{u"[A-C]*"}, u"", u"beta", true},
      {{u"ÄRGER"}, u"", u"ärger", true},
#else
      {{u"*.TMP"}, u"", u"a.tmp", false},
      {{u"*.tmp"}, u"", u"A.TMP", false},
      {{u"Photos/Cache"}, u"/photos", u"cache", false},
      {{u"photos\\cache"}, u"", u"photos\\cache", true},  // one name with a backslash
      {{u"[A-C]*"}, u"", u"beta", false},
      {{u"ÄRGER"}, u"", u"ärger", false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.below) << " " << testing::PrintToString(c.name));
    std::vector<WideString> patterns;
    for (const std::u16string& pattern : c.patterns) patterns.push_back(Wide(pattern));
    // A new object for every row, so that no pattern of an earlier row can exclude this one's
    // entry.
    Exclusions exclusions;
    PrepareExclusions(patterns, exclusions);
    // Only the row without patterns may leave this empty.
    EXPECT_EQ(exclusions.Empty(), c.patterns.empty());
    WideString below = Wide(c.below);
#ifdef _WIN32
    // The rows write the folder with '/', which becomes the platform's separator here. Patterns
    // and names are left as written, so the rows that mix separators still test the matching
    // itself.
    for (WCHAR& unit : below) unit = unit == '/' ? '\\' : unit;
#endif
    WideString name = Wide(c.name);
    // The folder goes in with its length, the name without one, so the name ends at its
    // terminating zero.
    EXPECT_EQ(IsExcluded(exclusions, below.c_str(), static_cast<int>(below.size()), name.c_str()), c.excluded);
  }
}
