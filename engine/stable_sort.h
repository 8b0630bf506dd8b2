// A stable, in-place merge sort over fixed-size records that needs storage for
// one element only: insertion-sorted blocks of 16, then bottom-up merges by
// rotation.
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
