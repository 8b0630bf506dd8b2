#include "engine/content_digest.h"

#include <algorithm>
#include <unordered_map>

#include "engine/chunk_walk.h"
#include "engine/digest_hash.h"
#include "engine/candidate_table.h"
#include "engine/scan_job.h"
#include "engine/scan_progress.h"
#include "engine/search_threads.h"
#include "platform/exact_paths.h"

namespace {

bool ForcedCollisions = false;

}  // namespace

// A digest only ever rules a pair out, so its read needs no exclusive access:
// sharing everything, the same file met under two paths at once on two threads
// is digested under both instead of coming out unknown and compared with
// every file of its size; nor does it lock out other processes.
HANDLE OpenForDigest(LPCWSTR path) {
  return CreateFileW(OpenName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads a file by the chunk walk CompareFileChunks reads it by and hashes what
// it compares: the first compared chunk only, or every compared chunk with its
// byte count.
RunDigest Digest(LPCWSTR path, bool wholeFile, BYTE* buffer) {
  RunDigest digest{0, false, false, false, {}};
  HANDLE file = OpenForDigest(path);
  if (file == INVALID_HANDLE_VALUE) return digest;
  // Compared after the file is closed, so only where that holds.
  digest.FileKnown = ReadLastingIdentity(file, digest.File);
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
    UpdateDigestHash(&state, &bytes, sizeof bytes);
    UpdateDigestHash(&state, buffer, bytes);
    last = bytes;
    return wholeFile;
  };
  bool walked = WalkChunks(ScanOptions.Precision, skip, readChunk);
  CloseHandle(file);
  if (walked && read) {
    digest.Value = ForcedCollisions ? 0 : static_cast<uint32_t>(XXH3_64bits_digest(&state) & 0x1FFFFFFF);
    digest.Known = true;
    digest.Whole = wholeFile || last < ChunkSize;
  }
  return digest;
}

void ForceDigestCollisions(bool collide) { ForcedCollisions = collide; }

// The runs lie in the digest table one after another, so the last run
// starting at or before k holds it. No table of records, which would cost 4
// bytes a file beside the digests.
int32_t RecordOf(const std::vector<SizeRun>& runs, uint32_t k) {
  auto after = std::upper_bound(runs.begin(), runs.end(), k,
                                [](uint32_t digest, const SizeRun& run) { return digest < run.Digests; });
  const SizeRun& run = *(after - 1);
  return run.First + static_cast<int32_t>(k - run.Digests);
}

bool ComputeRunDigests(const std::vector<SizeRun>& runs, uint32_t threads, BYTE* const* buffers,
                       std::vector<RunDigest>& digests) {
  size_t count = runs.empty() ? 0 : runs.back().Digests + static_cast<size_t>(runs.back().End - runs.back().First);
  digests.assign(count, RunDigest{0, false, false, false, {}});
  auto digestFirstChunk = [&](uint32_t worker, uint32_t k) {
    thread_local std::basic_string<WCHAR> path;  // each thread's room, kept from one file to the next
    CandidatePath(FileTable[RecordOf(runs, k)], path);
    digests[k] = Digest(path.c_str(), false, buffers[worker]);
  };
  ForEachInParallel(threads, static_cast<uint32_t>(count), digestFirstChunk);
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
    thread_local std::basic_string<WCHAR> path;  // each thread's room, kept from one file to the next
    CandidatePath(FileTable[RecordOf(runs, k)], path);
    digests[k] = Digest(path.c_str(), true, buffers[worker]);
  };
  ForEachInParallel(threads, static_cast<uint32_t>(colliding.size()), digestWhole);
  return !AbortRequested();
}
