// Grouping by content: each leader against the following files of its size,
// read in lockstep chunk by chunk and sampled by precision.
#pragma once

#include <cstdint>

#include "engine/shared_state.h"

constexpr DWORD ChunkSize = 65536;

// Groups FileTable records 0 to StoredCount - 1, which stand ordered by size.
// FALSE when the comparison buffers cannot be obtained: then nothing is grouped.
BOOL GroupByContent();

// Opens a record's file for reading without sharing: a file reached under a
// second path cannot be opened twice, so it never groups with itself, and
// nobody changes it while it is read. alsoAccess adds to the read access, such
// as DELETE for a file that is to be deleted through the same handle. share
// may grant FILE_SHARE_DELETE, so that the file's names can be renamed while
// its contents stay out of reach.
HANDLE OpenForComparison(LPCWSTR path, DWORD alsoAccess = 0, DWORD share = 0);

// Moves a file's position, past 4 GiB too; false when the move failed.
bool MoveFilePosition(HANDLE file, LONG distance, DWORD method);

// The one rule of which chunks a precision reads, and in what order, for the
// comparison and the digest alike: the digest rules a pair out only while both
// read the very same chunks. From the file's start, chunk c (counted from 0) is
// read when c is a multiple of precision (PrecisionFull, Half or Quarter:
// every chunk, every second, every fourth); the chunks between are passed by
// moving the file position. The walk ends at the first read chunk that comes
// back empty, the end of the file.
//
// skip() moves past one chunk: false when the move failed. read(bytes) reads
// one chunk and sets bytes to what it read: false to end the walk there.
// Returns false on a failed skip or an abort; true when the file ended or a
// read ended the walk.
template <typename Skip, typename Read>
bool WalkChunks(uint32_t precision, Skip&& skip, Read&& read) {
  int32_t chunk = 3;  // the first chunk counts 4, which every precision divides
  for (;;) {
    if (AbortRequested()) return false;
    chunk += 1;
    if (chunk % static_cast<int32_t>(precision) != 0) {
      if (!skip()) return false;
      continue;
    }
    DWORD bytes = 0;
    if (!read(bytes)) return true;
    if (bytes == 0) return true;
  }
}

// True when both open files are equal on every chunk that precision compares
// and end at the same compared chunk; false at the first difference, on a
// failed read or seek, and on an abort. failed, when given, is set to the file
// whose read or seek failed, and to null otherwise.
BOOL CompareFileChunks(HANDLE leader, HANDLE follower, uint32_t precision, BYTE* leaderBuffer, BYTE* followerBuffer,
                       HANDLE* failed = nullptr);
