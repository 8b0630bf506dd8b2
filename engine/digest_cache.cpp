#include "engine/digest_cache.h"

#include <atomic>
#include <unordered_map>

#include "engine/candidate_table.h"
#include "engine/chunk_walk.h"
#include "engine/digest_hash.h"
#include "engine/scan_progress.h"
#include "engine/search_threads.h"

namespace {

DigestCache* Cache = nullptr;
std::atomic<uint64_t> FromCache{0};

// Reads the chunks the precision compares, the first into both digests and
// the rest, with every, into the 128-bit one; each chunk with its byte count,
// as Digest hashes them. False on a failed read or an abort. A file that ends
// within its first chunk has its whole digest known either way.
bool ReadDigests(HANDLE file, bool every, BYTE* buffer, KeptDigests& digests) {
  XXH3_state_t first, whole;
  XXH3_64bits_reset(&first);
  XXH3_128bits_reset(&whole);
  bool read = true, firstChunk = true, ended = false;
  auto skip = [&] { return MoveFilePosition(file, ChunkSize, FILE_CURRENT); };
  auto readChunk = [&](DWORD& bytes) {
    if (!ReadFile(file, buffer, ChunkSize, &bytes, nullptr)) return read = false;
    ScanProgress.BytesRead.fetch_add(bytes, std::memory_order_relaxed);
    if (firstChunk) {
      UpdateDigestHash(&first, &bytes, sizeof bytes);
      UpdateDigestHash(&first, buffer, bytes);
    }
    firstChunk = false;
    XXH3_128bits_update(&whole, &bytes, sizeof bytes);
    XXH3_128bits_update(&whole, buffer, bytes);
    ended = bytes < ChunkSize;
    return every;
  };
  if (!WalkChunks(ScanOptions.Precision, skip, readChunk) || !read) return false;
  digests.First = XXH3_64bits_digest(&first);
  digests.WholeKnown = every || ended;
  if (digests.WholeKnown) {
    XXH128_hash_t value = XXH3_128bits_digest(&whole);
    digests.WholeLow = value.low64;
    digests.WholeHigh = value.high64;
  }
  return true;
}

// One record's digests, from the cache where its key matches and it has
// what is asked (every: the whole digest too), else read and kept.
struct RecordDigests {
  KeptDigests Digests;
  bool Known = false;
  bool Lasting = false;  // its key lasts: what was read of it may be trusted
  bool FileKnown = false;
  bool Kept = false;  // taken from the cache, not read
  FoldedFileId File{};
};

RecordDigests DigestRecord(int32_t record, bool every, BYTE* buffer) {
  RecordDigests result;
  thread_local std::basic_string<WCHAR> path;  // each thread's room, kept from one file to the next
  CandidatePath(FileTable[record], path);
  HANDLE file = OpenForDigest(path.c_str());
  if (file == INVALID_HANDLE_VALUE) return result;
  result.FileKnown = ReadLastingIdentity(file, result.File);
  LastingKey key;
  result.Lasting = result.FileKnown && Cache != nullptr && ReadLastingKey(file, key);
  uint32_t precision = ScanOptions.Precision;
  if (result.Lasting && Cache->Find(key, precision, result.Digests) && (result.Digests.WholeKnown || !every)) {
    result.Known = result.Kept = true;
  } else {
    result.Known = ReadDigests(file, every, buffer, result.Digests);
    // The key was read before the contents: a write meanwhile changes the
    // change time, and the next search reads the file again.
    if (result.Known && result.Lasting) Cache->Store(key, precision, result.Digests);
  }
  CloseHandle(file);
  return result;
}

RunDigest RunDigestOf(const RecordDigests& record, bool whole) {
  uint64_t value = whole ? record.Digests.WholeLow : record.Digests.First;
  RunDigest digest{static_cast<uint32_t>(value & 0x1FFFFFFF), record.Known, whole, record.FileKnown, record.File};
  if (!record.FileKnown) digest.File = {};
  return digest;
}

WholeDigest WholeDigestOf(const RecordDigests& record) {
  WholeDigest whole;
  whole.Known = record.Known && record.Digests.WholeKnown;
  whole.Trusted = whole.Known && record.Lasting;
  whole.Low = record.Digests.WholeLow;
  whole.High = record.Digests.WholeHigh;
  return whole;
}

}  // namespace

void UseDigestCache(DigestCache* cache) { Cache = cache; }
bool DigestCacheInUse() { return Cache != nullptr; }
uint64_t FilesFromCache() { return FromCache.load(std::memory_order_relaxed); }

bool ComputeKeptRunDigests(const std::vector<SizeRun>& runs, uint32_t threads, BYTE* const* buffers,
                           std::vector<RunDigest>& digests, std::vector<WholeDigest>& wholes) {
  FromCache.store(0, std::memory_order_relaxed);
  size_t count = runs.empty() ? 0 : runs.back().Digests + static_cast<size_t>(runs.back().End - runs.back().First);
  std::vector<RecordDigests> records(count);
  auto firstChunk = [&](uint32_t worker, uint32_t k) {
    records[k] = DigestRecord(RecordOf(runs, k), false, buffers[worker]);
  };
  ForEachInParallel(threads, static_cast<uint32_t>(count), firstChunk);
  if (AbortRequested()) return false;

  // Within a run, records whose first chunks agree are told by every
  // compared chunk: all of them, so that their digests are alike.
  std::vector<uint32_t> colliding;
  std::vector<bool> byWhole(count, false);
  std::unordered_map<uint64_t, uint32_t> seen;
  for (const SizeRun& run : runs) {
    const uint32_t n = static_cast<uint32_t>(run.End - run.First);
    seen.clear();
    for (uint32_t k = run.Digests; k < run.Digests + n; ++k) {
      if (records[k].Known) seen[records[k].Digests.First] += 1;
    }
    for (uint32_t k = run.Digests; k < run.Digests + n; ++k) {
      if (!records[k].Known || seen[records[k].Digests.First] < 2) continue;
      byWhole[k] = true;
      if (!records[k].Digests.WholeKnown) colliding.push_back(k);
    }
  }
  auto everyChunk = [&](uint32_t worker, uint32_t c) {
    uint32_t k = colliding[c];
    records[k] = DigestRecord(RecordOf(runs, k), true, buffers[worker]);
  };
  ForEachInParallel(threads, static_cast<uint32_t>(colliding.size()), everyChunk);
  if (AbortRequested()) return false;

  FromCache.store(0, std::memory_order_relaxed);
  digests.assign(count, RunDigest{0, false, false, false, {}});
  wholes.assign(count, WholeDigest());
  for (size_t k = 0; k < count; ++k) {
    // A record whose whole digest could not be had (a failed read, a file
    // changed since) rules nothing out.
    bool whole = byWhole[k];
    if (whole && !records[k].Digests.WholeKnown) records[k].Known = false;
    digests[k] = RunDigestOf(records[k], whole);
    if (records[k].Kept) FromCache.fetch_add(1, std::memory_order_relaxed);
    wholes[k] = WholeDigestOf(records[k]);
  }
  return true;
}
