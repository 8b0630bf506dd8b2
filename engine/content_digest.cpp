#include "engine/content_digest.h"

#include <algorithm>
#include <unordered_map>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "engine/content_compare.h"
#include "engine/scan_job.h"
#include "engine/scan_progress.h"
#include "engine/search_threads.h"

namespace {
bool ForcedCollisions = false;
}  // namespace

RunDigest Digest(LPCWSTR path, bool wholeFile, BYTE* buffer) {
  RunDigest digest{0, false, false};
  HANDLE file = OpenForComparison(path);
  if (file == INVALID_HANDLE_VALUE) return digest;
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  bool read = true;
  DWORD last = 0;
  auto skip = [&] { return MoveFilePosition(file, ChunkSize, FILE_CURRENT); };
  auto readChunk = [&](DWORD& bytes) {
    if (!ReadFile(file, buffer, ChunkSize, &bytes, nullptr)) {
      read = false;
      return false;
    }
    ScanProgress.BytesRead.fetch_add(bytes, std::memory_order_relaxed);
    XXH3_64bits_update(&state, &bytes, sizeof bytes);
    XXH3_64bits_update(&state, buffer, bytes);
    last = bytes;
    return wholeFile;
  };
  bool walked = WalkChunks(ScanOptions.Precision, skip, readChunk);
  CloseHandle(file);
  if (walked && read) {
    digest = {ForcedCollisions ? 0 : XXH3_64bits_digest(&state), true, wholeFile || last < ChunkSize};
  }
  return digest;
}

void ForceDigestCollisions(bool collide) { ForcedCollisions = collide; }

bool ComputeRunDigests(const std::vector<SizeRun>& runs, uint32_t threads, BYTE* const* buffers,
                       std::vector<RunDigest>& digests) {
  // Which record each digest is of, each run from its place in the table.
  std::vector<int32_t> records;
  for (const SizeRun& run : runs) {
    records.resize(std::max<size_t>(records.size(), run.Digests + static_cast<size_t>(run.End - run.First)));
    for (int32_t i = run.First; i < run.End; ++i) records[run.Digests + static_cast<uint32_t>(i - run.First)] = i;
  }
  digests.assign(records.size(), RunDigest{0, false, false});
  auto digestFirstChunk = [&](uint32_t worker, uint32_t k) {
    digests[k] = Digest(FileTable[records[k]].Path, false, buffers[worker]);
  };
  ForEachInParallel(threads, static_cast<uint32_t>(records.size()), digestFirstChunk);
  if (AbortRequested()) return false;

  // Where first chunks agree within a run, the whole compared content
  // decides; a file that ended within its first chunk has been digested whole.
  std::vector<uint32_t> colliding;
  std::unordered_map<uint64_t, uint32_t> seen;
  for (const SizeRun& run : runs) {
    const uint32_t n = static_cast<uint32_t>(run.End - run.First);
    seen.clear();
    for (uint32_t k = run.Digests; k < run.Digests + n; ++k) {
      if (digests[k].Known) seen[digests[k].Value] += 1;
    }
    for (uint32_t k = run.Digests; k < run.Digests + n; ++k) {
      if (digests[k].Known && !digests[k].Whole && seen[digests[k].Value] > 1) colliding.push_back(k);
    }
  }
  auto digestWhole = [&](uint32_t worker, uint32_t c) {
    uint32_t k = colliding[c];
    digests[k] = Digest(FileTable[records[k]].Path, true, buffers[worker]);
  };
  ForEachInParallel(threads, static_cast<uint32_t>(colliding.size()), digestWhole);
  return !AbortRequested();
}
