// Digests that spare comparisons which cannot succeed. A digest only ever
// rules a pair out; two files join a group only after CompareFileChunks found
// them equal, so a collision costs time and never a wrong group.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/file_identity.h"
#include "engine/shared_state.h"

// 16 bytes, one for each record of a long run: 29 bits of digest rule out
// nearly every pair that differs, and leave room for the file's identity.
struct RunDigest {
  uint32_t Value : 29;
  uint32_t Known : 1;      // 0: could not be computed, so it rules nothing out
  uint32_t Whole : 1;      // covers every compared byte: the file ended within its first chunk
  uint32_t FileKnown : 1;  // File tells which file was read
  FoldedFileId File;
};
static_assert(sizeof(RunDigest) == 16, "a digest costs no more than its record's share");

// FileTable records First to End - 1, which share one size; Digests is where
// their digests start in the digest table.
struct SizeRun {
  int32_t First;
  int32_t End;
  uint32_t Digests;
};

// Opens a file to be digested, sharing everything.
HANDLE OpenForDigest(LPCWSTR path);

// The record whose digest stands at k in the digest table of the runs.
int32_t RecordOf(const std::vector<SizeRun>& runs, uint32_t k);

// The digest of one file, read by the chunk walk that CompareFileChunks reads
// by, hashing what the comparison compares: the first compared chunk only, or
// with wholeFile every compared chunk with its byte count. buffer holds one chunk.
RunDigest Digest(LPCWSTR path, bool wholeFile, BYTE* buffer);

// Digests of every record of the runs, which lie in the digest table one
// after another in table order, each from its Digests: of the first compared chunk, and for records whose first digests
// collide within their run, of every chunk that Precision compares. Files are
// read on up to `threads` threads, worker w with buffers[w]. False on an abort.
bool ComputeRunDigests(const std::vector<SizeRun>& runs, uint32_t threads, BYTE* const* buffers,
                       std::vector<RunDigest>& digests);

// For tests: every digest computed comes out as this value instead.
void ForceDigestCollisions(bool collide);
