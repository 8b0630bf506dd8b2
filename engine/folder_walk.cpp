#include "engine/folder_walk.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "engine/candidate_table.h"
#include "engine/file_identity.h"
#include "engine/folder_listing.h"
#include "engine/name_pattern.h"
#include "engine/scan_job.h"
#include "engine/scan_progress.h"
#include "engine/search_threads.h"
#include "engine/skipped_paths.h"
#include "platform/file_links.h"
#include "engine/system_folders.h"
#include "platform/held_files.h"
#include "platform/path_text.h"
#include "platform/kernel_file_systems.h"
#include "platform/bind_mounts.h"
#include "platform/system_folders.h"
#include "platform/exact_paths.h"

PassedOver PassedOverCounts = {};
std::vector<size_t> UnmatchedExclusions;

namespace {

constexpr int32_t MaxFileCount = 0x7FFFFFFF;
constexpr WCHAR Separator = PATH_SEPARATOR[0];

// A folder on the path down from the search folder. Its identity is read only
// once a link below it has to be checked against it, so a tree without links
// costs nothing more.
struct FolderOnPath {
  int PathLength;  // its path is the walk's path up to here
  int NameStart;   // where its own name starts in that path; the search folder's is its whole prefix
  uint32_t Kept;   // its place among the kept folders; NoStoredFolder until one of its files is kept
  bool IdentityRead;
  bool IdentityKnown;
  FoldedFileId Identity;
  bool RootRead;  // whether it is a volume's root, asked once a name asks for it
  bool Root;
  bool IgnoresCase;  // a root whose volume ignores the case of names
};

// The real path of a folder the walk's path passes: the search folder, or
// one entered through a link. A folder below it that no link leads to has
// this path followed by the rest of the walk's path as its own.
struct RealBase {
  int PathLength;  // the walk's path up to the folder
  bool Known;
  std::vector<WCHAR> Real;  // as the system gives it, without a separator at its end
};

// A folder the search was given, as the walk learns of it.
struct SearchFolder {
  bool RealKnown;
  std::vector<WCHAR> Real;  // as RealBase holds it
  bool Done;                // walked as given, or entered by the walk of an earlier one
};

// One search's walk, from the counting pass to the end of the fill.
struct FolderWalk {
  std::basic_string<WCHAR> Path;  // the folder the walk is in: the directory prefix of its pattern
  int Length;                     // of Path
  int SearchLength;               // the search folder's part of Path; below it, the paths patterns see
  const std::vector<std::basic_string<WCHAR>>* Given;  // the search folders, during the count
  std::vector<SearchFolder> SearchFolders;
  size_t Current;  // the one being walked
  // The search folders inside the one being walked, by their real paths,
  // which its own tree may reach; empty for a search of one folder.
  std::vector<size_t> Inside;
  Exclusions Excluding;
  std::vector<uint8_t> PatternsMatched;  // for each of Excluding's patterns, whether it left anything out
  // The search folder's whole path for the patterns of whole paths, when it
  // was given relative to the current folder; else empty.
  std::basic_string<WCHAR> WholeSearch;
  std::vector<FolderOnPath> Ancestors;  // the search folder first, the folder the walk is in last
  // The folders entered through links, and the folders below them: outside
  // the search folders' own trees, where another link may lead again.
  std::set<FoldedFileId> EnteredThroughLinks;
  // The search folder's first; then one for each folder on the path entered
  // through a link.
  std::vector<RealBase> RealBases;
  // The search folders' real paths: read at the start when there are
  // several, else as the first link is met.
  bool SearchRealsRead;
  std::vector<WCHAR> RealHere;  // room to put a real path together
  std::vector<DWORD> KernelVolumes;
  bool SearchVolumeKnown;  // of the search folder being walked, read when one file system is asked for
  DWORD SearchVolume;
  bool MountsRead;  // read the first time they are asked for (MountsOf)
  MountTable Mounts;
  std::vector<uint32_t> Order;  // the entry numbers from the search folder down, for the readers
  bool LackedMemory;            // a block could not be had: not every candidate is kept
  bool HomeTrashRead;           // its identity, read once a folder of its name is met
  bool HomeTrashKnown;
  FoldedFileId HomeTrash;
  PassedOver Counts;
  uint64_t SkipsNoted;  // the order of the next path named as passed over
};
FolderWalk Walk;

bool IsDotEntry(LPCWSTR name) { return lstrcmpW(name, TEXT(".")) == 0 || lstrcmpW(name, TEXT("..")) == 0; }

bool IsCandidate(const ListedEntry& entry) {
  // A device entry (a pipe, socket, device or dangling link) is no file to compare.
  if (entry.Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  if (entry.Size() < ScanOptions.MinimumSize || entry.Size() > ScanOptions.MaximumSize) return false;
  return ScanOptions.IncludeEmptyFiles || entry.Size() != 0;
}

bool IsSubfolder(const ListedEntry& entry, LPCWSTR name) {
  return ScanOptions.IncludeSubfolders && (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsDotEntry(name);
}

bool IsReparsePoint(const ListedEntry& entry) { return (entry.Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Whether the search's patterns leave out the entry name of the folder whose
// path is prefix; also asked by the readers, which only read the patterns.
// The walk itself marks which patterns left something out (matched).
bool IsLeftOut(const FolderWalk& walk, LPCWSTR prefix, int prefixLength, LPCWSTR name, bool folder,
               std::vector<uint8_t>* matched = nullptr) {
  if (walk.Excluding.Empty()) return false;
  PatternEntry entry{prefix, prefixLength, walk.SearchLength, name, folder};
  if (!walk.WholeSearch.empty()) {
    entry.Search = walk.WholeSearch.c_str();
    entry.SearchLength = static_cast<int>(walk.WholeSearch.size());
  }
  return IsExcluded(walk.Excluding, entry, matched);
}

// Paths the front end takes (PathFits): a file's is prefix, separator and
// name; a subfolder's pattern has a separator and "*" more.
bool FileFits(int prefixLength, int nameLength) {
  return PathFits(static_cast<uint64_t>(prefixLength) + 1 + static_cast<uint64_t>(nameLength));
}
bool SubfolderFits(int prefixLength, int nameLength) {
  return FolderPathFits(static_cast<uint64_t>(prefixLength) + 1 + static_cast<uint64_t>(nameLength));
}

// A subfolder that is no reparse point and fits, which the walk enters
// whatever the folders above it, and then its pattern. One that may be a
// trash or system folder the walk reads itself, if it enters it.
bool PlainSubfolderPattern(LPCWSTR prefix, int prefixLength, const FolderListing& listing, uint32_t e,
                           std::basic_string<WCHAR>& pattern) {
  const ListedEntry& entry = listing.Entries[e];
  LPCWSTR name = listing.NameOf(entry);
  if (IsReparsePoint(entry) || !IsSubfolder(entry, name) || !SubfolderFits(prefixLength, lstrlenW(name)) ||
      IsLeftOut(Walk, prefix, prefixLength, name, true) || TrashKindOf(name, entry.Attributes, true) != NotTrash) {
    return false;
  }
  pattern.assign(prefix, static_cast<size_t>(prefixLength));
  if (!EndsInSeparator(prefix, prefixLength)) pattern.push_back(Separator);
  pattern.append(name);
  pattern.append(PATH_SEPARATOR TEXT("*"));
  return true;
}

// What the readers may ask for ahead: the same rule, from the parent's
// pattern, which is its path, a separator and "*", or a root's path and "*".
bool PlainSubfolder(LPCWSTR parentPattern, const FolderListing& listing, uint32_t e,
                    std::basic_string<WCHAR>& pattern) {
  int length = lstrlenW(parentPattern) - 1;
  if (length != Walk.SearchLength) length -= 1;
  return PlainSubfolderPattern(parentPattern, length, listing, e, pattern);
}

// The path grows by a separator and a name as the walk enters a folder and is
// cut back as it leaves; the caller has checked that the name fits.
void Descend(FolderWalk& walk, LPCWSTR name, int nameLength) {
  if (!EndsInSeparator(walk.Path.c_str(), walk.Length)) walk.Path.push_back(Separator);
  walk.Path.append(name, static_cast<size_t>(nameLength));
  walk.Length = static_cast<int>(walk.Path.size());
}

void Ascend(FolderWalk& walk, int length) {
  walk.Length = length;
  walk.Path.resize(static_cast<size_t>(length));
}

bool IdentityOfAncestor(FolderWalk& walk, FolderOnPath& folder) {
  if (!folder.IdentityRead) {
    WCHAR cut = walk.Path[folder.PathLength];
    walk.Path[folder.PathLength] = 0;
    folder.IdentityKnown = ReadFolderIdentity(walk.Path.c_str(), folder.Identity);
    walk.Path[folder.PathLength] = cut;
    folder.IdentityRead = true;
  }
  return folder.IdentityKnown;
}

bool OnKernelFileSystem(const FolderWalk& walk, const FoldedFileId& identity) {
  return std::find(walk.KernelVolumes.begin(), walk.KernelVolumes.end(), identity.Volume) != walk.KernelVolumes.end();
}

// Opened with a separator after its path, so that a root is a folder too:
// "C:" alone names the current folder of that drive.
void ReadSearchRealPath(const std::basic_string<WCHAR>& given, SearchFolder& search) {
  std::basic_string<WCHAR> path = given;
  if (path.empty() || path.back() != Separator) path.push_back(Separator);
  HANDLE folder = OpenToAsk(path.c_str());
  if (folder != INVALID_HANDLE_VALUE) {
    search.RealKnown = ReadRealPath(folder, search.Real);
    CloseHandle(folder);
  }
}

void ReadSearchRealPaths(FolderWalk& walk) {
  for (size_t i = 0; i < walk.SearchFolders.size(); ++i) ReadSearchRealPath((*walk.Given)[i], walk.SearchFolders[i]);
  walk.SearchRealsRead = true;
  if (!walk.RealBases.empty()) {
    RealBase& search = walk.RealBases.front();
    search.Known = walk.SearchFolders[walk.Current].RealKnown;
    search.Real = walk.SearchFolders[walk.Current].Real;
  }
}

// A real path never ends in a separator: below a root given with its own, one goes in.
bool JoinsWithSeparator(const FolderWalk& walk, const RealBase& base) {
  return walk.Length > base.PathLength && EndsInSeparator(walk.Path.c_str(), base.PathLength);
}

// The real path the walk's path names, when no link lies between base and
// it, into walk.RealHere.
const std::vector<WCHAR>& RealPathHere(FolderWalk& walk, const RealBase& base) {
  walk.RealHere.assign(base.Real.begin(), base.Real.end());
  if (JoinsWithSeparator(walk, base)) walk.RealHere.push_back(Separator);
  walk.RealHere.insert(walk.RealHere.end(), walk.Path.begin() + base.PathLength, walk.Path.end());
  return walk.RealHere;
}

// Whether path is folder or lies in it.
bool LiesIn(const std::vector<WCHAR>& path, const std::vector<WCHAR>& folder) {
  return path.size() >= folder.size() && std::equal(folder.begin(), folder.end(), path.begin()) &&
         (path.size() == folder.size() || path[folder.size()] == Separator);
}

// A link that leads into a search folder's own tree, or to a search folder,
// is not followed: the walk lists those files where they lie. A mount point
// is where its real path says it is, and is no such link.
bool LeadsIntoSearchFolder(FolderWalk& walk, const RealBase& target) {
  if (!target.Known) return false;
  if (!walk.SearchRealsRead) ReadSearchRealPaths(walk);
  const RealBase& parent = walk.RealBases.back();
  if (!parent.Known || RealPathHere(walk, parent) == target.Real) return false;
  for (const SearchFolder& search : walk.SearchFolders) {
    if (search.RealKnown && LiesIn(target.Real, search.Real)) return true;
  }
  return false;
}

bool IsSearchFolder(const FolderWalk& walk, const std::vector<WCHAR>& real) {
  for (const SearchFolder& search : walk.SearchFolders) {
    if (search.RealKnown && search.Real == real) return true;
  }
  return false;
}

// Whether the walk of search folder `search` lists the file (or the folder)
// of real path `real` where it lies: below it (right in it without
// subfolders), and under no name the patterns leave out.
bool ListedWhereItLies(const FolderWalk& walk, const SearchFolder& search, const std::vector<WCHAR>& real,
                       bool folder) {
  if (!search.RealKnown || real.size() <= search.Real.size() || !LiesIn(real, search.Real)) return false;
  size_t start = search.Real.size();  // at the separator before the next name
  for (size_t end = start + 1;; ++end) {
    if (end < real.size() && real[end] != Separator) continue;
    bool last = end == real.size();
    if (!last && !ScanOptions.IncludeSubfolders) return false;
    if (!walk.Excluding.Empty()) {
      std::basic_string<WCHAR> name(real.begin() + static_cast<ptrdiff_t>(start) + 1,
                                    real.begin() + static_cast<ptrdiff_t>(end));
      PatternEntry entry{real.data(), static_cast<int>(start), static_cast<int>(search.Real.size()), name.c_str(),
                         !last || folder};
      if (IsExcluded(walk.Excluding, entry)) return false;
    }
    if (last) return true;
    start = end;
  }
}

// Whether the entry name, a link to a file, leads to a file that some
// search folder's walk lists where it lies; decided by the link's real path
// alone, so that even by size alone, where no file is opened, no file is
// listed twice.
bool LeadsToListedFile(FolderWalk& walk, LPCWSTR name) {
  int nameLength = lstrlenW(name);
  if (!FileFits(walk.Length, nameLength)) return false;  // counted as too long where it is kept
  if (!walk.SearchRealsRead) ReadSearchRealPaths(walk);
  int length = walk.Length;
  Descend(walk, name, nameLength);
  bool known = ReadLinkedRealPath(walk.Path.c_str(), walk.RealHere);
  Ascend(walk, length);
  if (!known) return false;
  for (const SearchFolder& search : walk.SearchFolders) {
    if (ListedWhereItLies(walk, search, walk.RealHere, false)) return true;
  }
  return false;
}

// Whether the folder of real path `real` is one the walk lists anyway: a
// search folder, or a folder in one that the walk enters.
bool WalkedWhereItLies(const FolderWalk& walk, const std::vector<WCHAR>& real) {
  for (const SearchFolder& search : walk.SearchFolders) {
    if ((search.RealKnown && search.Real == real) || ListedWhereItLies(walk, search, real, true)) return true;
  }
  return false;
}

// The system's mounts, read the first time they are asked for in a walk.
const MountTable& MountsOf(FolderWalk& walk) {
  if (!walk.MountsRead) {
    ReadMountTable(walk.Mounts);
    walk.MountsRead = true;
  }
  return walk.Mounts;
}

// Whether a mount behind a reparse point shows a folder that the walk lists
// where another mount shows it (a bind mount of a searched folder or of one
// inside it): then it is not entered, as a link into the search is not.
bool ShowsAWalkedFolder(FolderWalk& walk, const std::vector<WCHAR>& real) {
  std::vector<WCHAR> plain;
  return PlainPathOf(MountsOf(walk), real, plain) && plain != real && WalkedWhereItLies(walk, plain);
}

// Whether the folder behind a reparse point, which the path now names, is
// entered; each folder it is not entered for is counted. One whose identity
// cannot be read might be any folder, so it is not entered either. A file
// system can change only at the search folder and at such points, so only
// these need the kernel's check. The real path is read last, only for a
// folder the other rules let in: target gets it, for the folders below.
bool MayEnterThroughLink(FolderWalk& walk, FoldedFileId& identity, RealBase& target) {
  HANDLE folder = OpenToAsk(walk.Path.c_str());
  bool entered = folder != INVALID_HANDLE_VALUE && ReadIdentity(folder, identity);
  for (FolderOnPath& ancestor : walk.Ancestors) {
    if (!entered) break;
    entered = !(IdentityOfAncestor(walk, ancestor) && ancestor.Identity == identity);
  }
  if (entered && walk.EnteredThroughLinks.count(identity) != 0) entered = false;
  bool kernel = entered && OnKernelFileSystem(walk, identity);
  bool otherFileSystem = entered && !kernel && ScanOptions.OneFileSystem &&
                         !(walk.SearchVolumeKnown && identity.Volume == walk.SearchVolume);
  if (entered && !kernel) {
    target.PathLength = walk.Length;
    target.Known = ReadRealPath(folder, target.Real);
    entered = !LeadsIntoSearchFolder(walk, target) && !(target.Known && ShowsAWalkedFolder(walk, target.Real));
  }
  if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
  if (kernel) {
    walk.Counts.KernelFileSystems += 1;
    return false;
  }
  if (otherFileSystem) {
    walk.Counts.OtherFileSystems += 1;
    return false;
  }
  if (!entered) {
    walk.Counts.LinksNotEntered += 1;
    return false;
  }
  walk.EnteredThroughLinks.insert(identity);
  return true;
}

// In a search folder's own tree a subfolder is the folder its path names.
// One that is another search folder is walked once: not here, if that one
// came earlier; here, and not on its own turn, if it comes later.
bool MayEnterInOwnTree(FolderWalk& walk) {
  const RealBase& search = walk.RealBases.front();
  size_t length = search.Real.size() + static_cast<size_t>(walk.Length - search.PathLength) +
                  (JoinsWithSeparator(walk, search) ? 1 : 0);
  bool built = false;
  for (size_t other : walk.Inside) {
    SearchFolder& folder = walk.SearchFolders[other];
    if (folder.Real.size() != length) continue;
    if (!built) RealPathHere(walk, search);
    built = true;
    if (folder.Real != walk.RealHere) continue;
    if (other < walk.Current) return false;  // the earliest comes first in Inside
    folder.Done = true;
  }
  return true;
}

// A subfolder that is no reparse point is entered, unless it lies below a
// folder entered through a link: out there another link may have led to it
// already, or lead to it later, so its identity is read and kept as a
// link's is. A link that led above a search folder reaches it plainly, and
// it is not walked twice. A tree without links reads no identity.
bool MayEnterPlain(FolderWalk& walk, FolderOnPath& here) {
  if (walk.RealBases.size() == 1) return walk.Inside.empty() || MayEnterInOwnTree(walk);
  const RealBase& base = walk.RealBases.back();
  bool entered = !(base.Known && IsSearchFolder(walk, RealPathHere(walk, base)));
  if (entered) {
    here.IdentityRead = true;
    here.IdentityKnown = ReadFolderIdentity(walk.Path.c_str(), here.Identity);
    // One whose identity cannot be read is entered as any plain folder is:
    // its listing tells whether it can be read.
    entered = !here.IdentityKnown || walk.EnteredThroughLinks.insert(here.Identity).second;
  }
  if (!entered) walk.Counts.LinksNotEntered += 1;
  return entered;
}

// The folder's place among the stored folders, added now with those above it if
// it has none yet.
uint32_t AddFolder(FolderWalk& walk, size_t level) {
  if (walk.Ancestors[level].Kept == NoStoredFolder) {
    uint32_t parent = level == 0 ? NoStoredFolder : AddFolder(walk, level - 1);
    const FolderOnPath& folder = walk.Ancestors[level];
    walk.Ancestors[level].Kept =
        AddCandidateFolder(parent, walk.Path.c_str() + folder.NameStart, folder.PathLength - folder.NameStart);
  }
  return walk.Ancestors[level].Kept;
}

void AddCandidate(FolderWalk& walk, const ListedEntry& entry, LPCWSTR name) {
  int nameLength = lstrlenW(name);
  if (!FileFits(walk.Length, nameLength)) {
    walk.Counts.TooLong += 1;
    return;
  }
  if (FileCount >= MaxFileCount) return;
  uint32_t folder = AddFolder(walk, walk.Ancestors.size() - 1);
  if (!AddCandidateFile(entry.Size(), folder, name, nameLength)) {
    walk.LackedMemory = true;
    return;
  }
  FileCount += 1;
  ScanProgress.FilesCounted.store(static_cast<uint64_t>(FileCount), std::memory_order_relaxed);
}

// Whether the subfolder met is a recycle bin, trash or system folder, which
// the walk passes over: by its name, then by where it lies.
bool IsTrashOrSystemFolder(FolderWalk& walk, const ListedEntry& entry, LPCWSTR name) {
  TrashKind kind = TrashKindOf(name, entry.Attributes, true);
  if (kind == TrashAtVolumeRoot) {
    FolderOnPath& here = walk.Ancestors.back();
    if (!here.RootRead) {
      here.Root = FolderIsVolumeRoot(walk.Path.c_str()) != FALSE;
      // Whether its names ignore case, asked of a root alone.
      here.IgnoresCase = here.Root && VolumeIgnoresCase(walk.Path.c_str()) != FALSE;
      here.RootRead = true;
    }
    return here.Root && (here.IgnoresCase || TrashKindOf(name, entry.Attributes, false) == TrashAtVolumeRoot);
  }
  if (kind != TrashOfHome) return false;
  if (!walk.HomeTrashRead) {
    WCHAR trash[MAX_PATH];
    walk.HomeTrashKnown = HomeTrashPath(trash) > 0 && ReadFolderIdentity(trash, walk.HomeTrash);
    walk.HomeTrashRead = true;
  }
  int nameLength = lstrlenW(name);
  if (!walk.HomeTrashKnown || !SubfolderFits(walk.Length, nameLength)) return false;
  int length = walk.Length;
  Descend(walk, name, nameLength);
  FoldedFileId identity{};
  bool same = ReadFolderIdentity(walk.Path.c_str(), identity) && identity == walk.HomeTrash;
  Ascend(walk, length);
  return same;
}

// A link to a file outside the searched folders, added with its file's size,
// never with its own (0 on Windows); one whose file cannot be opened, such
// as an app's alias, is a file that could not be read.
void AddLinkedFile(FolderWalk& walk, const ListedEntry& entry, LPCWSTR name) {
  int nameLength = lstrlenW(name);
  if (!FileFits(walk.Length, nameLength)) {
    walk.Counts.TooLong += 1;
    return;
  }
  int length = walk.Length;
  Descend(walk, name, nameLength);
  uint64_t size = 0;
  bool known = ReadLinkedFileSize(walk.Path.c_str(), size);
  if (!known) {
    NoteSkippedPath(walk.Path.c_str(), SkippedFile, GetLastError(), LastSystemError(), walk.SkipsNoted++);
    walk.Counts.UnreadableFiles += 1;
  }
  Ascend(walk, length);
  if (!known) return;
  ListedEntry linked = entry;
  linked.SizeHigh = static_cast<DWORD>(size >> 32);
  linked.SizeLow = static_cast<DWORD>(size);
  if (IsCandidate(linked)) AddCandidate(walk, linked, name);
}

// A subfolder that is no reparse point, and its listing read ahead.
struct Subfolder {
  uint32_t Entry;
  AheadListing* Ahead;
};

// The plain subfolders of a listing whose listings are read ahead, in listing
// order: asked for by a reader already, or now. The others the walk reads
// itself as it meets them, so a folder of many subfolders holds only these.
void FindPlainSubfolders(FolderWalk& walk, const FolderListing& listing, AheadListing* ahead,
                         std::vector<Subfolder>& subfolders) {
  std::basic_string<WCHAR> pattern;
  walk.Order.push_back(0);
  for (uint32_t e = 0; e < listing.Entries.size(); ++e) {
    if (!PlainSubfolderPattern(walk.Path.c_str(), walk.Length, listing, e, pattern)) continue;
    Subfolder subfolder{e, ahead != nullptr ? SubfolderAhead(ahead, e) : nullptr};
    if (subfolder.Ahead == nullptr) {
      walk.Order.back() = e;
      subfolder.Ahead = ListAhead(pattern.c_str(), walk.Order);
    }
    if (subfolder.Ahead != nullptr) subfolders.push_back(subfolder);
  }
  walk.Order.pop_back();
}

void WalkHere(FolderWalk& walk, AheadListing* ahead);

// Whether the folder the path names was entered already on this walk: one
// on the path down to it, or one entered through a link or a mount.
bool EnteredBefore(FolderWalk& walk, const FoldedFileId& identity) {
  for (FolderOnPath& ancestor : walk.Ancestors) {
    if (IdentityOfAncestor(walk, ancestor) && ancestor.Identity == identity) return true;
  }
  return walk.EnteredThroughLinks.count(identity) != 0;
}

// A mount not entered because it shows a folder the walk lists anyway (a
// bind mount of the tree, or of a folder in it, over one of its folders)
// covers the folder it is mounted on, which no path below the mount point
// reaches. Where the mount shows a folder that holds its own point, the
// covered folder lies within the mount as it lay in the tree (under T/a/b,
// a bind of T, T/a/b/a/b), as other duplicate finders reach it: walked
// there, the mount's other folders not. Else, or where that place shows a
// folder walked already (a recursive bind), it is counted as hidden.
void WalkHiddenUnderMount(FolderWalk& walk, FolderOnPath& point, uint32_t e) {
  HANDLE folder = OpenToAsk(walk.Path.c_str());
  std::vector<WCHAR> real, shown;
  bool known = folder != INVALID_HANDLE_VALUE && ReadRealPath(folder, real);
  if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
  // Only where another mount shows the folder this one shows (the plain
  // path), and the point lies in it, is the covered folder within reach.
  known = known && PlainPathOf(MountsOf(walk), real, shown) && shown != real;
  if (!known) return;  // no mount over a folder of a walked tree
  if (real.size() <= shown.size() || !LiesIn(real, shown)) {
    walk.Counts.HiddenUnderMounts += 1;
    return;
  }
  const int length = walk.Length;
  walk.Ancestors.push_back(point);
  walk.Order.push_back(e);
  size_t levels = 0;
  for (size_t start = shown.size() + 1; start < real.size();) {
    size_t end = start;
    while (end < real.size() && real[end] != Separator) ++end;
    Descend(walk, real.data() + start, static_cast<int>(end - start));
    walk.Ancestors.push_back({walk.Length,
                              walk.Length - static_cast<int>(end - start),
                              NoStoredFolder,
                              false,
                              false,
                              {},
                              false,
                              false,
                              false});
    walk.Order.push_back(0);
    levels += 1;
    start = end + 1;
  }
  const FolderOnPath covered = walk.Ancestors.back();
  FoldedFileId identity{};
  bool reached = ReadFolderIdentity(walk.Path.c_str(), identity);
  // The covered folder itself is not among those above it.
  walk.Ancestors.pop_back();
  reached = reached && !EnteredBefore(walk, identity);
  walk.Ancestors.push_back(covered);
  if (reached) {
    walk.Ancestors.back().IdentityRead = walk.Ancestors.back().IdentityKnown = true;
    walk.Ancestors.back().Identity = identity;
    walk.EnteredThroughLinks.insert(identity);
    RealBase base{walk.Length, false, {}};
    HANDLE opened = OpenToAsk(walk.Path.c_str());
    if (opened != INVALID_HANDLE_VALUE) {
      base.Known = ReadRealPath(opened, base.Real);
      CloseHandle(opened);
    }
    walk.RealBases.push_back(std::move(base));
    WalkHere(walk, nullptr);
    walk.RealBases.pop_back();
  } else {
    walk.Counts.HiddenUnderMounts += 1;
  }
  for (size_t level = 0; level <= levels; ++level) {
    walk.Ancestors.pop_back();
    walk.Order.pop_back();
  }
  Ascend(walk, length);
}

// Enters a subfolder met at entry e, when the rules let it; its listing is
// the one read ahead, if any, and is let go when it is not entered.
void WalkSubfolder(FolderWalk& walk, const ListedEntry& entry, LPCWSTR name, uint32_t e, AheadListing* ahead) {
  int nameLength = lstrlenW(name);
  if (!SubfolderFits(walk.Length, nameLength)) {
    walk.Counts.TooLong += 1;  // never one read ahead: those fit
    return;
  }
  int length = walk.Length;
  Descend(walk, name, nameLength);
  FolderOnPath here{walk.Length, walk.Length - nameLength, NoStoredFolder, false, false, {}, false, false, false};
  bool throughLink = IsReparsePoint(entry);
  bool entered;
  bool folderLink = throughLink && IsFolderLinkEntry(entry.Attributes, entry.ReparseTag);
  if (folderLink && ScanOptions.NoLinks) {
    walk.Counts.LinksNotEntered += 1;
    entered = false;
  } else if (folderLink && !ScanOptions.FollowFolderLinks) {
    walk.Counts.LinksNotFollowed += 1;
    entered = false;
  } else if (throughLink) {
    RealBase target{};
    entered = MayEnterThroughLink(walk, here.Identity, target);
    here.IdentityRead = true;
    here.IdentityKnown = entered;
    if (entered) walk.RealBases.push_back(std::move(target));
  } else {
    entered = MayEnterPlain(walk, here);
  }
  if (entered) {
    walk.Ancestors.push_back(here);
    walk.Order.push_back(e);
    WalkHere(walk, ahead);
    walk.Order.pop_back();
    walk.Ancestors.pop_back();
    if (throughLink) walk.RealBases.pop_back();
  } else {
    if (ahead != nullptr) DropListing(ahead);
    if (throughLink && !folderLink && entry.ReparseTag == MountPointTag) WalkHiddenUnderMount(walk, here, e);
  }
  Ascend(walk, length);
}

// The entries of the folder the walk is in, in listing order; each subfolder
// is walked where it is met, while the listings of the ones after it are read
// ahead on other threads.
void WalkListing(FolderWalk& walk, const FolderListing& listing, AheadListing* ahead) {
  std::vector<Subfolder> subfolders;
  FindPlainSubfolders(walk, listing, ahead, subfolders);
  size_t next = 0;  // the next subfolder read ahead
  for (uint32_t e = 0; e < listing.Entries.size(); ++e) {
    const ListedEntry& entry = listing.Entries[e];
    LPCWSTR name = listing.NameOf(entry);
    bool fileLink = IsFileLinkEntry(entry.Attributes, entry.ReparseTag);
    if (fileLink || IsCandidate(entry)) {
      if (IsLeftOut(walk, walk.Path.c_str(), walk.Length, name, false, &walk.PatternsMatched)) {
        walk.Counts.Excluded += 1;
      } else if (ScanOptions.Precision != PrecisionSizeOnly && IsStoredOnlineOnly(entry.Attributes)) {
        walk.Counts.OnlineOnly += 1;  // only a search by size alone opens no file
      } else if (fileLink && (ScanOptions.NoLinks || LeadsToListedFile(walk, name))) {
        walk.Counts.FileLinks += 1;
      } else if (fileLink) {
        AddLinkedFile(walk, entry, name);
      } else {
        AddCandidate(walk, entry, name);
      }
    } else if (IsSubfolder(entry, name) &&
               IsLeftOut(walk, walk.Path.c_str(), walk.Length, name, true, &walk.PatternsMatched)) {
      walk.Counts.Excluded += 1;  // never read ahead: the readers leave it out too
    } else if (IsSubfolder(entry, name) && IsTrashOrSystemFolder(walk, entry, name)) {
      walk.Counts.TrashAndSystem += 1;  // nor these
    } else if (IsSubfolder(entry, name)) {
      AheadListing* subfolderAhead = nullptr;
      if (next < subfolders.size() && subfolders[next].Entry == e) {
        subfolderAhead = std::exchange(subfolders[next++].Ahead, nullptr);
      }
      WalkSubfolder(walk, entry, name, e, subfolderAhead);
    }
    if (AbortRequested() || walk.LackedMemory) break;
  }
  // After an abort, the listings asked for and not yet walked.
  for (Subfolder& subfolder : subfolders) {
    if (subfolder.Ahead != nullptr) DropListing(subfolder.Ahead);
  }
}

void WalkListingIfRead(FolderWalk& walk, const FolderListing& listing, AheadListing* ahead) {
  if (listing.Opened) {
    WalkListing(walk, listing, ahead);
  } else if (!AbortRequested()) {
    walk.Counts.UnreadableFolders += 1;
    NoteSkippedPath(walk.Path.c_str(), SkippedFolder, listing.Error, listing.SystemError, walk.SkipsNoted++);
  }
}

// The folder the path names: its listing taken from a reader, or read now.
void WalkHere(FolderWalk& walk, AheadListing* ahead) {
  if (ahead != nullptr) {
    WalkListingIfRead(walk, TakeListing(ahead), ahead);
    DropListing(ahead);
    return;
  }
  FolderListing listing;
  int length = walk.Length;
  walk.Path.append(EndsInSeparator(walk.Path.c_str(), length) ? TEXT("*") : PATH_SEPARATOR TEXT("*"));
  ReadFolderListing(walk.Path.c_str(), listing);
  Ascend(walk, length);
  WalkListingIfRead(walk, listing, nullptr);
}

void Reset(FolderWalk& walk) {
  walk.Length = 0;
  walk.Path.clear();
  walk.SearchLength = 0;
  walk.Given = nullptr;
  walk.SearchFolders.clear();
  walk.Current = 0;
  walk.Inside.clear();
  walk.Excluding = {};
  walk.PatternsMatched.clear();
  walk.WholeSearch.clear();
  walk.Ancestors.clear();
  walk.EnteredThroughLinks.clear();
  walk.RealBases.clear();
  walk.SearchRealsRead = false;
  walk.RealHere = {};
  walk.MountsRead = false;
  walk.Mounts = {};
  walk.Order.clear();
  walk.LackedMemory = false;
  walk.HomeTrashRead = false;
  walk.HomeTrashKnown = false;
  walk.Counts = {};
  walk.SkipsNoted = 0;
}

// The search folders, by their real paths, that lie inside the one to walk
// now, and those that are the same folder: these are done with it.
void FindSearchFoldersInside(FolderWalk& walk) {
  walk.Inside.clear();
  const SearchFolder& current = walk.SearchFolders[walk.Current];
  if (!current.RealKnown) return;
  for (size_t other = 0; other < walk.SearchFolders.size(); ++other) {
    SearchFolder& folder = walk.SearchFolders[other];
    if (other == walk.Current || !folder.RealKnown || !LiesIn(folder.Real, current.Real)) continue;
    if (folder.Real.size() == current.Real.size()) {
      folder.Done = true;
    } else {
      walk.Inside.push_back(other);
    }
  }
}

// Search folders that are one folder through bind mounts: one that another
// mount shows where another search folder's walk lists it, or where an earlier
// search folder shows it too, is that folder given twice.
void FindSearchFoldersGivenTwice(FolderWalk& walk) {
  std::vector<std::vector<WCHAR>> plains(walk.SearchFolders.size());
  for (size_t i = 0; i < walk.SearchFolders.size(); ++i) {
    SearchFolder& search = walk.SearchFolders[i];
    if (!search.RealKnown) continue;
    std::vector<WCHAR>& plain = plains[i];
    if (!PlainPathOf(MountsOf(walk), search.Real, plain) || plain == search.Real) plain = search.Real;
    for (size_t j = 0; j < walk.SearchFolders.size() && !search.Done; ++j) {
      const SearchFolder& other = walk.SearchFolders[j];
      if (j == i || other.Done || !other.RealKnown) continue;
      bool viewOfOther = plain != search.Real && (plain == other.Real || ListedWhereItLies(walk, other, plain, true));
      search.Done = viewOfOther || (j < i && plains[j] == plain && plain != search.Real);
    }
  }
}

// A search folder given relative to the current folder, as a whole path for
// the patterns that name whole paths: the current folder's, then the given
// names, "." dropped and ".." taking the last name off. Empty when no
// pattern needs it or the folder is given whole.
std::basic_string<WCHAR> WholePathOf(const Exclusions& exclusions, const std::basic_string<WCHAR>& given) {
  bool needed = false;
  for (const ExclusionPattern& pattern : exclusions.Patterns) needed = needed || pattern.Kind == PatternWhole;
  bool whole = !given.empty() && (given[0] == Separator || given[0] == '/' || (given.size() > 1 && given[1] == ':'));
  // Of any length: asked for the room it needs first.
  DWORD room = needed && !whole ? GetCurrentDirectoryW(0, nullptr) : 0;
  std::basic_string<WCHAR> path(room, 0);
  DWORD length = room != 0 ? GetCurrentDirectoryW(room, path.data()) : 0;
  if (length == 0 || length >= room) return {};
  path.resize(length);
  for (size_t start = 0; start <= given.size();) {
    size_t end = start;
    while (end < given.size() && given[end] != Separator && given[end] != '/') ++end;
    std::basic_string<WCHAR> name = given.substr(start, end - start);
    if (name == TEXT("..")) {
      size_t cut = path.find_last_of(Separator);
      if (cut != std::basic_string<WCHAR>::npos) path.resize(cut == 0 ? 1 : cut);
    } else if (!name.empty() && name != TEXT(".")) {
      if (path.empty() || path.back() != Separator) path += Separator;
      path += name;
    }
    start = end + 1;
  }
  return path;
}

// Walks search folder `index` as given, unless the walk of an earlier one has.
void WalkSearchFolder(FolderWalk& walk, size_t index) {
  if (walk.SearchFolders[index].Done) return;
  walk.SearchFolders[index].Done = true;
  const std::basic_string<WCHAR>& given = (*walk.Given)[index];
  walk.Current = index;
  walk.Length = static_cast<int>(given.size());
  walk.SearchLength = walk.Length;
  walk.Path = given;
  walk.WholeSearch = WholePathOf(walk.Excluding, given);
  FindSearchFoldersInside(walk);
  FolderOnPath top{walk.Length, 0, NoStoredFolder, false, false, {}, false, false, false};
  if (!walk.KernelVolumes.empty() || ScanOptions.OneFileSystem) {
    top.IdentityRead = true;
    top.IdentityKnown = ReadFolderIdentity(walk.Path.c_str(), top.Identity);
  }
  walk.SearchVolumeKnown = top.IdentityKnown;
  walk.SearchVolume = top.IdentityKnown ? top.Identity.Volume : 0;
  if (top.IdentityKnown && OnKernelFileSystem(walk, top.Identity)) {
    walk.Counts.KernelFileSystems += 1;
    return;
  }
  const SearchFolder& search = walk.SearchFolders[index];
  walk.Ancestors.push_back(top);
  walk.RealBases.push_back({walk.Length, search.RealKnown, search.Real});
  StartListingAhead(SearchThreads, PlainSubfolder);
  WalkHere(walk, nullptr);
  StopListingAhead();
  walk.RealBases.clear();
  walk.Ancestors.clear();
}

}  // namespace

bool WalkForCandidates(const std::vector<std::basic_string<WCHAR>>& folders) {
  FolderWalk& walk = Walk;
  Reset(walk);
  ClearSkippedPaths();
  ReleaseAddedCandidates();
  ReadKernelFileSystemVolumes(walk.KernelVolumes);
  PrepareExclusions(ScanScope.Exclusions, walk.Excluding);
  walk.PatternsMatched.assign(walk.Excluding.Patterns.size(), 0);
  UseSearchFolders(folders);
  walk.Given = &folders;
  walk.SearchFolders.assign(folders.size(), SearchFolder{false, {}, false});
  // Which of several are one folder, or lie in another, only their real paths tell.
  if (folders.size() > 1) ReadSearchRealPaths(walk);
  if (folders.size() > 1) FindSearchFoldersGivenTwice(walk);
  for (size_t i = 0; i < folders.size() && !AbortRequested() && !walk.LackedMemory; ++i) {
    // Longer ones are refused before a search starts.
    if (FolderPathFits(folders[i].size())) WalkSearchFolder(walk, i);
  }
  walk.Given = nullptr;
  TrimStoredFolders();
  PassedOverCounts.UnreadableFolders = walk.Counts.UnreadableFolders;
  PassedOverCounts.TooLong = walk.Counts.TooLong;
  PassedOverCounts.LinksNotEntered = walk.Counts.LinksNotEntered;
  PassedOverCounts.FileLinks = walk.Counts.FileLinks;
  PassedOverCounts.OtherFileSystems = walk.Counts.OtherFileSystems;
  PassedOverCounts.LinksNotFollowed = walk.Counts.LinksNotFollowed;
  PassedOverCounts.HiddenUnderMounts = walk.Counts.HiddenUnderMounts;
  PassedOverCounts.KernelFileSystems = walk.Counts.KernelFileSystems;
  PassedOverCounts.Excluded = walk.Counts.Excluded;
  PassedOverCounts.OnlineOnly = walk.Counts.OnlineOnly;
  PassedOverCounts.TrashAndSystem = walk.Counts.TrashAndSystem;
  PassedOverCounts.UnreadableFiles = walk.Counts.UnreadableFiles;  // the comparison adds its own
  UnmatchedExclusions.clear();
  for (size_t i = 0, p = 0; i < ScanScope.Exclusions.size(); ++i) {
    if (ScanScope.Exclusions[i].empty()) continue;  // PrepareExclusions left it out
    if (walk.PatternsMatched[p++] == 0) UnmatchedExclusions.push_back(i);
  }
  bool kept = !walk.LackedMemory;
  Reset(walk);
  return kept;
}
