#include "cli/digest_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

// An entry no search has met for this long is pruned: its file is gone, or
// lies where no search looks any more.
constexpr int64_t PruneAfterSeconds = 60 * 24 * 3600;
// How long a search waits for another that is writing the cache.
constexpr int BusyMilliseconds = 5000;
constexpr int RetryMilliseconds = 20;
constexpr int SchemaVersion = 1;

const char Schema[] =
    "CREATE TABLE IF NOT EXISTS digests("
    " volume TEXT NOT NULL, inode INTEGER NOT NULL, precision INTEGER NOT NULL,"
    " size INTEGER NOT NULL, modified INTEGER NOT NULL, changed INTEGER NOT NULL,"
    " first INTEGER NOT NULL, whole BLOB, met INTEGER NOT NULL,"
    " PRIMARY KEY (volume, inode, precision)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS digests_met ON digests(met);";

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::string SystemWords(int error) { return std::string(std::strerror(error)); }

// A folder of the user's own that no one else may write, made where missing.
bool OwnFolder(const std::string& path, bool tighten, std::string& problem) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = path + ": " + SystemWords(errno);
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    problem = path + ": " + SystemWords(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  bool own = st.st_uid == geteuid();
  if (own && tighten && (st.st_mode & 0077) != 0 && fchmod(fd, 0700) == 0) st.st_mode &= ~0077;
  close(fd);
  if (!own || (st.st_mode & 0022) != 0) {
    problem = path + ": " + SystemWords(EPERM);
    return false;
  }
  return true;
}

}  // namespace

std::string DefaultDigestStorePath(std::string& problem) {
  // A relative XDG_CACHE_HOME is no place at all.
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.cache";
  } else {
    problem = "XDG_CACHE_HOME, HOME";
    return std::string();
  }
  if (!OwnFolder(base, false, problem) || !OwnFolder(base + "/pomiruka", true, problem)) return std::string();
  return base + "/pomiruka/digests.sqlite";
}

std::unique_ptr<DigestStore> DigestStore::Open(const std::string& path, std::string& problem) {
  // Made 0600 before SQLite sees it; its journals take the file's mode.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  std::unique_ptr<DigestStore> store(new DigestStore());
  int opened = sqlite3_open_v2(path.c_str(), &store->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (opened != SQLITE_OK) {
    problem = store->db_ != nullptr ? sqlite3_errmsg(store->db_) : sqlite3_errstr(opened);
    return nullptr;
  }
  sqlite3_busy_timeout(store->db_, BusyMilliseconds);
  // Two runs that find the database new both turn it to WAL: SQLite answers
  // one of them busy at once, not after the timeout, lest both wait forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyMilliseconds);
  while (!store->Load(problem)) {
    int code = sqlite3_errcode(store->db_);
    if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(RetryMilliseconds));
  }
  return store;
}

bool DigestStore::Load(std::string& problem) {
  volumes_.clear();
  volumeIds_.clear();
  kept_.clear();
  sqlite3_stmt* version = nullptr;
  int schema = -1;
  if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &version, nullptr) == SQLITE_OK &&
      sqlite3_step(version) == SQLITE_ROW) {
    schema = sqlite3_column_int(version, 0);
  }
  sqlite3_finalize(version);
  bool ready = schema == SchemaVersion;
  if (schema == 0) {
    std::string made =
        std::string("PRAGMA journal_mode=WAL;") + Schema + "PRAGMA user_version=" + std::to_string(SchemaVersion) + ";";
    ready = sqlite3_exec(db_, made.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  } else if (ready) {
    ready = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_stmt* all = nullptr;
  ready = ready && sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK &&
          sqlite3_prepare_v2(db_, "SELECT volume, inode, precision, size, modified, changed, first, whole FROM digests",
                             -1, &all, nullptr) == SQLITE_OK;
  int step = SQLITE_DONE;
  while (ready && (step = sqlite3_step(all)) == SQLITE_ROW) {
    const unsigned char* volume = sqlite3_column_text(all, 0);
    if (volume == nullptr) continue;
    auto [id, added] = volumeIds_.try_emplace(reinterpret_cast<const char*>(volume), volumes_.size());
    if (added) volumes_.push_back(id->first);
    Place place{id->second, static_cast<uint32_t>(sqlite3_column_int(all, 2)),
                static_cast<uint64_t>(sqlite3_column_int64(all, 1))};
    Kept kept{static_cast<uint64_t>(sqlite3_column_int64(all, 3)), sqlite3_column_int64(all, 4),
              sqlite3_column_int64(all, 5), KeptDigests()};
    kept.Digests.First = static_cast<uint64_t>(sqlite3_column_int64(all, 6));
    if (sqlite3_column_type(all, 7) == SQLITE_BLOB && sqlite3_column_bytes(all, 7) == 16) {
      const unsigned char* whole = static_cast<const unsigned char*>(sqlite3_column_blob(all, 7));
      std::memcpy(&kept.Digests.WholeLow, whole, 8);
      std::memcpy(&kept.Digests.WholeHigh, whole + 8, 8);
      kept.Digests.WholeKnown = true;
    }
    kept_[place] = kept;
  }
  sqlite3_finalize(all);
  if (ready && step == SQLITE_DONE) return true;
  problem = schema > SchemaVersion ? std::string("made by a later version") : std::string(sqlite3_errmsg(db_));
  return false;
}

DigestStore::~DigestStore() { sqlite3_close(db_); }

bool DigestStore::Find(const LastingKey& key, uint32_t precision, KeptDigests& kept) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto volume = volumeIds_.find(key.Volume);
  if (volume == volumeIds_.end()) return false;
  Place place{volume->second, precision, key.Inode};
  auto found = kept_.find(place);
  // Every field, or the file is read again.
  if (found == kept_.end() || found->second.Size != key.Size || found->second.Modified != key.Modified ||
      found->second.Changed != key.Changed) {
    return false;
  }
  kept = found->second.Digests;
  met_.push_back(place);
  return true;
}

