// The patterns of names a search leaves out, as a shell's globs: '*' any run
// of characters, '?' any one character, '[...]' one character of a set ('!'
// or '^' first: one that is not in it; 'a-z' a range; a ']' first is itself,
// so "[*]" is a star), any other character itself. Characters are Unicode
// ones, a surrogate pair being one. A separator ('/', on Windows '\' too) in a
// pattern matches a separator and no wildcard matches one.
//
// A pattern without a separator is matched against the name of each file and
// folder; one with a separator inside against the path below the search
// folder the entry was found in, from its start ("photos/cache"); one that
// starts with a separator (on Windows also with a drive, "C:") against the
// whole path ("/home/me/photos/cache"). A separator at its end makes it name
// folders only ("node_modules/"), as .gitignore and rsync read one. On Windows
// letters match in either case, as its names do; elsewhere only in their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

// Whether text matches pattern wholly, letters in their own case. Lengths in
// code units; neither needs a terminating zero.
bool GlobMatches(LPCWSTR pattern, int patternLength, LPCWSTR text, int textLength);

// How a pattern is matched: against an entry's name, against its path below
// the search folder it was found in, or against its whole path.
enum PatternKind { PatternName, PatternBelow, PatternWhole };

struct ExclusionPattern {
  std::basic_string<WCHAR> Text;  // folded as names compare, without the separators that made its kind
  PatternKind Kind;
  bool FoldersOnly;  // given with a separator at its end: names folders, never files
};

// The patterns of one search, ready to match, in the order given.
struct Exclusions {
  std::vector<ExclusionPattern> Patterns;

  bool Empty() const { return Patterns.empty(); }
};

void PrepareExclusions(const std::vector<std::basic_string<WCHAR>>& patterns, Exclusions& exclusions);

// An entry met by the walk: its name, a folder or not, in the folder whose
// path is Parent (ParentLength units), of which the part from BelowStart on
// is the folder's path below the search folder. Whole paths are matched
// with Search (SearchLength units), the search folder's whole path, in place
// of Parent's part before BelowStart, where that part is no whole path (a
// folder given relative to the current one); null: Parent is whole.
struct PatternEntry {
  LPCWSTR Parent;
  int ParentLength;
  int BelowStart;
  LPCWSTR Name;
  bool Folder;
  LPCWSTR Search = nullptr;
  int SearchLength = 0;
};

// Whether the entry is left out. With matched (one flag for each pattern),
// every pattern that names it is marked there; without, nothing but the
// arguments is read or written, so the walk's readers may ask too.
bool IsExcluded(const Exclusions& exclusions, const PatternEntry& entry, std::vector<uint8_t>* matched = nullptr);
