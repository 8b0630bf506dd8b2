// The digests' cache of the console on POSIX: an SQLite database, shared
// safely by searches run at once (WAL, a busy timeout). A database that
// cannot be opened, read or written is told once and the search goes on as
// without it: a cache never fails a search.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/digest_cache.h"

struct sqlite3;

// Where the cache lies when --cache names no file: $XDG_CACHE_HOME/pomiruka,
// else ~/.cache/pomiruka (its folder made 0700 and refused unless it is the
// user's own and no one else may write it), and digests.sqlite in it. Empty,
// with why, when there is no such folder to be had.
std::string DefaultDigestStorePath(std::string& problem);

// The database is read whole when it is opened and written when the search
// is done, both on the thread that opens it: the search's threads may each
// have a table of open files of their own (UseOwnFileTable), where the
// database's descriptors mean nothing, so they only ever ask and tell memory.
class DigestStore : public DigestCache {
 public:
  // Opens the database at path, made 0600 if it is new; never through a link.
  // Null, with why, when it cannot be opened or read.
  static std::unique_ptr<DigestStore> Open(const std::string& path, std::string& problem);
  ~DigestStore() override;

  bool Find(const LastingKey& key, uint32_t precision, KeptDigests& kept) override;
  void Store(const LastingKey& key, uint32_t precision, const KeptDigests& kept) override;

  // Writes what the search stored and met, and prunes the entries no search
  // has met for a while, in one transaction. False, with why, when it cannot.
  bool Finish(std::string& problem);
  // Empties the database.
  bool Clear(std::string& problem);

 private:
  DigestStore() = default;
  bool Load(std::string& problem);
  struct Place {
    uint32_t Volume;  // in volumes_
    uint32_t Precision;
    uint64_t Inode;
    bool operator==(const Place&) const = default;
  };
  struct PlaceHash {
    size_t operator()(const Place& p) const { return std::hash<uint64_t>()(p.Inode * 31 + p.Volume * 7 + p.Precision); }
  };
  struct Kept {
    uint64_t Size;
    int64_t Modified;
    int64_t Changed;
    KeptDigests Digests;
  };
  struct Stored {
    LastingKey Key;
    uint32_t Precision;
    KeptDigests Digests;
  };
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::vector<std::string> volumes_;
  std::unordered_map<std::string, uint32_t> volumeIds_;
  std::unordered_map<Place, Kept, PlaceHash> kept_;
  std::vector<Place> met_;
  std::vector<Stored> stored_;
};
