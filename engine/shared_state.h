// Records and process-wide state shared by the engine, the window program and
// the console front end.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

// One candidate file. Plain data, moved only as a whole copy.
struct FileRecord {
  WCHAR Path[MAX_PATH];  // directory prefix, separator, file name; zero-terminated
  uint64_t Size;         // the whole size: a 4 GiB file is not an empty one
  uint32_t Group;        // 0: in no group; else the leader's size-table index + 1
  COLORREF Colour;       // 0 in the engine; the window program colours the rows
};
static_assert(sizeof(FileRecord) == 536, "records keep their fixed width");

enum Precision : uint32_t {
  PrecisionSizeOnly = 0,
  PrecisionFull = 1,
  PrecisionHalf = 2,
  PrecisionQuarter = 4,
};

struct ScanSettings {
  uint32_t IncludeSubfolders;
  uint32_t IncludeEmptyFiles;
  uint32_t Precision;
  uint64_t MinimumSize = 0;           // bytes; a smaller file is no candidate
  uint64_t MaximumSize = UINT64_MAX;  // bytes; a larger file is no candidate
  uint32_t NoLinks = 0;               // 1: no link is followed, to a file or a folder
  uint32_t OneFileSystem = 0;         // 1: no folder on another file system than its search folder's is entered
  uint32_t FollowFolderLinks = 1;     // 0: no folder link or junction is entered, each counted as not followed
  // The longest path the search lists, in units; a longer one is passed over.
  // The window's rows hold MAX_PATH - 1; a front end that reads its paths
  // from the candidate table may take NoPathLimit.
  uint32_t LongestPath = MAX_PATH - 1;
};
constexpr uint32_t NoPathLimit = UINT32_MAX;

enum ScanStatusCode : int32_t {
  StatusCompleted = 0,
  StatusNoDuplicates = 1,
  StatusFileInfoFailed = 2,
  StatusCheckBoxFailed = 3,
  StatusAborted = 4,
  StatusSomeNotDeleted = 5,
  StatusNoSelection = 6,
  StatusLogWriteFailed = 7,
  StatusFolderNameFailed = 8,
};

constexpr uint32_t ResultCapacity = 4096;
// "\*" and the terminating zero must still fit behind the folder path.
constexpr int MaxFolderPathLength = MAX_PATH - 3;

inline constexpr ScanSettings DefaultScanOptions = {1, 1, PrecisionFull};

// Rows the user sees. The worker writes them; the count is stored with release
// ordering after the last reordering, so a reader that loads it with acquire
// may paint rows 0 to ResultCount - 1 at any time.
extern FileRecord ResultTable[ResultCapacity];
extern std::atomic<uint32_t> ResultCount;

// Where a search looks, beside how (ScanSettings): the folders it walks, in
// the order given and each as given (each one FolderPathFits), into
// one table, and the patterns of the names it leaves out
// (engine/name_pattern.h). ScanJob, given one folder, makes Folders that one
// alone; after a search they are the folders it searched.
struct SearchScope {
  std::vector<std::basic_string<WCHAR>> Folders;
  std::vector<std::basic_string<WCHAR>> Exclusions;
};

// Written by the front ends only while no worker runs; read by the worker.
extern ScanSettings ScanOptions;
extern SearchScope ScanScope;
extern WCHAR FolderPath[MAX_PATH];

// Whether a path of that many units is one the search lists; for a folder
// it walks, with room left for the pattern of its entries (a separator and
// "*").
inline bool PathFits(uint64_t length) { return length <= ScanOptions.LongestPath; }
inline bool FolderPathFits(uint64_t length) { return PathFits(length + 2); }

// Set to 1 by a front end to stop the worker. Cleared by the starter before the
// worker is created, so an abort requested at once is never lost.
extern std::atomic<uint32_t> AbortFlag;
inline bool AbortRequested() { return AbortFlag.load(std::memory_order_acquire) != 0; }

// The outcome of the last search or command; read after the worker has ended.
extern int32_t ScanStatus;
