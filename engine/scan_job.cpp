// A search runs in stages on its worker thread: count the candidates, collect
// them into a table of exactly that size in size order, group equal sizes
// (by size alone, or by sampled content), then gather the grouped entries at
// the table's front in group order and copy the first of them into the
// ResultTable. A front end that asks for it has every grouped entry stored after
// the search (StoreGroupedRows); otherwise the table is released.

#include "engine/scan_job.h"

#include <algorithm>
#include <cstring>

#include "engine/content_compare.h"
#include "engine/candidate_table.h"
#include "engine/folder_walk.h"
#include "engine/scan_progress.h"
#include "engine/search_threads.h"
#include "platform/system_folders.h"

namespace {

bool StoreRows = false;

// A row from a candidate: its whole path, size and group, the rest zero. A
// path too long for a row (the search took any length) leaves it empty:
// never a part of one, which could name another file.
void FillRow(FileRecord& row, const FileEntry& entry) {
  std::memset(static_cast<void*>(&row), 0, sizeof(FileRecord));
  std::basic_string<WCHAR> path;
  CandidatePath(entry, path);
  if (path.size() < MAX_PATH) lstrcpynW(row.Path, path.c_str(), MAX_PATH);
  row.Size = entry.Size;
  row.Group = entry.Group;
}

// The grouped entries, gathered in group order at the table's front, and the
// first of them into the rows; counts them all.
uint32_t CollectGroupedRows() {
  GroupedCount = GatherGroupedRows();
  uint32_t rows = std::min(GroupedCount, ResultCapacity);
  for (uint32_t i = 0; i < rows; ++i) FillRow(ResultTable[i], FileTable[i]);
  return rows;
}

// After the cut, rows in group order: the last group may have lost all its
// other members past the last row, and one row is no group, so it goes too,
// its row zeroed. A group cut with two rows or more stays.
uint32_t DropLastGroupOfOne(uint32_t rows) {
  if (rows == 0 || (rows >= 2 && ResultTable[rows - 1].Group == ResultTable[rows - 2].Group)) return rows;
  std::memset(static_cast<void*>(&ResultTable[rows - 1]), 0, sizeof(FileRecord));
  return rows - 1;
}

// The table, and the names and folders its entries point to.
void ReleaseFileTable() {
  if (FileTable != nullptr) {
    VirtualFree(FileTable, 0, MEM_RELEASE);
    FileTable = nullptr;
  }
  ReleaseAddedCandidates();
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

void StoreGroupedRows(bool store) { StoreRows = store; }

void ReleaseGroupedRows() { ReleaseFileTable(); }

bool CountFiles(const std::vector<std::basic_string<WCHAR>>& folders) { return WalkForCandidates(folders); }

bool CountFiles(LPCWSTR pattern) {
  int length = lstrlenW(pattern) - 2;
  return CountFiles(std::vector<std::basic_string<WCHAR>>{std::basic_string<WCHAR>(pattern, length > 0 ? length : 0)});
}

void CollectFiles() {
  StoreAddedCandidates();
  if (AbortRequested()) return;
  ScanProgress.Stage.store(StageSorting, std::memory_order_relaxed);
  // Ordered where they stand, by size and then by the place the walk met
  // them, which the group field holds until the grouping: the order of a
  // stable sort by size, with no memory beside the table.
  const uint32_t n = static_cast<uint32_t>(StoredCount);
  for (uint32_t i = 0; i < n; ++i) FileTable[i].Group = i;
  std::sort(FileTable, FileTable + n, [](const FileEntry& a, const FileEntry& b) {
    return a.Size != b.Size ? a.Size < b.Size : a.Group < b.Group;
  });
  for (uint32_t i = 0; i < n; ++i) FileTable[i].Group = 0;
}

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
  return FolderPathFits(static_cast<uint64_t>(lstrlenW(path))) && PathIsFolder(path) != FALSE;
}

DWORD WINAPI ScanJob(LPVOID folderPath) {
  auto* folder = static_cast<WCHAR*>(folderPath);
  ScanScope.Folders.assign(1, std::basic_string<WCHAR>(folder));
  int length = lstrlenW(folder);
  if (length <= MaxFolderPathLength) {
    lstrcatW(folder, EndsInSeparator(folder, length) ? TEXT("*") : PATH_SEPARATOR TEXT("*"));
  }
  return ScanFoldersJob(nullptr);
}

DWORD WINAPI ScanFoldersJob(LPVOID) {
  const std::vector<std::basic_string<WCHAR>>& folders = ScanScope.Folders;

  ResultCount.store(0, std::memory_order_release);
  ReleaseFileTable();
  ClearResultTable();
  ScanStatus = StatusCompleted;
  FileCount = 0;
  StoredCount = 0;
  GroupedCount = 0;
  PassedOverCounts = {};
  ScanProgress.FilesCounted.store(0, std::memory_order_relaxed);
  ScanProgress.FilesCollected.store(0, std::memory_order_relaxed);
  ScanProgress.FilesToCompare.store(0, std::memory_order_relaxed);
  ScanProgress.FilesCompared.store(0, std::memory_order_relaxed);
  ScanProgress.BytesRead.store(0, std::memory_order_relaxed);
  ScanProgress.BytesToCompare.store(0, std::memory_order_relaxed);

  // A folder path with no room left for the pattern cannot be searched.
  bool searchable = !folders.empty();
  for (const std::basic_string<WCHAR>& folder : folders) {
    searchable = searchable && FolderPathFits(folder.size());
  }
  if (!searchable) {
    Finish(StatusNoDuplicates);
    return 0;
  }
  // Where one folder is on a rotating disk, reads in parallel would add seeks there.
  SearchThreads = MaxSearchThreads;
  for (const std::basic_string<WCHAR>& folder : folders) {
    SearchThreads = std::min(SearchThreads, SearchThreadCount(folder.c_str()));
  }

  ScanProgress.Stage.store(StageCounting, std::memory_order_relaxed);
  bool kept = CountFiles(folders);
  // The listings the walk was given, read on other threads, are all let go:
  // their pages go back before the table and the rows are filled.
  HeapCompact(GetProcessHeap(), 0);
  uint32_t rows = 0;
  bool lackedMemory = false;  // the comparison's buffers could not be had
  if (!AbortRequested()) {
    if (!kept || FileCount == 0) {
      ReleaseAddedCandidates();
      Finish(kept ? StatusNoDuplicates : StatusFileInfoFailed);
      return 0;
    }
    FileTable = static_cast<FileEntry*>(
        VirtualAlloc(nullptr, static_cast<SIZE_T>(FileCount) * sizeof(FileEntry), MEM_COMMIT, PAGE_READWRITE));
    if (FileTable == nullptr) {
      ReleaseAddedCandidates();
      Finish(StatusFileInfoFailed);
      return 0;
    }
    ScanProgress.Stage.store(StageCollecting, std::memory_order_relaxed);
    CollectFiles();
  }
  // Without the memory they need, comparisons that did not run must not pass
  // for a search that found nothing.
  if (!AbortRequested() && !lackedMemory) {
    ScanProgress.Stage.store(StageComparing, std::memory_order_relaxed);
    if (ScanOptions.Precision == PrecisionSizeOnly) {
      GroupBySize();
    } else {
      lackedMemory = !GroupByContent();
    }
  }
  // So are the grouping's, before the rows are filled.
  HeapCompact(GetProcessHeap(), 0);
  if (!AbortRequested() && !lackedMemory) rows = CollectGroupedRows();
  if (!StoreRows || rows == 0 || lackedMemory || AbortRequested()) ReleaseFileTable();
  if (lackedMemory) {
    ClearResultTable();
    Finish(StatusFileInfoFailed);
    return 0;
  }
  if (!AbortRequested() && rows == 0) {
    Finish(StatusNoDuplicates);
    return 0;
  }
  if (GroupedCount > rows) rows = DropLastGroupOfOne(rows);
  if (AbortRequested()) {
    ReleaseFileTable();
    Finish(StatusAborted);
    return 0;
  }
  ResultCount.store(rows, std::memory_order_release);
  Finish(StatusCompleted);
  return 0;
}
