// A search runs in stages on its worker thread: count the candidates, collect
// them into a table of exactly that size, sort it by size, group equal sizes
// (by size alone, or by sampled content), then copy the grouped records into
// the ResultTable and order those rows by group. A front end that asks for it
// is handed every grouped record before the table is released.

#include "engine/scan_job.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/content_compare.h"
#include "engine/folder_walk.h"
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
  void* scratch = std::malloc(sizeof(SortKey));
  if (scratch == nullptr) return false;
  SortState = {sizeof(SortKey), CompareSortKeys, scratch};
  StableSortCore(keys, n);
  SortState.Scratch = nullptr;
  std::free(scratch);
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

// The records then move once each into their places.
void SortFileTableBySize() {
  uint32_t n = static_cast<uint32_t>(StoredCount);
  SortKey* keys = AllocateKeys(n);
  if (keys != nullptr) {
    for (uint32_t i = 0; i < n; ++i) keys[i] = {FileTable[i].Size, i, 0};
    bool sorted = SortKeys(keys, n);
    if (sorted) ApplyOrder(FileTable, keys, n);
    VirtualFree(keys, 0, MEM_RELEASE);
    if (sorted) return;
  }
  // Without room for the keys the records are sorted where they stand.
  StableSort(FileTable, n, CompareBySize);
}

// The grouped records in group order, as the rows are sorted; the records stay
// where they stand unless there is no room for the keys.
void HandOverGroupedRecords() {
  if (Consumer == nullptr || GroupedCount == 0) return;
  SortKey* keys = AllocateKeys(GroupedCount);
  if (keys != nullptr) {
    uint32_t n = 0;
    for (int32_t i = 0; i < StoredCount; ++i) {
      if (FileTable[i].Group != 0) keys[n++] = {FileTable[i].Group, static_cast<uint32_t>(i), 0};
    }
    bool sorted = SortKeys(keys, n);
    for (uint32_t k = 0; sorted && k < n && !AbortRequested(); ++k) Consumer(FileTable[keys[k].Index], ConsumerContext);
    VirtualFree(keys, 0, MEM_RELEASE);
    if (sorted) return;
  }
  // The records themselves, then: the ungrouped ones (id 0) sort first.
  StableSort(FileTable, static_cast<uint32_t>(StoredCount), CompareByGroup);
  for (int32_t i = 0; i < StoredCount && !AbortRequested(); ++i) {
    if (FileTable[i].Group != 0) Consumer(FileTable[i], ConsumerContext);
  }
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

void CountFiles(LPCWSTR pattern) { WalkForCandidates(pattern); }

void CollectFiles(LPCWSTR) { StoreKeptCandidates(); }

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
  PassedOverCounts = {};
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
      ReleaseKeptCandidates();
      Finish(StatusNoDuplicates);
      return 0;
    }
    FileTable = static_cast<FileRecord*>(
        VirtualAlloc(nullptr, static_cast<SIZE_T>(FileCount) * sizeof(FileRecord), MEM_COMMIT, PAGE_READWRITE));
    if (FileTable == nullptr) {
      ReleaseKeptCandidates();
      Finish(StatusFileInfoFailed);
      return 0;
    }
    ScanProgress.Stage.store(StageCollecting, std::memory_order_relaxed);
    CollectFiles(pattern);
  }
  ReleaseKeptCandidates();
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
  if (!AbortRequested()) HandOverGroupedRecords();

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
