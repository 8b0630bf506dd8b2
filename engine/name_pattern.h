// The patterns of names a search leaves out, as a shell's globs: '*' any run
// of characters, '?' any one character, '[...]' one character of a set ('!'
// or '^' first: one that is not in it; 'a-z' a range; a ']' first is itself,
// so "[*]" is a star), any other character itself. Characters are Unicode
// ones, a surrogate pair being one. A separator ('/', on Windows '\' too) in a
// pattern matches a separator and no wildcard matches one.
//
// A pattern without a separator is matched against the name of each file and
// folder; one with a separator against the path below the search folder the
// entry was found in ("photos/cache"), a separator at its start being dropped
// ("/cache": the folder cache right in a search folder). On Windows letters
// match in either case, as its names do; elsewhere only in their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

// Whether text matches pattern wholly, letters in their own case. Lengths in
// code units; neither needs a terminating zero.
bool GlobMatches(LPCWSTR pattern, int patternLength, LPCWSTR text, int textLength);

// The patterns of one search, ready to match.
struct Exclusions {
  std::vector<std::basic_string<WCHAR>> Names;  // patterns without a separator
  std::vector<std::basic_string<WCHAR>> Paths;  // with one, below the search folder

  bool Empty() const { return Names.empty() && Paths.empty(); }
};

void PrepareExclusions(const std::vector<std::basic_string<WCHAR>>& patterns, Exclusions& exclusions);

// Whether the entry name, in the folder whose path below the search folder is
// below (belowLength units; 0 for the search folder itself), is left out.
// Reads nothing but its arguments, so the walk's readers may ask too.
bool IsExcluded(const Exclusions& exclusions, LPCWSTR below, int belowLength, LPCWSTR name);
