// A stable, in-place merge sort over fixed-size records that needs storage for
// one element only: insertion-sorted blocks of 16, then bottom-up merges by
// rotation.
//
// The search does not use it. Its table (FileEntry, 20 bytes) is put in the
// order of a stable sort by size with std::sort on (size, the place the walk
// met the file), kept in the entry's group field until the grouping: no memory
// beside the table either, and O(n log n) moves where merging by rotation
// makes O(n log^2 n), which a million-file tree feels. The groups' order is
// sorted the same way (GatherGroupedRows). This sort stays for records that
// carry no such place; tests/engine/stable_sort_test.cpp holds it to
// std::stable_sort's order and to its counted comparisons.
#pragma once

#include <cstdint>

typedef int32_t (*SortComparator)(const void* first, const void* second);

struct SortStateFields {
  uint32_t ElementSize;
  SortComparator Comparator;
  void* Scratch;  // one element
};

extern SortStateFields SortState;

// Sorts count FileRecords at base. Returns 0, having moved nothing, when the
// one-element scratch cannot be obtained; 1 otherwise.
int32_t StableSort(void* base, uint32_t count, SortComparator comparator);

// The steps, over the element size and comparator in SortState.
void StableSortCore(void* base, uint32_t count);
void MergeRuns(void* base, uint32_t a, uint32_t b);
uint32_t UpperBound(const void* base, uint32_t n, const void* key);
void RotateRange(void* base, uint32_t k, uint32_t n);
void InsertionSortRange(void* base, uint32_t n);
