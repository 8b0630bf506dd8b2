// A search runs in stages on its worker thread: count the candidates, collect
// them into a table of exactly that size, sort it by size, group equal sizes
// (by size alone, or by sampled content), then copy the grouped records into
// the ResultTable and order those rows by group.

#include "engine/scan_job.h"

#include <cstdlib>
#include <cstring>

#include "engine/content_compare.h"
#include "engine/file_identity.h"
#include "engine/scan_progress.h"
#include "engine/search_threads.h"
#include "engine/stable_sort.h"

FileRecord* FileTable = nullptr;
int32_t FileCount = 0;
int32_t StoredCount = 0;

namespace {

constexpr int32_t MaxFileCount = 0x7FFFFFFF;

bool IsDotEntry(LPCWSTR name) { return lstrcmpW(name, TEXT(".")) == 0 || lstrcmpW(name, TEXT("..")) == 0; }

bool IsCandidate(const WIN32_FIND_DATAW& entry) {
  // A device entry (a pipe, socket, device or dangling link) is no file to compare.
  if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  return ScanOptions.IncludeEmptyFiles || entry.nFileSizeLow != 0 || entry.nFileSizeHigh != 0;
}

uint64_t EntrySize(const WIN32_FIND_DATAW& entry) {
  return (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
}

void CountCandidate(LPCWSTR, const WIN32_FIND_DATAW&) {
  if (FileCount < MaxFileCount) FileCount += 1;
  ScanProgress.FilesCounted.store(static_cast<uint64_t>(FileCount), std::memory_order_relaxed);
}

void StoreCandidate(LPCWSTR prefix, const WIN32_FIND_DATAW& entry) {
  if (StoredCount >= FileCount) return;  // appeared after the count: no room
  FileRecord& record = FileTable[StoredCount];
  wsprintfW(record.Path, TEXT("%s") PATH_SEPARATOR TEXT("%s"), prefix, entry.cFileName);
  record.Size = EntrySize(entry);
  StoredCount += 1;
  ScanProgress.FilesCollected.store(static_cast<uint64_t>(StoredCount), std::memory_order_relaxed);
}

typedef void (*CandidateVisitor)(LPCWSTR prefix, const WIN32_FIND_DATAW& entry);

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

// Only a folder reached through a reparse point can be one already on the
// path; such a folder is entered only when it is provably none of them, so a
// loop is never walked.
bool MayEnter(const WIN32_FIND_DATAW& entry, LPCWSTR path, const FolderOnPath& parent, FileIdentity& identity,
              bool& known) {
  known = false;
  if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  known = ReadFolderIdentity(path, identity);
  if (!known) return false;
  for (const FolderOnPath* folder = &parent; folder != nullptr; folder = folder->Parent) {
    if (folder->IsFolder(identity)) return false;
  }
  return true;
}

// Both walks: depth first, in the order the file system returns the entries.
void WalkFolder(LPCWSTR pattern, CandidateVisitor visit, const FolderOnPath* parent, bool known,
                const FileIdentity& identity) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return;

  WCHAR prefix[MAX_PATH];
  int prefixLength = lstrlenW(pattern) - 2;
  lstrcpynW(prefix, pattern, prefixLength + 1);
  const FolderOnPath here{parent, prefix, known, known, identity};

  do {
    int nameLength = lstrlenW(entry.cFileName);
    if (IsCandidate(entry)) {
      // A path that would not fit a record is passed over by both walks alike.
      if (prefixLength + 1 + nameLength < MAX_PATH) visit(prefix, entry);
    } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ScanOptions.IncludeSubfolders &&
               !IsDotEntry(entry.cFileName)) {
      if (prefixLength + 1 + nameLength + 2 < MAX_PATH) {
        WCHAR subfolder[MAX_PATH];
        wsprintfW(subfolder, TEXT("%s") PATH_SEPARATOR TEXT("%s"), prefix, entry.cFileName);
        FileIdentity subIdentity{};
        bool subKnown = false;
        if (MayEnter(entry, subfolder, here, subIdentity, subKnown)) {
          lstrcatW(subfolder, PATH_SEPARATOR TEXT("*"));
          WalkFolder(subfolder, visit, &here, subKnown, subIdentity);
        }
      }
    }
  } while (FindNextFileW(find, &entry) && !AbortRequested());

