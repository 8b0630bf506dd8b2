// Grouping by content: each leader against the following files of its size,
// read in lockstep chunk by chunk and sampled by precision.
#pragma once

#include <cstdint>

#include "engine/shared_state.h"

constexpr DWORD ChunkSize = 65536;

// Groups FileTable records 0 to StoredCount - 1, which stand ordered by size.
void GroupByContent();

// True when both open files are equal on every compared chunk and end at the
// same compared chunk; false at the first difference, on a failed read or
// seek, and on an abort.
BOOL CompareFileChunks(HANDLE leader, HANDLE follower, BYTE* leaderBuffer, BYTE* followerBuffer);
