// The search: the walk of the folder tree and the fill, the size sort, the grouping, and
// the hand-over of the grouped rows to the ResultTable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/candidate_table.h"
#include "engine/shared_state.h"

// For a front end that lists every group, not only the ResultTable's rows;
// the window program asks for none. Set while no worker runs. A search that
// completes with groups then stores every grouped candidate, in group order
// (ids, and the leader first, exactly as in the ResultTable, only not cut),
// as FileTable[0] to FileTable[GroupedCount - 1], with the names and folders
// their paths are put together from (CandidatePath), until ReleaseGroupedRows
// or the next search: a row costs its candidate and nothing beside. A search
// that ends otherwise stores none.
void StoreGroupedRows(bool store);
void ReleaseGroupedRows();

// Thread routine of a search of the folders of ScanScope, in their order,
// into one table, leaving out what its patterns name; the argument is not
// used. A folder FolderPathFits refuses, or none at all, ends the
// search with StatusNoDuplicates before anything is walked. Returns 0 in
// every case; the outcome is in ResultTable, ResultCount and ScanStatus. The
// starter clears AbortFlag before it starts the thread.
DWORD WINAPI ScanFoldersJob(LPVOID);

// Thread routine of a search of one folder, the window program's: the
// argument is FolderPath (260 units), which becomes ScanScope's one folder;
// a separator and "*" are appended to it in place when they fit. Then as
// ScanFoldersJob.
DWORD WINAPI ScanJob(LPVOID folderPath);

// The two passes: the count walks the folders and adds their candidates
// (engine/folder_walk.h), false when it lacked the memory to store them all;
// the collection stores those into the FileTable in size order, files of
// equal size in the order the walk met them, reading no folder again; it
// needs no memory of its own and so cannot fail. The form with a pattern
// (ending in separator and "*") counts the one folder it names.
bool CountFiles(const std::vector<std::basic_string<WCHAR>>& folders);
bool CountFiles(LPCWSTR pattern);
void CollectFiles();

void GroupBySize();

int32_t CompareBySize(const void* a, const void* b);
int32_t CompareByGroup(const void* a, const void* b);

// What a front end checks before it starts a search: an existing directory
// whose path leaves room for the pattern ScanJob appends.
BOOL IsSearchableFolder(LPCWSTR path);