  FindClose(find);
}

// The grouped records, in size order, into the rows; past the last row the
// rest are dropped.
uint32_t CollectGroupedRows() {
  uint32_t rows = 0;
  for (int32_t i = 0; i < StoredCount; ++i) {
    if (rows == ResultCapacity) break;
    if (FileTable[i].Group != 0) ResultTable[rows++] = FileTable[i];
  }
  return rows;
}

// The size sort moves small keys instead of whole records: the same merge
// sort, the same stable order, a thirtieth of the bytes copied. The records
// then move once each into their places.
struct SizeKey {
  uint64_t Size;
  uint32_t Index;  // where the record stands in walk order
  uint32_t Unused;
};

int32_t CompareSizeKeys(const void* a, const void* b) {
  uint64_t x = static_cast<const SizeKey*>(a)->Size;
  uint64_t y = static_cast<const SizeKey*>(b)->Size;
  return (x > y) - (x < y);
}

// Puts record keys[p].Index at place p, cycle by cycle, with one spare record.
void ApplyOrder(FileRecord* table, SizeKey* keys, uint32_t n) {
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

void SortFileTableBySize() {
  uint32_t n = static_cast<uint32_t>(StoredCount);
  auto* keys = static_cast<SizeKey*>(
      VirtualAlloc(nullptr, static_cast<SIZE_T>(n) * sizeof(SizeKey) + 1, MEM_COMMIT, PAGE_READWRITE));
  void* scratch = std::malloc(sizeof(SizeKey));
  if (keys == nullptr || scratch == nullptr) {
    // Without room for the keys the records are sorted where they stand.
    std::free(scratch);
    if (keys != nullptr) VirtualFree(keys, 0, MEM_RELEASE);
    StableSort(FileTable, n, CompareBySize);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) keys[i] = {FileTable[i].Size, i, 0};
  SortState = {sizeof(SizeKey), CompareSizeKeys, scratch};
  StableSortCore(keys, n);
  SortState.Scratch = nullptr;
  std::free(scratch);
  ApplyOrder(FileTable, keys, n);
  VirtualFree(keys, 0, MEM_RELEASE);
}

void ReleaseFileTable() {
  if (FileTable != nullptr) {
    VirtualFree(FileTable, 0, MEM_RELEASE);
    FileTable = nullptr;
  }
}

void Finish(int32_t status) {
  ScanStatus = status;
  ScanProgress.Stage.store(StageDone, std::memory_order_relaxed);
}

}  // namespace

void CountFiles(LPCWSTR pattern) { WalkFolder(pattern, CountCandidate, nullptr, false, {}); }

void CollectFiles(LPCWSTR pattern) { WalkFolder(pattern, StoreCandidate, nullptr, false, {}); }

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
  std::memset(static_cast<void*>(ResultTable), 0, sizeof ResultTable);
  ScanStatus = StatusCompleted;
  FileCount = 0;
  StoredCount = 0;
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
    SortFileTableBySize();
  }
  if (!AbortRequested()) {
    ScanProgress.Stage.store(StageComparing, std::memory_order_relaxed);
    if (ScanOptions.Precision == PrecisionSizeOnly) {
      GroupBySize();
    } else {
      GroupByContent();
    }
  }
  if (!AbortRequested()) rows = CollectGroupedRows();

  ReleaseFileTable();
  if (AbortRequested()) {
    Finish(StatusAborted);
    return 0;
  }
  if (rows == 0) {
    Finish(StatusNoDuplicates);
    return 0;
  }
  StableSort(ResultTable, rows, CompareByGroup);
  if (AbortRequested()) {
    Finish(StatusAborted);
    return 0;
  }
  ResultCount.store(rows, std::memory_order_release);
  Finish(StatusCompleted);
  return 0;
}
