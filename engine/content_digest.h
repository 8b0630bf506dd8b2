// Digests that spare comparisons which cannot succeed. A digest only ever
// rules a pair out; two files join a group only after CompareFileChunks found
// them equal, so a collision costs time and never a wrong group.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/shared_state.h"

struct RunDigest {
  uint64_t Value;
  bool Known;  // false: could not be computed, so it rules nothing out
  bool Whole;  // covers every compared byte: the file ended within its first chunk
};

// Digests of FileTable records first to end - 1, which share one size: of the
// first compared chunk, and for records whose first digests collide, of every
// chunk that Precision compares. Returns false on an abort.
bool ComputeRunDigests(int32_t first, int32_t end, BYTE* buffer, std::vector<RunDigest>& digests);

// For tests: every digest computed comes out as this value instead.
void ForceDigestCollisions(bool collide);
