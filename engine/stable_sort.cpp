/*
 * Sorts records in place with one spare element. StableSort fills SortState and calls
 * StableSortCore, which insertion-sorts blocks, then has MergeRuns join ever longer runs; that
 * splits two runs around a pivot with UpperBound and swaps the middle pieces with RotateRange.
 * Every step works through the one SortState, so it must be set first and two sorts must not
 * overlap.
 */
#include "engine/stable_sort.h"

#include <cstring>

#include "engine/shared_state.h"

SortStateFields SortState = {sizeof(FileRecord), nullptr, nullptr};

namespace {

constexpr uint32_t BlockSize = 16;

unsigned char* At(void* base, uint32_t i) {
  return static_cast<unsigned char*>(base) + static_cast<size_t>(i) * SortState.ElementSize;
}
const unsigned char* At(const void* base, uint32_t i) {
  return static_cast<const unsigned char*>(base) + static_cast<size_t>(i) * SortState.ElementSize;
}
void Copy(void* to, const void* from) {
  // Small keys are the common case of a large sort; a fixed-size copy of them
  // compiles to two moves instead of a call.
  if (SortState.ElementSize == 16) {
    std::memcpy(to, from, 16);
  } else {
    std::memcpy(to, from, SortState.ElementSize);
  }
}
int32_t Compare(const void* a, const void* b) { return SortState.Comparator(a, b); }

uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b) {
  while (b != 0) {
    uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

}  // namespace

// The scratch is obtained before SortState changes, so a failure leaves both records and state as
// they were.
int32_t StableSort(void* base, uint32_t count, SortComparator comparator) {
  void* scratch = HeapAlloc(GetProcessHeap(), 0, sizeof(FileRecord));
  if (scratch == nullptr) return 0;
  SortState.ElementSize = sizeof(FileRecord);
  SortState.Comparator = comparator;
  SortState.Scratch = scratch;
  StableSortCore(base, count);
  SortState.Scratch = nullptr;
  HeapFree(GetProcessHeap(), 0, scratch);
  return 1;
}

void StableSortCore(void* base, uint32_t count) {
  uint32_t rest = count % BlockSize;
  uint32_t full = count - rest;
  for (uint32_t s = 0; s < full; s += BlockSize) InsertionSortRange(At(base, s), BlockSize);
  if (rest > 1) InsertionSortRange(At(base, full), rest);
  if (count <= BlockSize) return;

  // With 40 elements, the pass at 16 merges the first 32 and leaves the tail of 8; the pass at 32
  // merges 32 with 8.
  for (uint32_t w = BlockSize; w < count; w *= 2) {
    uint32_t d = 2 * w;
    uint32_t tail = count % d;
    for (uint32_t s = 0; s < count - tail; s += d) MergeRuns(At(base, s), w, d);
    // A tail no longer than one run is sorted already and waits for a later pass.
    if (tail > w) MergeRuns(At(base, count - tail), w, tail);
    if (d >= count) break;  // keeps w from overflowing on huge counts
  }
}

void InsertionSortRange(void* base, uint32_t n) {
  void* scratch = SortState.Scratch;
  for (uint32_t i = 1; i < n; ++i) {
    Copy(scratch, At(base, i));
    // Equal elements stay put, here and in the loop below; shifting on a tie would break
    // stability.
    if (Compare(At(base, i - 1), scratch) <= 0) continue;
    Copy(At(base, i), At(base, i - 1));
    uint32_t hole = i - 1;
    while (hole > 0 && Compare(At(base, hole - 1), scratch) > 0) {
      Copy(At(base, hole), At(base, hole - 1));
      hole -= 1;
    }
    Copy(At(base, hole), scratch);
  }
}

// How many elements of a sorted range are not greater than key: 20 in 10, 20, 20, 30 gives 3.
uint32_t UpperBound(const void* base, uint32_t n, const void* key) {
  uint32_t lo = 0;
  uint32_t hi = n;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (Compare(key, At(base, mid)) < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Moves the first k of n elements behind the rest, following cycles: k 2 and n 6 turn ABCDEF into
// CDEFAB in two.
void RotateRange(void* base, uint32_t k, uint32_t n) {
  void* scratch = SortState.Scratch;
  uint32_t cycles = GreatestCommonDivisor(k, n);
  for (uint32_t s = 0; s < cycles; ++s) {
    Copy(scratch, At(base, s));
    uint32_t hole = s;
    for (;;) {
      uint32_t next = hole + k;
      if (next >= n) next -= n;
      if (next == s) break;
      Copy(At(base, hole), At(base, next));
      hole = next;
    }
    Copy(At(base, hole), scratch);
  }
}

void MergeRuns(void* base, uint32_t a, uint32_t b) {
  // Seam test: the runs may stand in order already.
  if (Compare(At(base, a), At(base, a - 1)) >= 0) return;
  for (;;) {
    if (b <= BlockSize) {
      InsertionSortRange(base, b);
      return;
    }
    // The pivot rule keeps both pieces shorter than the range (e < a, f >= 1).
    uint32_t m = a / 2;
    const void* pivot = At(base, m);
    if (Compare(At(base, m), At(base, a)) < 0 || Compare(At(base, m), At(base, a - 1)) == 0) {
      pivot = At(base, a);
    }
    uint32_t e = UpperBound(base, a, pivot);
    uint32_t f = UpperBound(At(base, a), b - a, pivot);
    // Left elements from e on are above the pivot and the first f right ones are not, so no equal
    // pair changes order.
    RotateRange(At(base, e), a - e, a + f - e);
    if (e > 0) MergeRuns(base, e, e + f);
    // The right run is used up; what remains of the left is in order already.
    if (a + f >= b) return;

    base = At(base, e + f);
    b -= e + f;
    a -= e;
    if (Compare(At(base, a), At(base, a - 1)) >= 0) return;
  }
}
