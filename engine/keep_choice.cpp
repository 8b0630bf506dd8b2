#include "engine/keep_choice.h"

#include "engine/file_identity.h"
#include "platform/held_files.h"
#include "platform/path_text.h"

namespace {

using Path = std::basic_string<WCHAR>;

bool SameUnit(WCHAR a, WCHAR b) {
#ifdef _WIN32
  if (IsSeparator(a) && IsSeparator(b)) return true;
  // Names on Windows match whatever their case; the system's own table
  // decides, as it does for the file system.
  return CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
#else
  return a == b;
#endif
}

// What the rule looks at in one file.
struct Candidate {
  size_t Row;
  bool TimeKnown;
  uint64_t WriteTime;
  size_t Length;
};

bool ReadWriteTime(LPCWSTR path, uint64_t& time) {
  HANDLE file = OpenToAsk(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  bool known = GetFileInformationByHandle(file, &information) != FALSE;
  CloseHandle(file);
  if (known) {
    time = (static_cast<uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
           information.ftLastWriteTime.dwLowDateTime;
  }
  return known;
}

// Whether a is to be kept rather than b, which comes first in the list.
bool Better(KeepRule rule, const Candidate& a, const Candidate& b) {
  switch (rule) {
    case KeepFirst:
      return false;
    case KeepNewest:
      return a.TimeKnown && (!b.TimeKnown || a.WriteTime > b.WriteTime);
    case KeepOldest:
      return a.TimeKnown && (!b.TimeKnown || a.WriteTime < b.WriteTime);
    case KeepShortest:
      return a.Length < b.Length;
  }
  return false;
}

// The row the rule keeps among rows, which are in list order.
size_t Chosen(const GroupList& list, KeepRule rule, const std::vector<size_t>& rows, const MemberFacts* facts,
              size_t first) {
  Candidate best{};
  for (size_t i = 0; i < rows.size(); ++i) {
    std::basic_string<WCHAR> path;
    const MemberFacts& fact = facts[rows[i] - first];
    Candidate next{rows[i], fact.TimeKnown, fact.WriteTime, static_cast<size_t>(list.Path(rows[i], path))};
    if (i == 0 || Better(rule, next, best)) best = next;
  }
  return best.Row;
}

}  // namespace

bool ReadLastWriteTime(LPCWSTR path, uint64_t& time) { return ReadWriteTime(path, time); }

bool PathLiesIn(const Path& path, const Path& folder) {
  size_t length = folder.size();
  while (length > 1 && IsSeparator(folder[length - 1])) --length;  // "/" alone stays
  if (length == 0 || path.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!SameUnit(path[i], folder[i])) return false;
  }
  return path.size() == length || IsSeparator(path[length]) || IsSeparator(folder[length - 1]);
}

namespace {

// The root alone loses its only separator in ReadRealPath; here it is the root.
Path PathRead(bool known, const std::vector<WCHAR>& read) {
  if (!known) return {};
  if (read.empty()) return PATH_SEPARATOR;
  return Path(read.begin(), read.end());
}

Path RealPathOfOpened(HANDLE file) {
  std::vector<WCHAR> real;
  bool known = ReadRealPath(file, real);
  return PathRead(known, real);
}

Path VolumePathOf(HANDLE file) {
  std::vector<WCHAR> place;
  bool known = ReadVolumePath(file, place);
  return PathRead(known, place);
}

}  // namespace

Path RealPathOf(LPCWSTR path) {
  HANDLE file = OpenToAsk(path);
  if (file == INVALID_HANDLE_VALUE) return {};
  Path real = RealPathOfOpened(file);
  CloseHandle(file);
  return real;
}

bool FolderPlaceReadable(LPCWSTR path) {
  HANDLE folder = OpenToAsk(path);
  if (folder == INVALID_HANDLE_VALUE) return false;
  std::vector<WCHAR> real, place;
  bool known = ReadRealPath(folder, real) && ReadVolumePath(folder, place);
  CloseHandle(folder);
  return known;
}

KeepPlaces::KeepPlaces(const KeepSettings& settings)
    : rule_(settings.Rule),
      searched_(PlacesOf(settings.SearchedFolders)),
      protected_(PlacesOf(settings.ProtectedFolders)) {}

KeepPlaces KeepPlaces::WithRule(KeepRule rule) const {
  KeepPlaces places = *this;
  places.rule_ = rule;
  return places;
}

std::vector<KeepPlaces::Place> KeepPlaces::PlacesOf(const std::vector<Path>& folders) {
  std::vector<Place> places;
  for (const Path& folder : folders) {
    Place place{folder, {}, {}};
    HANDLE opened = OpenToAsk(folder.c_str());
    if (opened != INVALID_HANDLE_VALUE) {
      place.Real = RealPathOfOpened(opened);
      place.Volume = VolumePathOf(opened);
      CloseHandle(opened);
    }
    places.push_back(place);
  }
  return places;
}

// A file lies in a place when its listed path or its real path lies under
// the folder as given or under the folder's real path, or its place under
// the folder's place: so a place never holds less than its user meant,
// whichever way either was reached.
bool KeepPlaces::Under(const std::vector<Place>& places, const Path& listed, const Path& real, const Path& volume) {
  for (const Place& place : places) {
    for (const Path* folder : {&place.Given, &place.Real}) {
      if (folder->empty()) continue;
      if (PathLiesIn(listed, *folder) || (!real.empty() && PathLiesIn(real, *folder))) return true;
    }
    if (!place.Volume.empty() && !volume.empty() && PathLiesIn(volume, place.Volume)) return true;
  }
  return false;
}

// Outside is judged by the real path alone: a listed path always lies in the
// folder it was found in. One whose real path cannot be read cannot be shown
// to lie inside.
bool KeepPlaces::Inside(const Path&, const Path& real) const {
  if (searched_.empty()) return true;
  if (real.empty()) return false;
  for (const Place& place : searched_) {
    if (!place.Real.empty() && PathLiesIn(real, place.Real)) return true;
  }
  return false;
}

bool KeepPlaces::Protected(const Path& listed, const Path& real) const {
  return Under(protected_, listed, real, Path());
}

MemberRole KeepPlaces::RoleOfHeld(const Path& listed, const HeldFile& held) const {
  if (searched_.empty() && protected_.empty()) return RoleCopy;
  Path real = RealPathOfOpened(held.File);
  if (!protected_.empty()) {
    Path volume = VolumePathOf(held.File);
    if (volume.empty() || Under(protected_, listed, real, volume)) return RoleProtected;
  }
  return Inside(listed, real) ? RoleCopy : RoleOutside;
}

bool IsLinkTemporaryName(LPCWSTR path) {
  int length = lstrlenW(path);
  int start = length;
  while (start > 0 && path[start - 1] != PATH_SEPARATOR[0] && path[start - 1] != '/') --start;
  LPCWSTR name = path + start;
  const int head = lstrlenW(LinkTemporaryStart), tail = lstrlenW(LinkTemporaryEnd);
  int digits = length - start - head - tail;
  if (digits < 1) return false;
  for (int i = 0; i < head; ++i) {
    if (name[i] != LinkTemporaryStart[i]) return false;
  }
  bool decimal = true, hexadecimal = digits == TemporaryNameDigits;
  for (int i = 0; i < digits; ++i) {
    WCHAR c = name[head + i];
    bool digit = c >= '0' && c <= '9';
    decimal = decimal && digit;
    hexadecimal = hexadecimal && (digit || (c >= 'a' && c <= 'f'));
  }
  if (!decimal && !hexadecimal) return false;
  for (int i = 0; i < tail; ++i) {
    if (name[head + digits + i] != LinkTemporaryEnd[i]) return false;
  }
  return true;
}

MemberFacts ReadMemberFacts(LPCWSTR path, bool withTime) {
  MemberFacts facts;
  facts.Real = RealPathOf(path);
  facts.Link = PathIsSymbolicLink(path) != FALSE;
  if (withTime) facts.TimeKnown = ReadWriteTime(path, facts.WriteTime);
  return facts;
}

void ChooseRoles(const GroupList& list, size_t first, size_t end, const KeepPlaces& places,
                 std::vector<MemberRole>& roles) {
  const bool withTime = places.Rule() == KeepNewest || places.Rule() == KeepOldest;
  std::vector<MemberFacts> facts;
  for (size_t row = first; row < end; ++row) {
    std::basic_string<WCHAR> pathText;
    list.Path(row, pathText);
    LPCWSTR path = pathText.c_str();
    facts.push_back(ReadMemberFacts(path, withTime));
  }
  ChooseRoles(list, first, end, places, facts.data(), roles);
}

void ChooseRoles(const GroupList& list, size_t first, size_t end, const KeepPlaces& places, const MemberFacts* facts,
                 std::vector<MemberRole>& roles) {
  roles.assign(end - first, RoleCopy);
  std::vector<size_t> keepable, protectedKeepable, temporaryKeepable;
  for (size_t row = first; row < end; ++row) {
    std::basic_string<WCHAR> pathText;
    list.Path(row, pathText);
    LPCWSTR path = pathText.c_str();
    Path listed = path;
    const Path& real = facts[row - first].Real;
    MemberRole& role = roles[row - first];
    if (places.Protected(listed, real)) role = RoleProtected;
    bool link = facts[row - first].Link;
    bool inside = places.Inside(listed, real);
    if (role != RoleProtected) role = link ? RoleLink : !inside ? RoleOutside : RoleCopy;
    bool temporary = role != RoleProtected && IsLinkTemporaryName(path);
    if (!link && inside)
      (role == RoleProtected ? protectedKeepable : temporary ? temporaryKeepable : keepable).push_back(row);
  }
  const std::vector<size_t>& from = !protectedKeepable.empty() ? protectedKeepable
                                    : !keepable.empty()        ? keepable
                                                               : temporaryKeepable;
  size_t kept = from.empty() ? first : Chosen(list, places.Rule(), from, facts, first);
  roles[kept - first] = RoleKept;
  // Deleting or linking an empty file frees nothing, and linking flag files
  // would make a write to one show in all.
  if (list.Size(first) == 0) {
    for (MemberRole& role : roles) role = role == RoleCopy ? RoleEmpty : role;
  }
}
