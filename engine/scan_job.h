// The search: two walks of the folder tree, the size sort, the grouping, and
// the hand-over of the grouped rows to the ResultTable.
#pragma once

#include <cstdint>

#include "engine/shared_state.h"

// The worker's own table of candidates; touched by no other thread.
extern FileRecord* FileTable;
extern int32_t FileCount;    // candidates the counting walk found: the table's capacity
extern int32_t StoredCount;  // records the collecting walk stored

// Thread routine of one search. The argument is FolderPath (260 units); "*"
// and a separator are appended to it in place. Returns 0 in every case; the
// outcome is in ResultTable, ResultCount and ScanStatus. The starter clears
// AbortFlag before it starts the thread.
DWORD WINAPI ScanJob(LPVOID folderPath);

// Both walk the folder that a pattern ending in separator and "*" names.
void CountFiles(LPCWSTR pattern);
void CollectFiles(LPCWSTR pattern);

void GroupBySize();

int32_t CompareBySize(const void* a, const void* b);
int32_t CompareByGroup(const void* a, const void* b);

// What a front end checks before it starts a search: an existing directory
// whose path leaves room for the pattern ScanJob appends.
BOOL IsSearchableFolder(LPCWSTR path);
