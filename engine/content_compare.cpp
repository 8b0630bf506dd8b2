// Each record not yet grouped leads in turn; the following records of its size
// that are not yet grouped are compared with it, and those found equal join
// its group. Only the leader is compared with the others.

#include "engine/content_compare.h"

#include <cstring>

#include "engine/scan_job.h"
#include "engine/scan_progress.h"

namespace {

bool Aborted() { return AbortFlag.load(std::memory_order_acquire) != 0; }

HANDLE OpenForComparison(LPCWSTR path) {
  // No sharing: a file reached under a second path cannot be opened twice, so
  // it never groups with itself, and nobody changes it while it is read.
  return CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Moves a file's position; the high part lets it pass 4 GiB.
bool Seek(HANDLE file, LONG distance, DWORD method) {
  LONG high = 0;
  DWORD low = SetFilePointer(file, distance, &high, method);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

void CompareFollowers(int32_t leaderIndex, HANDLE leader, BYTE* leaderBuffer, BYTE* followerBuffer) {
  FileRecord& lead = FileTable[leaderIndex];
  for (int32_t j = leaderIndex + 1; j < StoredCount; ++j) {
    if (Aborted()) return;
    FileRecord& follower = FileTable[j];
    if (follower.Group != 0) continue;
    if (follower.Size != lead.Size) return;  // ordered by size: no later record can match
    HANDLE file = OpenForComparison(follower.Path);
    if (file == INVALID_HANDLE_VALUE) continue;
    if (CompareFileChunks(leader, file, leaderBuffer, followerBuffer)) {
      follower.Group = static_cast<uint32_t>(leaderIndex) + 1;
      lead.Group = static_cast<uint32_t>(leaderIndex) + 1;
    }
    ScanProgress.FilesCompared.fetch_add(1, std::memory_order_relaxed);
    CloseHandle(file);
  }
}

}  // namespace

void GroupByContent() {
  auto* leaderBuffer = static_cast<BYTE*>(VirtualAlloc(nullptr, ChunkSize, MEM_COMMIT, PAGE_READWRITE));
  if (leaderBuffer == nullptr) return;
  auto* followerBuffer = static_cast<BYTE*>(VirtualAlloc(nullptr, ChunkSize, MEM_COMMIT, PAGE_READWRITE));
  if (followerBuffer == nullptr) {
    VirtualFree(leaderBuffer, 0, MEM_RELEASE);
    return;
  }
  for (int32_t i = 0; i + 1 < StoredCount; ++i) {
    if (Aborted()) break;
    if (FileTable[i].Group != 0) continue;
    HANDLE leader = OpenForComparison(FileTable[i].Path);
    if (leader == INVALID_HANDLE_VALUE) continue;
    CompareFollowers(i, leader, leaderBuffer, followerBuffer);
    CloseHandle(leader);
  }
  VirtualFree(followerBuffer, 0, MEM_RELEASE);
  VirtualFree(leaderBuffer, 0, MEM_RELEASE);
}

BOOL CompareFileChunks(HANDLE leader, HANDLE follower, BYTE* leaderBuffer, BYTE* followerBuffer) {
  if (!Seek(leader, 0, FILE_BEGIN)) return FALSE;
  std::memset(leaderBuffer, 0, ChunkSize);
  std::memset(followerBuffer, 0, ChunkSize);

  int32_t chunk = 3;
  DWORD leaderRead = 1;  // not yet read
  while (leaderRead != 0) {
    if (Aborted()) return FALSE;
    chunk += 1;
    if (chunk % static_cast<int32_t>(ScanOptions.Precision) != 0) {
      // A skipped chunk is passed by moving both positions, not by reading.
      if (!Seek(leader, ChunkSize, FILE_CURRENT) || !Seek(follower, ChunkSize, FILE_CURRENT)) return FALSE;
      continue;
    }
    DWORD followerRead = 0;
    // A failed read makes the files unequal: two unreadable files are no copies.
    if (!ReadFile(leader, leaderBuffer, ChunkSize, &leaderRead, nullptr)) return FALSE;
    if (!ReadFile(follower, followerBuffer, ChunkSize, &followerRead, nullptr)) return FALSE;
    ScanProgress.BytesRead.fetch_add(static_cast<uint64_t>(leaderRead) + followerRead, std::memory_order_relaxed);
    if (leaderRead != followerRead) return FALSE;
    // The whole buffers: past a short read both still hold equal bytes or zeros.
    if (std::memcmp(leaderBuffer, followerBuffer, ChunkSize) != 0) return FALSE;
  }
  return TRUE;
}
