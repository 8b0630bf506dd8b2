#include "engine/content_digest.h"

#include <unordered_map>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "engine/content_compare.h"
#include "engine/scan_job.h"
#include "engine/scan_progress.h"

namespace {

bool ForcedCollisions = false;

// Reads a file the way CompareFileChunks does and hashes what it compares:
// the first compared chunk only, or every compared chunk with its byte count.
RunDigest Digest(LPCWSTR path, bool wholeFile, BYTE* buffer) {
  RunDigest digest{0, false, false};
  HANDLE file = OpenForComparison(path);
  if (file == INVALID_HANDLE_VALUE) return digest;
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  int32_t chunk = 3;
  DWORD read = 1;
  bool ok = true;
  while (ok && read != 0) {
    chunk += 1;
    if (AbortRequested()) {
      ok = false;
    } else if (chunk % static_cast<int32_t>(ScanOptions.Precision) != 0) {
      ok = MoveFilePosition(file, ChunkSize, FILE_CURRENT);
      continue;
    } else {
      ok = ReadFile(file, buffer, ChunkSize, &read, nullptr) != FALSE;
    }
    if (!ok) break;
    ScanProgress.BytesRead.fetch_add(read, std::memory_order_relaxed);
    XXH3_64bits_update(&state, &read, sizeof read);
    XXH3_64bits_update(&state, buffer, read);
    if (!wholeFile) break;
  }
  CloseHandle(file);
  if (ok) digest = {ForcedCollisions ? 0 : XXH3_64bits_digest(&state), true, wholeFile || read < ChunkSize};
  return digest;
}

}  // namespace

void ForceDigestCollisions(bool collide) { ForcedCollisions = collide; }

bool ComputeRunDigests(int32_t first, int32_t end, BYTE* buffer, std::vector<RunDigest>& digests) {
  const size_t n = static_cast<size_t>(end - first);
  digests.assign(n, RunDigest{0, false, false});
  std::unordered_map<uint64_t, uint32_t> seen;
  for (size_t k = 0; k < n; ++k) {
    if (AbortRequested()) return false;
    digests[k] = Digest(FileTable[first + k].Path, false, buffer);
    if (digests[k].Known) seen[digests[k].Value] += 1;
  }
  // Where first chunks agree, the whole compared content decides; a file that
  // ended within its first chunk has been digested whole already.
  for (size_t k = 0; k < n; ++k) {
    if (AbortRequested()) return false;
    if (digests[k].Known && !digests[k].Whole && seen[digests[k].Value] > 1) {
      digests[k] = Digest(FileTable[first + k].Path, true, buffer);
    }
  }
  return true;
}
