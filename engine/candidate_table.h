// The candidate table's storage: what the walk stores of each candidate (its
// FileEntry, its name packed in blocks, its folder as a chain of names), and
// the paths put together from them only where one is needed. The walk fills
// it; the collection moves the entries into the FileTable; the comparison and
// the front ends read paths from it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32.h"
#include "platform/path_text.h"

// One candidate as the search stores it: a path is put together from its
// folder and name (CandidatePath, below) only where one is
// needed, to open the file or to fill a row, so a file costs its name and
// this, not a row's full width. Packed: no padding after the name.
#pragma pack(push, 4)
struct FileEntry {
  uint64_t Size;
  uint32_t Group;   // as a FileRecord's
  uint32_t Folder;  // among the folders the walk stored
  uint32_t Name;    // where the walk stored its name (engine/candidate_table.cpp)
};
#pragma pack(pop)
static_assert(sizeof(FileEntry) == 20, "a candidate costs no more than its name and these");

// The worker's own table of candidates; touched by no other thread.
extern FileEntry* FileTable;
extern int32_t FileCount;    // candidates the counting walk found: the table's capacity
extern int32_t StoredCount;  // records the collecting walk stored

// Records the last search put into groups: the ResultTable's rows and any past
// its end, also those of a group the cut left with one row and so dropped. More
// than ResultCapacity means the rows are cut. A front end reads it after the
// worker has ended.
extern uint32_t GroupedCount;

// The parent of a search folder among the stored folders: none.
constexpr uint32_t NoStoredFolder = 0xFFFFFFFFu;

// Adds a folder that holds candidates, or one above such a folder, under its
// parent (NoStoredFolder for a search folder); its name is the search folder's
// whole path for a search folder. Returns its place among the stored folders.
uint32_t AddCandidateFolder(uint32_t parent, LPCWSTR name, int length);

// Adds a candidate of that size in stored folder `folder`, its name of
// `length` units (less than MAX_PATH), after the ones added before it.
// False when memory to store it could not be had: nothing is stored then.
bool AddCandidateFile(uint64_t size, uint32_t folder, LPCWSTR name, int length);

// After the walk: the stored folders' lists hold no spare room.
void TrimStoredFolders();

// The fill pass: stores the added candidates into FileTable[StoredCount], in
// the order the walk stored them, while StoredCount is below FileCount; stops
// at an abort. Their blocks go as they are stored; the names the entries
// point to and the folders stay until ReleaseAddedCandidates.
void StoreAddedCandidates();

// After the grouping: moves the FileTable's grouped entries to its front in
// group order (ids ascending, each group's members in table order, as a
// stable sort by id gives) and returns how many there are; the others are
// gone. Needs no memory of its own.
uint32_t GatherGroupedRows();

// The path of a added candidate: its folder's path, a separator and its name,
// into path, of any length; returns its length. Only reads what was stored, so
// any thread may ask while no walk runs.
int CandidatePath(const FileEntry& entry, std::basic_string<WCHAR>& path);

// Lets go of the added candidates, their names and folders, which the
// FileTable's entries need until then.
void ReleaseAddedCandidates();
