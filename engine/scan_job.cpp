// A search runs in stages on its worker thread: count the candidates, collect
// them into a table of exactly that size, sort it by size, group equal sizes
// (by size alone, or by sampled content), then copy the grouped records into
// the ResultTable and order those rows by group. A front end that asks for it
// is handed every grouped record before the table is released.

#include "engine/scan_job.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/content_compare.h"
#include "engine/file_identity.h"
#include "engine/folder_listing.h"
#include "engine/scan_progress.h"
#include "engine/search_threads.h"
#include "engine/stable_sort.h"

FileRecord* FileTable = nullptr;
int32_t FileCount = 0;
int32_t StoredCount = 0;
uint32_t GroupedCount = 0;

namespace {

GroupedRecordConsumer Consumer = nullptr;
void* ConsumerContext = nullptr;

constexpr int32_t MaxFileCount = 0x7FFFFFFF;

bool IsDotEntry(LPCWSTR name) { return lstrcmpW(name, TEXT(".")) == 0 || lstrcmpW(name, TEXT("..")) == 0; }

void CountCandidate(LPCWSTR, const ListedEntry&, LPCWSTR) {
  if (FileCount < MaxFileCount) FileCount += 1;
  ScanProgress.FilesCounted.store(static_cast<uint64_t>(FileCount), std::memory_order_relaxed);
}

void StoreCandidate(LPCWSTR prefix, const ListedEntry& entry, LPCWSTR name) {
  if (StoredCount >= FileCount) return;  // appeared after the count: no room
  FileRecord& record = FileTable[StoredCount];
  wsprintfW(record.Path, TEXT("%s") PATH_SEPARATOR TEXT("%s"), prefix, name);
  record.Size = entry.Size();
  StoredCount += 1;
  ScanProgress.FilesCollected.store(static_cast<uint64_t>(StoredCount), std::memory_order_relaxed);
}

typedef void (*CandidateVisitor)(LPCWSTR prefix, const ListedEntry& entry, LPCWSTR name);

// A folder on the path down from the search folder. Its identity is read only
// once a link, junction or mount point below it has to be checked against it,
// so a tree without any costs nothing.
struct FolderOnPath {
  const FolderOnPath* Parent;
  LPCWSTR Path;
  mutable bool IdentityRead;
  mutable bool IdentityKnown;
  mutable FileIdentity Identity;

