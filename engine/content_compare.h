// Grouping by content: each leader against the following files of its size,
// read in lockstep chunk by chunk and sampled by precision.
#pragma once

#include <cstdint>

#include "engine/shared_state.h"

constexpr DWORD ChunkSize = 65536;

// Groups FileTable records 0 to StoredCount - 1, which stand ordered by size.
void GroupByContent();

// Opens a record's file for reading without sharing: a file reached under a
// second path cannot be opened twice, so it never groups with itself, and
// nobody changes it while it is read.
HANDLE OpenForComparison(LPCWSTR path);

// Moves a file's position, past 4 GiB too; false when the move failed.
bool MoveFilePosition(HANDLE file, LONG distance, DWORD method);

// True when both open files are equal on every compared chunk and end at the
// same compared chunk; false at the first difference, on a failed read or
// seek, and on an abort. failed, when given, is set to the file whose read or
// seek failed, and to null otherwise.
BOOL CompareFileChunks(HANDLE leader, HANDLE follower, BYTE* leaderBuffer, BYTE* followerBuffer,
                       HANDLE* failed = nullptr);
