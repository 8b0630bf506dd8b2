// Grouping by content: each leader against the following files of its size,
// read in lockstep chunk by chunk and sampled by precision.
#pragma once

#include <cstdint>

#include "engine/chunk_walk.h"
#include "engine/search_threads.h"
#include "engine/shared_state.h"

// Groups FileTable records 0 to StoredCount - 1, which stand ordered by size.
// FALSE when the comparison buffers cannot be obtained: then nothing is grouped.
BOOL GroupByContent();

// Pairs of ChunkSize buffers for CompareFileChunks, one pair for each thread
// that compares, freed with it.
struct ComparisonBuffers {
  BYTE* Leader[MaxSearchThreads] = {};
  BYTE* Follower[MaxSearchThreads] = {};
  uint32_t Pairs = 0;

  // As many pairs as asked (at most MaxSearchThreads), or as could be had.
  explicit ComparisonBuffers(uint32_t pairs);
  ~ComparisonBuffers();
  ComparisonBuffers(const ComparisonBuffers&) = delete;
  ComparisonBuffers& operator=(const ComparisonBuffers&) = delete;
};

// Opens a record's file for reading without sharing: a file reached under a
// second path cannot be opened twice, so it never groups with itself, and
// nobody changes it while it is read. alsoAccess adds to the read access, such
// as DELETE for a file that is to be deleted through the same handle. share
// may grant FILE_SHARE_DELETE, so that the file's names can be renamed while
// its contents stay out of reach.
HANDLE OpenForComparison(LPCWSTR path, DWORD alsoAccess = 0, DWORD share = 0);

// True when both open files are equal on every chunk that precision compares
// and end at the same compared chunk; false at the first difference, on a
// failed read or seek, and on an abort. failed, when given, is set to the file
// whose read or seek failed, and to null otherwise.
BOOL CompareFileChunks(HANDLE leader, HANDLE follower, uint32_t precision, BYTE* leaderBuffer, BYTE* followerBuffer,
                       HANDLE* failed = nullptr);