  bool IsFolder(const FileIdentity& other) const {
    if (!IdentityRead) {
      IdentityKnown = ReadFolderIdentity(Path, Identity);
      IdentityRead = true;
    }
    return IdentityKnown && Identity == other;
  }
};

// A subfolder the walk enters, with its listing if one is read ahead.
struct Subfolder {
  uint32_t Entry;
  WCHAR Pattern[MAX_PATH];
  bool IdentityKnown;
  FileIdentity Identity;
  AheadListing* Ahead;
};

// Only a folder reached through a reparse point can be one already on the
// path; such a folder is entered only when it is provably none of them, so a
// loop is never walked.
bool MayEnter(const ListedEntry& entry, const FolderOnPath& parent, Subfolder& subfolder) {
  subfolder.IdentityKnown = false;
  if (!(entry.Attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  int length = lstrlenW(subfolder.Pattern) - 2;
  WCHAR path[MAX_PATH];
  lstrcpynW(path, subfolder.Pattern, length + 1);
  subfolder.IdentityKnown = ReadFolderIdentity(path, subfolder.Identity);
  if (!subfolder.IdentityKnown) return false;
  for (const FolderOnPath* folder = &parent; folder != nullptr; folder = folder->Parent) {
    if (folder->IsFolder(subfolder.Identity)) return false;
  }
  return true;
}

bool IsCandidate(const ListedEntry& entry) {
  // A device entry (a pipe, socket, device or dangling link) is no file to compare.
  if (entry.Attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  if (entry.Size() < ScanOptions.MinimumSize) return false;
  return ScanOptions.IncludeEmptyFiles || entry.Size() != 0;
}

// A listing's entry that is a subfolder to walk, and then its pattern.
bool SubfolderPattern(LPCWSTR prefix, const FolderListing& listing, uint32_t e, WCHAR* pattern) {
  const ListedEntry& entry = listing.Entries[e];
  LPCWSTR name = listing.NameOf(entry);
  if (!ScanOptions.IncludeSubfolders || !(entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) || IsDotEntry(name))
    return false;
  // A subfolder whose pattern would not fit is not entered.
  if (lstrlenW(prefix) + 1 + lstrlenW(name) + 2 >= MAX_PATH) return false;
  wsprintfW(pattern, TEXT("%s") PATH_SEPARATOR TEXT("%s") PATH_SEPARATOR TEXT("*"), prefix, name);
  return true;
}

// What the readers may ask for ahead: a subfolder that is no reparse point,
// which the walk enters whatever the folders above it.
bool PlainSubfolder(LPCWSTR parentPattern, const FolderListing& listing, uint32_t e, WCHAR* pattern) {
  if (listing.Entries[e].Attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  WCHAR prefix[MAX_PATH];
  lstrcpynW(prefix, parentPattern, lstrlenW(parentPattern) - 2 + 1);
  return SubfolderPattern(prefix, listing, e, pattern);
}

// The subfolders of a listing that the walk will enter, in listing order,
// each with its listing read ahead where it can be: asked for by a reader
// already, or now.
void FindSubfolders(const FolderListing& listing, AheadListing* ahead, LPCWSTR prefix, const FolderOnPath& here,
                    const std::vector<uint32_t>& order, std::vector<Subfolder>& subfolders) {
  std::vector<uint32_t> subfolderOrder = order;
  subfolderOrder.push_back(0);
  for (uint32_t e = 0; e < listing.Entries.size(); ++e) {
    Subfolder subfolder;
    subfolder.Entry = e;
    if (!SubfolderPattern(prefix, listing, e, subfolder.Pattern)) continue;
    subfolder.Ahead = ahead != nullptr ? SubfolderAhead(ahead, e) : nullptr;
    if (subfolder.Ahead != nullptr) {
      subfolder.IdentityKnown = false;  // a plain folder
    } else {
      if (!MayEnter(listing.Entries[e], here, subfolder)) continue;
      subfolderOrder.back() = e;
      subfolder.Ahead = ListAhead(subfolder.Pattern, subfolderOrder);
    }
    subfolders.push_back(subfolder);
  }
}

void WalkFolder(LPCWSTR pattern, CandidateVisitor visit, const FolderOnPath* parent, bool known,
                const FileIdentity& identity, AheadListing* ahead, std::vector<uint32_t>& order);

// Both walks: depth first, in the order the file system returns the entries.
// The listings of the subfolders are read ahead while this folder's entries
// are visited; the order of the visits is that of a walk of one folder at a time.
// order: the entry numbers that lead from the search folder to this one.
void WalkListing(const FolderListing& listing, AheadListing* ahead, LPCWSTR pattern, CandidateVisitor visit,
                 const FolderOnPath* parent, bool known, const FileIdentity& identity, std::vector<uint32_t>& order) {
  WCHAR prefix[MAX_PATH];
  int prefixLength = lstrlenW(pattern) - 2;
  lstrcpynW(prefix, pattern, prefixLength + 1);
  const FolderOnPath here{parent, prefix, known, known, identity};
  std::vector<Subfolder> subfolders;
  FindSubfolders(listing, ahead, prefix, here, order, subfolders);

  size_t next = 0;  // the next subfolder to enter
  for (uint32_t e = 0; e < listing.Entries.size(); ++e) {
    const ListedEntry& entry = listing.Entries[e];
    if (IsCandidate(entry)) {
      LPCWSTR name = listing.NameOf(entry);
      int nameLength = lstrlenW(name);
      // A path that would not fit a record is passed over by both walks alike.
      if (prefixLength + 1 + nameLength < MAX_PATH) visit(prefix, entry, name);
    } else if (next < subfolders.size() && subfolders[next].Entry == e) {
      Subfolder& subfolder = subfolders[next++];
      order.push_back(e);
      WalkFolder(subfolder.Pattern, visit, &here, subfolder.IdentityKnown, subfolder.Identity, subfolder.Ahead, order);
      order.pop_back();
      subfolder.Ahead = nullptr;
    }
    if (AbortRequested()) break;
  }
  // After an abort, the listings asked for and not yet walked.
  for (Subfolder& subfolder : subfolders) {
    if (subfolder.Ahead != nullptr) DropListing(subfolder.Ahead);
  }
}

void WalkFolder(LPCWSTR pattern, CandidateVisitor visit, const FolderOnPath* parent, bool known,
                const FileIdentity& identity, AheadListing* ahead, std::vector<uint32_t>& order) {
  if (ahead != nullptr) {
    const FolderListing& listing = TakeListing(ahead);
    if (listing.Opened) WalkListing(listing, ahead, pattern, visit, parent, known, identity, order);
    DropListing(ahead);
    return;
  }
  FolderListing listing;
  ReadFolderListing(pattern, listing);
  if (listing.Opened) WalkListing(listing, nullptr, pattern, visit, parent, known, identity, order);
}

void Walk(LPCWSTR pattern, CandidateVisitor visit) {
  StartListingAhead(SearchThreads, PlainSubfolder);
  std::vector<uint32_t> order;
  WalkFolder(pattern, visit, nullptr, false, {}, nullptr, order);
  StopListingAhead();
}

// The grouped records, in size order, into the rows; past the last row the
// rest are only counted.
uint32_t CollectGroupedRows() {
  uint32_t rows = 0;
  GroupedCount = 0;
  for (int32_t i = 0; i < StoredCount; ++i) {
    if (FileTable[i].Group == 0) continue;
    if (rows < ResultCapacity) ResultTable[rows++] = FileTable[i];
    GroupedCount += 1;
  }
  return rows;
}

// The size sort and the hand-over order small keys instead of whole records:
// the same merge sort, the same stable order, a thirtieth of the bytes copied.
struct SortKey {
  uint64_t Value;  // a size, or a group id
  uint32_t Index;  // where the record stands in the table
  uint32_t Unused;
};

int32_t CompareSortKeys(const void* a, const void* b) {
  uint64_t x = static_cast<const SortKey*>(a)->Value;
  uint64_t y = static_cast<const SortKey*>(b)->Value;
  return (x > y) - (x < y);
}

SortKey* AllocateKeys(uint32_t n) {
  return static_cast<SortKey*>(
      VirtualAlloc(nullptr, static_cast<SIZE_T>(n) * sizeof(SortKey) + 1, MEM_COMMIT, PAGE_READWRITE));
}

// False, the keys left as they were, without room for the sort's spare key.
bool SortKeys(SortKey* keys, uint32_t n) {
  void* scratch = HeapAlloc(GetProcessHeap(), 0, sizeof(SortKey));
  if (scratch == nullptr) return false;
  SortState = {sizeof(SortKey), CompareSortKeys, scratch};
  StableSortCore(keys, n);
  SortState.Scratch = nullptr;
  HeapFree(GetProcessHeap(), 0, scratch);
  return true;
}

// Puts record keys[p].Index at place p, cycle by cycle, with one spare record.
void ApplyOrder(FileRecord* table, SortKey* keys, uint32_t n) {
  FileRecord spare;
  for (uint32_t start = 0; start < n; ++start) {
    if (keys[start].Index == start) continue;
    spare = table[start];
    uint32_t hole = start;
    for (;;) {
      uint32_t from = keys[hole].Index;
      keys[hole].Index = hole;  // placed
      if (from == start) {
        table[hole] = spare;
        break;
      }
      table[hole] = table[from];
      hole = from;
    }
  }
}

// The records then move once each into their places. False when not even the
// sort's one spare record could be had: the table is not in size order.
bool SortFileTableBySize() {
  uint32_t n = static_cast<uint32_t>(StoredCount);
  SortKey* keys = AllocateKeys(n);
  if (keys != nullptr) {
    for (uint32_t i = 0; i < n; ++i) keys[i] = {FileTable[i].Size, i, 0};
    bool sorted = SortKeys(keys, n);
    if (sorted) ApplyOrder(FileTable, keys, n);
    VirtualFree(keys, 0, MEM_RELEASE);
    if (sorted) return true;
  }
  // Without room for the keys the records are sorted where they stand.
  return StableSort(FileTable, n, CompareBySize) != 0;
}

// The grouped records in group order, as the rows are sorted; the records stay
// where they stand unless there is no room for the keys. False, with nothing
// handed over, when they cannot be put in that order.
bool HandOverGroupedRecords() {
  if (Consumer == nullptr || GroupedCount == 0) return true;
  SortKey* keys = AllocateKeys(GroupedCount);
  if (keys != nullptr) {
    uint32_t n = 0;
    for (int32_t i = 0; i < StoredCount; ++i) {
      if (FileTable[i].Group != 0) keys[n++] = {FileTable[i].Group, static_cast<uint32_t>(i), 0};
    }
    bool sorted = SortKeys(keys, n);
    for (uint32_t k = 0; sorted && k < n && !AbortRequested(); ++k) Consumer(FileTable[keys[k].Index], ConsumerContext);
    VirtualFree(keys, 0, MEM_RELEASE);
    if (sorted) return true;
  }
  // The records themselves, then: the ungrouped ones (id 0) sort first.
  if (!StableSort(FileTable, static_cast<uint32_t>(StoredCount), CompareByGroup)) return false;
  for (int32_t i = 0; i < StoredCount && !AbortRequested(); ++i) {
    if (FileTable[i].Group != 0) Consumer(FileTable[i], ConsumerContext);
  }
  return true;
}

// After the cut, rows in group order: a group whose other members fell past the
// last row would show one row, and one row is no group, so it goes too. A group
// cut with two rows or more stays. The rows freed are zeroed.
uint32_t DropGroupsOfOne(uint32_t rows) {
  uint32_t kept = 0;
  for (uint32_t first = 0, end = 0; first < rows; first = end) {
    end = first + 1;
    while (end < rows && ResultTable[end].Group == ResultTable[first].Group) ++end;
    if (end - first < 2) continue;
    for (uint32_t i = first; i < end; ++i) {
      if (kept != i) ResultTable[kept] = ResultTable[i];
      kept += 1;
    }
  }
  std::memset(static_cast<void*>(ResultTable + kept), 0, static_cast<size_t>(rows - kept) * sizeof(FileRecord));
  return kept;
}

void ReleaseFileTable() {
  if (FileTable != nullptr) {
    VirtualFree(FileTable, 0, MEM_RELEASE);
    FileTable = nullptr;
  }
}

// Zeroes every row, writing only the pages that are not zero already: in a
// fresh process none has been touched, and writing them all would fault each
// one in.
void ClearResultTable() {
  constexpr size_t Page = 4096;
  auto* bytes = reinterpret_cast<unsigned char*>(ResultTable);
  for (size_t at = 0; at < sizeof ResultTable; at += Page) {
    size_t n = std::min(Page, sizeof ResultTable - at);
    if (bytes[at] != 0 || std::memcmp(bytes + at, bytes + at + 1, n - 1) != 0) std::memset(bytes + at, 0, n);
  }
}

void Finish(int32_t status) {
  ScanStatus = status;
  ScanProgress.Stage.store(StageDone, std::memory_order_relaxed);
}

}  // namespace

void SetGroupedRecordConsumer(GroupedRecordConsumer consumer, void* context) {
  Consumer = consumer;
  ConsumerContext = context;
}

void CountFiles(LPCWSTR pattern) { Walk(pattern, CountCandidate); }

void CollectFiles(LPCWSTR pattern) { Walk(pattern, StoreCandidate); }

void GroupBySize() {
  int32_t n = StoredCount;
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (AbortRequested()) return;
    if (FileTable[i].Group != 0) continue;
    for (int32_t j = i + 1; j < n && FileTable[j].Size == FileTable[i].Size; ++j) {
      FileTable[j].Group = static_cast<uint32_t>(i) + 1;
      FileTable[i].Group = static_cast<uint32_t>(i) + 1;
    }
  }
}

int32_t CompareBySize(const void* a, const void* b) {
  uint64_t x = static_cast<const FileRecord*>(a)->Size;
  uint64_t y = static_cast<const FileRecord*>(b)->Size;
  return (x > y) - (x < y);
}

int32_t CompareByGroup(const void* a, const void* b) {
  // Ids stay far below 2^31, so their difference is the order.
  return static_cast<int32_t>(static_cast<const FileRecord*>(a)->Group) -
         static_cast<int32_t>(static_cast<const FileRecord*>(b)->Group);
}

BOOL IsSearchableFolder(LPCWSTR path) {
  return lstrlenW(path) <= MaxFolderPathLength && PathIsDirectoryW(path) != FALSE;
}

DWORD WINAPI ScanJob(LPVOID folderPath) {
  auto* pattern = static_cast<WCHAR*>(folderPath);

  ResultCount.store(0, std::memory_order_release);
  ClearResultTable();
  ScanStatus = StatusCompleted;
  FileCount = 0;
  StoredCount = 0;
  GroupedCount = 0;
  ScanProgress.FilesCounted.store(0, std::memory_order_relaxed);
  ScanProgress.FilesCollected.store(0, std::memory_order_relaxed);
  ScanProgress.FilesCompared.store(0, std::memory_order_relaxed);
  ScanProgress.BytesRead.store(0, std::memory_order_relaxed);

  // A folder path with no room left for the pattern cannot be searched.
  if (lstrlenW(pattern) > MaxFolderPathLength) {
    Finish(StatusNoDuplicates);
    return 0;
  }
  SearchThreads = SearchThreadCount(pattern);
  lstrcatW(pattern, PATH_SEPARATOR TEXT("*"));

  ScanProgress.Stage.store(StageCounting, std::memory_order_relaxed);
  CountFiles(pattern);
  uint32_t rows = 0;
  bool lackedMemory = false;  // a buffer or a sort's spare record could not be had
  if (!AbortRequested()) {
    if (FileCount == 0) {
      Finish(StatusNoDuplicates);
      return 0;
    }
    FileTable = static_cast<FileRecord*>(
        VirtualAlloc(nullptr, static_cast<SIZE_T>(FileCount) * sizeof(FileRecord), MEM_COMMIT, PAGE_READWRITE));
    if (FileTable == nullptr) {
      Finish(StatusFileInfoFailed);
      return 0;
    }
    ScanProgress.Stage.store(StageCollecting, std::memory_order_relaxed);
    CollectFiles(pattern);
  }
  if (!AbortRequested()) {
    ScanProgress.Stage.store(StageSorting, std::memory_order_relaxed);
    lackedMemory = !SortFileTableBySize();
  }
  // Without the memory they need, sorts and comparisons that did not run must
  // not pass for a search that found nothing.
  if (!AbortRequested() && !lackedMemory) {
    ScanProgress.Stage.store(StageComparing, std::memory_order_relaxed);
    if (ScanOptions.Precision == PrecisionSizeOnly) {
      GroupBySize();
    } else {
      lackedMemory = !GroupByContent();
    }
  }
  if (!AbortRequested() && !lackedMemory) rows = CollectGroupedRows();
  if (!AbortRequested() && !lackedMemory) lackedMemory = !HandOverGroupedRecords();

  ReleaseFileTable();
  if (AbortRequested()) {
    Finish(StatusAborted);
    return 0;
  }
  if (!lackedMemory && rows != 0 && !StableSort(ResultTable, rows, CompareByGroup)) lackedMemory = true;
  if (lackedMemory) {
    ClearResultTable();
    Finish(StatusFileInfoFailed);
    return 0;
  }
  if (rows == 0) {
    Finish(StatusNoDuplicates);
    return 0;
  }
  if (GroupedCount > rows) rows = DropGroupsOfOne(rows);
  if (AbortRequested()) {
    Finish(StatusAborted);
    return 0;
  }
  ResultCount.store(rows, std::memory_order_release);
  Finish(StatusCompleted);
  return 0;
}
