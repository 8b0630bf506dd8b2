// The chunk walk: which chunks of a file a precision reads, and in what order.
// The comparison and the digest both read by it, so the digest rules a pair
// out only while both read the very same chunks.
#pragma once

#include <cstdint>

#include "engine/shared_state.h"

constexpr DWORD ChunkSize = 65536;

// Moves a file's position, past 4 GiB too; false when the move failed.
bool MoveFilePosition(HANDLE file, LONG distance, DWORD method);

// From the file's start, chunk c (counted from 0) is read when c is a multiple
// of precision (PrecisionFull, Half or Quarter: every chunk, every second,
// every fourth); the chunks between are passed by moving the file position.
// The walk ends at the first read chunk that comes back empty, the end of the
// file.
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
