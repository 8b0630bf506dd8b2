// Digests kept from earlier searches: a file whose lasting key matches in
// every field is not read again, its kept digests stand for it; any change,
// and it is read and its entry replaced. Where the cache is kept is the front
// end's business; the engine only asks and tells through DigestCache.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/content_digest.h"
#include "platform/lasting_keys.h"

// What the comparison made of one file at one precision: the digest of its
// first compared chunk and, once it was needed, a 128-bit one of every chunk
// the precision compares.
struct KeptDigests {
  uint64_t First = 0;
  bool WholeKnown = false;
  uint64_t WholeLow = 0;
  uint64_t WholeHigh = 0;
};

// Where digests are kept between searches. Asked and told on every thread of
// the search at once, from memory only: a search thread may have a table of
// open files of its own (UseOwnFileTable), where no other's descriptor works.
class DigestCache {
 public:
  virtual ~DigestCache() = default;
  // The digests kept for key at precision; false when none match every field.
  virtual bool Find(const LastingKey& key, uint32_t precision, KeptDigests& kept) = 0;
  // Keeps them, in place of whatever was kept for the same file.
  virtual void Store(const LastingKey& key, uint32_t precision, const KeptDigests& kept) = 0;
};

// The cache the searches use from now on; null, the default: none, every file
// is read and compared as it always was.
void UseDigestCache(DigestCache* cache);
bool DigestCacheInUse();
// How many files of the last search the cache spared a read.
uint64_t FilesFromCache();

// A record's digest of every compared chunk. Trusted when it was made of a
// file whose key lasts (its own or kept): two records whose trusted digests
// are equal are one group without a byte-by-byte read; an untrusted digest
// only ever rules a pair out, as the run digests do.
struct WholeDigest {
  uint64_t Low = 0;
  uint64_t High = 0;
  bool Known = false;
  bool Trusted = false;
};

// ComputeRunDigests with the cache: the digests of every record of the runs,
// taken from the cache where a file's key matches, read (and kept) where not.
// The first chunks' digests decide, as there, which files need the digest of
// every compared chunk; wholes[k] is record k's, where it is known.
bool ComputeKeptRunDigests(const std::vector<SizeRun>& runs, uint32_t threads, BYTE* const* buffers,
                           std::vector<RunDigest>& digests, std::vector<WholeDigest>& wholes);
