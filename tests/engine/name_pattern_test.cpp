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

TEST(NamePattern, ASearchsPatternsNameEntriesByNameByPathBelowTheSearchFolderOrByWholePath) {
  struct Case {
    std::vector<std::u16string> patterns;
    std::u16string below;  // the folder's path below the search folder /s
    std::u16string name;
    bool folder;
    bool excluded;
  };
  const Case cases[] = {
      {{}, u"", u"a", false, false},
      {{u"*.tmp"}, u"", u"x.tmp", false, true},
      {{u"*.tmp"}, u"/deep/er", u"x.tmp", false, true},  // a name at any depth
      {{u"*.tmp"}, u"", u"x.txt", false, false},
      {{u"*.txt", u"*.tmp"}, u"", u"x.tmp", false, true},
      {{u"cache"}, u"/x", u"cache", false, true},  // files and folders alike
      {{u"cache"}, u"/x", u"cache", true, true},
      // A separator at the end: folders only, at any depth.
      {{u"node_modules/"}, u"/proj", u"node_modules", true, true},
      {{u"node_modules/"}, u"", u"node_modules", true, true},
      {{u"node_modules/"}, u"/proj", u"node_modules", false, false},
      {{u"node_modules//"}, u"/proj", u"node_modules", true, true},
      {{u"*_modules/"}, u"/a/b", u"node_modules", true, true},
      // A separator inside: the path below the search folder, from its start.
      {{u"photos/cache"}, u"/photos", u"cache", true, true},
      {{u"photos/cache"}, u"", u"cache", true, false},
      {{u"photos/cache"}, u"/old/photos", u"cache", true, false},
      {{u"photos/cache"}, u"/photos/cache", u"x", false, false},  // what lies below is never reached
      {{u"proj/node_modules/"}, u"/proj", u"node_modules", true, true},
      {{u"proj/node_modules/"}, u"/proj", u"node_modules", false, false},
      {{u"*/c1"}, u"/photos", u"c1", false, true},
      {{u"*/c1"}, u"/photos/cache", u"c1", false, false},
      {{u"photos/*"}, u"/photos", u"anything", false, true},
      // A separator first: the whole path.
      {{u"/s/cache"}, u"", u"cache", true, true},
      {{u"/s/cache"}, u"/x", u"cache", true, false},
      {{u"/cache"}, u"", u"cache", true, false},  // no longer below the search folder
      {{u"/s/*/cache/"}, u"/x", u"cache", true, true},
      {{u"/s/*/cache/"}, u"/x", u"cache", false, false},
#ifdef _WIN32
      // Names match in either case on Windows, and either separator is one.
      {{u"*.TMP"}, u"", u"a.tmp", false, true},
      {{u"*.tmp"}, u"", u"A.TMP", false, true},
      {{u"Photos/Cache"}, u"\\photos", u"cache", true, true},
      {{u"photos\\cache"}, u"\\photos", u"cache", true, true},
      {{u"[A-C]*"}, u"", u"beta", false, true},
      {{u"ÄRGER"}, u"", u"ärger", false, true},
      {{u"cache\\"}, u"", u"cache", true, true},
      {{u"cache\\"}, u"", u"cache", false, false},
#else
      {{u"*.TMP"}, u"", u"a.tmp", false, false},
      {{u"*.tmp"}, u"", u"A.TMP", false, false},
      {{u"Photos/Cache"}, u"/photos", u"cache", true, false},
      {{u"photos\\cache"}, u"", u"photos\\cache", false, true},  // one name with a backslash
      {{u"[A-C]*"}, u"", u"beta", false, false},
      {{u"ÄRGER"}, u"", u"ärger", false, false},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.patterns) << " on " << testing::PrintToString(c.below)
                                    << " " << testing::PrintToString(c.name) << (c.folder ? " (folder)" : ""));
    std::vector<WideString> patterns;
    for (const std::u16string& pattern : c.patterns) patterns.push_back(Wide(pattern));
    Exclusions exclusions;
    PrepareExclusions(patterns, exclusions);
    EXPECT_EQ(exclusions.Empty(), c.patterns.empty());
    WideString parent = Wide(u"/s" + c.below);
#ifdef _WIN32
    for (WCHAR& unit : parent) unit = unit == '/' ? '\\' : unit;
#endif
    WideString name = Wide(c.name);
    PatternEntry entry{parent.c_str(), static_cast<int>(parent.size()), 2, name.c_str(), c.folder};
    EXPECT_EQ(IsExcluded(exclusions, entry), c.excluded);
    std::vector<uint8_t> matched(patterns.size(), 0);
    EXPECT_EQ(IsExcluded(exclusions, entry, &matched), c.excluded);
    EXPECT_EQ(std::count(matched.begin(), matched.end(), 1) > 0, c.excluded);
  }
}

#ifdef _WIN32
// A drive first makes a pattern one of the whole path, in either case.
TEST(NamePattern, ADriveFirstMatchesTheWholePath) {
  Exclusions exclusions;
  PrepareExclusions({Wide(u"c:/Users/*/cache/")}, exclusions);
  const WideString parent = Wide(u"C:\\Users\\hanako"), name = Wide(u"Cache");
  EXPECT_TRUE(IsExcluded(exclusions, {parent.c_str(), static_cast<int>(parent.size()), 2, name.c_str(), true}));
  EXPECT_FALSE(IsExcluded(exclusions, {parent.c_str(), static_cast<int>(parent.size()), 2, name.c_str(), false}));
}
#endif

// Every pattern that names an entry is marked, not only the first.
TEST(NamePattern, EveryPatternThatNamesAnEntryIsMarked) {
  Exclusions exclusions;
  PrepareExclusions({Wide(u"*.log"), Wide(u"a*"), Wide(u"*.tmp")}, exclusions);
  const WideString parent = Wide(u"/s"), name = Wide(u"a.log");
  std::vector<uint8_t> matched(3, 0);
  EXPECT_TRUE(IsExcluded(exclusions, {parent.c_str(), 2, 2, name.c_str(), false}, &matched));
  EXPECT_EQ(matched, (std::vector<uint8_t>{1, 1, 0}));
}
