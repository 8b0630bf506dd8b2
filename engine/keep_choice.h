// Which file of a group is kept, and which may be acted on at all: the one
// rule that every front end's acts and selections follow.
//
// A file is never acted on when it is a symbolic link (the file it names lies
// elsewhere), when it lies outside every searched folder (reached through a
// link that leads out of them), when it lies in a protected folder, or when
// it is empty (nothing to free; a front end's own choice may still act on it). The
// kept file is chosen by the rule among the group's protected files that may
// be kept, else among the files that may be acted on; a group with neither
// keeps its first file and acts on nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/group_list.h"

struct HeldFile;

enum KeepRule {
  KeepFirst,     // the first listed
  KeepNewest,    // the latest last-write time; among equal times the first listed
  KeepOldest,    // the earliest last-write time; among equal times the first listed
  KeepShortest,  // the fewest characters in its path; among equal lengths the first listed
};

struct KeepSettings {
  KeepRule Rule = KeepFirst;
  // The folders searched, as given; none: every file counts as inside.
  std::vector<std::basic_string<WCHAR>> SearchedFolders;
  // Folders whose files are never acted on, as given.
  std::vector<std::basic_string<WCHAR>> ProtectedFolders;
};

// The form of the names a link is made under before it takes the copy's
// place, and a copy is moved to before its removal: LinkTemporaryStart,
// TemporaryNameDigits random lower-case hexadecimal digits, LinkTemporaryEnd.
constexpr WCHAR LinkTemporaryStart[] = TEXT("~pomiruka-");
constexpr WCHAR LinkTemporaryEnd[] = TEXT(".tmp");
constexpr int TemporaryNameDigits = 16;
// Whether path's last part has that form, or an earlier version's (decimal
// digits, any number of them): perhaps a name an interrupted earlier run
// left, never acted on, and kept only when its group has no other.
bool IsLinkTemporaryName(LPCWSTR path);

// A file's part in its group's act.
enum MemberRole {
  RoleKept,       // the file the others are compared with and made copies of
  RoleProtected,  // in a protected folder: kept as it is too
  RoleCopy,       // acted on, after a full comparison with the kept file
  RoleLink,       // a symbolic link: left
  RoleOutside,    // outside every searched folder: left
  RoleEmpty,      // an empty file, which the rules never act on: nothing to free
};

// The folders of the settings with their real paths and places, read once
// for many groups.
class KeepPlaces {
 public:
  explicit KeepPlaces(const KeepSettings& settings);

  KeepRule Rule() const { return rule_; }
  // The same places under another rule: nothing is read again.
  KeepPlaces WithRule(KeepRule rule) const;
  // Whether a file, by its listed path and its real path (empty when unknown),
  // lies in a searched folder; in a protected one.
  bool Inside(const std::basic_string<WCHAR>& listed, const std::basic_string<WCHAR>& real) const;
  bool Protected(const std::basic_string<WCHAR>& listed, const std::basic_string<WCHAR>& real) const;
  // The role of a file as it was opened, listed at listed: judged from what
  // the handle itself lies in, its real path and its place, so that a folder
  // swapped for a link, a bind mount, junction, subst or share cannot carry
  // an act into a protected folder or out of the searched ones. RoleProtected
  // too when protected folders are given and its place cannot be read;
  // RoleOutside, RoleCopy otherwise.
  MemberRole RoleOfHeld(const std::basic_string<WCHAR>& listed, const HeldFile& held) const;

 private:
  struct Place {
    std::basic_string<WCHAR> Given;
    std::basic_string<WCHAR> Real;    // empty when it could not be read
    std::basic_string<WCHAR> Volume;  // its place on its volume; empty when it could not be read
  };
  static std::vector<Place> PlacesOf(const std::vector<std::basic_string<WCHAR>>& folders);
  static bool Under(const std::vector<Place>& places, const std::basic_string<WCHAR>& listed,
                    const std::basic_string<WCHAR>& real, const std::basic_string<WCHAR>& volume);

  KeepRule rule_;
  std::vector<Place> searched_;
  std::vector<Place> protected_;
};

// The roles of rows first to end - 1 of list, one group, into roles (one per
// row, in row order). Exactly one row is RoleKept.
void ChooseRoles(const GroupList& list, size_t first, size_t end, const KeepPlaces& places,
                 std::vector<MemberRole>& roles);

// What the rules read of a file from the file system: its real path (empty
// when unknown), whether it is a symbolic link, and, when asked, its last
// write time. Read once, it serves many choices (the window's menu reads
// them on its worker, not at each click).
struct MemberFacts {
  std::basic_string<WCHAR> Real;
  bool Link = false;
  bool TimeKnown = false;
  uint64_t WriteTime = 0;
};
MemberFacts ReadMemberFacts(LPCWSTR path, bool withTime);
// As above, with the facts of rows first to end - 1 given (facts[0] is
// first's): nothing more is read of the files.
void ChooseRoles(const GroupList& list, size_t first, size_t end, const KeepPlaces& places, const MemberFacts* facts,
                 std::vector<MemberRole>& roles);

// Whether path lies in folder, or is it: the separator after folder's last
// character, or folder's own trailing one. On Windows names match whatever
// their case, and "/" stands for "\".
bool PathLiesIn(const std::basic_string<WCHAR>& path, const std::basic_string<WCHAR>& folder);

// A file's last-write time, in 100 ns units since 1601 as Windows counts it;
// false when it cannot be read.
bool ReadLastWriteTime(LPCWSTR path, uint64_t& time);

// The path a file or folder really lies at, every link followed; empty when
// it cannot be read.
std::basic_string<WCHAR> RealPathOf(LPCWSTR path);

// Whether a folder's real path and place can both be read, as a protected
// folder's must: opened only to ask, so a folder one may only pass through
// is read too.
bool FolderPlaceReadable(LPCWSTR path);