void DigestStore::Store(const LastingKey& key, uint32_t precision, const KeptDigests& kept) {
  std::lock_guard<std::mutex> lock(mutex_);
  stored_.push_back({key, precision, kept});
}

bool DigestStore::Finish(std::string& problem) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* store = nullptr;
  sqlite3_stmt* meet = nullptr;
  sqlite3_stmt* prune = nullptr;
  bool written =
      sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db_,
                         "INSERT OR REPLACE INTO digests(volume, inode, precision, size, modified,"
                         " changed, first, whole, met) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                         -1, &store, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db_, "UPDATE digests SET met = ?4 WHERE volume = ?1 AND inode = ?2 AND precision = ?3", -1,
                         &meet, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db_, "DELETE FROM digests WHERE met < ?1", -1, &prune, nullptr) == SQLITE_OK;
  const int64_t now = Now();
  for (size_t i = 0; written && i < met_.size(); ++i) {
    const Place& place = met_[i];
    sqlite3_reset(meet);
    sqlite3_bind_text(meet, 1, volumes_[place.Volume].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(meet, 2, static_cast<sqlite3_int64>(place.Inode));
    sqlite3_bind_int(meet, 3, static_cast<int>(place.Precision));
    sqlite3_bind_int64(meet, 4, now);
    written = sqlite3_step(meet) == SQLITE_DONE;
  }
  for (size_t i = 0; written && i < stored_.size(); ++i) {
    const Stored& entry = stored_[i];
    unsigned char whole[16];
    std::memcpy(whole, &entry.Digests.WholeLow, 8);
    std::memcpy(whole + 8, &entry.Digests.WholeHigh, 8);
    sqlite3_reset(store);
    sqlite3_bind_text(store, 1, entry.Key.Volume, -1, SQLITE_STATIC);
    sqlite3_bind_int64(store, 2, static_cast<sqlite3_int64>(entry.Key.Inode));
    sqlite3_bind_int(store, 3, static_cast<int>(entry.Precision));
    sqlite3_bind_int64(store, 4, static_cast<sqlite3_int64>(entry.Key.Size));
    sqlite3_bind_int64(store, 5, entry.Key.Modified);
    sqlite3_bind_int64(store, 6, entry.Key.Changed);
    sqlite3_bind_int64(store, 7, static_cast<sqlite3_int64>(entry.Digests.First));
    if (entry.Digests.WholeKnown) {
      sqlite3_bind_blob(store, 8, whole, sizeof whole, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(store, 8);
    }
    sqlite3_bind_int64(store, 9, now);
    written = sqlite3_step(store) == SQLITE_DONE;
  }
  if (written) {
    sqlite3_bind_int64(prune, 1, now - PruneAfterSeconds);
    written = sqlite3_step(prune) == SQLITE_DONE;
  }
  written = written && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!written) {
    problem = sqlite3_errmsg(db_);
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(store);
  sqlite3_finalize(meet);
  sqlite3_finalize(prune);
  met_.clear();
  stored_.clear();
  return written;
}

bool DigestStore::Clear(std::string& problem) {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_.clear();
  met_.clear();
  stored_.clear();
  if (sqlite3_exec(db_, "DELETE FROM digests", nullptr, nullptr, nullptr) != SQLITE_OK) {
    problem = sqlite3_errmsg(db_);
    return false;
  }
  // The file shrinks back, but only when no one else has it open.
  sqlite3_exec(db_, "VACUUM", nullptr, nullptr, nullptr);
  return true;
}
