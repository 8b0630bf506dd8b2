// The search with a digests' cache held in memory by the test: the groups are
// those of a search without it, and a warm cache spares every read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <tuple>

#include "engine/digest_cache.h"
#include "engine/scan_progress.h"
#include "tests/engine/scan_fixture.h"

namespace fs = std::filesystem;

namespace {

// Keeps every entry it is told, as a database would, by the whole key.
class MemoryCache : public DigestCache {
 public:
  bool Find(const LastingKey& key, uint32_t precision, KeptDigests& kept) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(Key(key, precision));
    if (found == entries_.end()) return false;
    kept = found->second;
    return true;
  }
  void Store(const LastingKey& key, uint32_t precision, const KeptDigests& kept) override {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_[Key(key, precision)] = kept;
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

 private:
  typedef std::tuple<std::string, uint64_t, uint64_t, int64_t, int64_t, uint32_t> Whole;
  static Whole Key(const LastingKey& key, uint32_t precision) {
    return {std::string(key.Volume), key.Inode, key.Size, key.Modified, key.Changed, precision};
  }
  std::mutex mutex_;
  std::map<Whole, KeptDigests> entries_;
};

// Uses the cache while it lives.
struct UsingCache {
  explicit UsingCache(DigestCache& cache) { UseDigestCache(&cache); }
  ~UsingCache() { UseDigestCache(nullptr); }
};

std::string Bytes(std::mt19937_64& rng, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

}  // namespace

TEST(DigestCache, AWarmCacheGroupsAsWithoutItAndReadsNoByte) {
  TempTree tree;
  std::mt19937_64 rng(1);
  const std::string large = Bytes(rng, 5 * 65536 + 17);
  std::string lateDifference = large;
  lateDifference[4 * 65536] ^= 1;
  tree.Write("large-1", large);
  tree.Write("large-2", large);
  tree.Write("large-late", lateDifference);
  for (int i = 0; i < 6; ++i) tree.Write(Numbered("run/f", i), Bytes(rng, 4096));
  tree.Write("run/copy", ReadWholeFile(tree.At("run/f3")));
  tree.Write("small-a", "same");
  tree.Write("small-b", "same");
  tree.Write("small-c", "else");
  ASSERT_EQ(link(tree.At("large-1").c_str(), tree.At("large-1-link").c_str()), 0);

  for (uint32_t precision : {PrecisionFull, PrecisionHalf, PrecisionQuarter}) {
    SCOPED_TRACE(precision);
    const ScanSettings options = {1, 1, precision};
    ScanOutcome without = RunScan(tree, options);
    ASSERT_EQ(without.status, StatusCompleted);
    MemoryCache cache;
    UsingCache using_(cache);
    ScanOutcome cold = RunScan(tree, options);
    EXPECT_EQ(cold.rows, without.rows);
    EXPECT_GT(cache.Size(), 0u);
    // None but the hard link's second path, which may find what its first just stored.
    EXPECT_LE(FilesFromCache(), 1u);
    ScanOutcome warm = RunScan(tree, options);
    EXPECT_EQ(warm.rows, without.rows);
    EXPECT_EQ(ScanProgress.BytesRead.load(), 0u);
    // Every file whose size another shares; the hard link's file is one of them twice.
    EXPECT_EQ(FilesFromCache(), 14u);
  }
}

TEST(DigestCache, KeptDigestsStandOnlyWhileTheFileIsUnchanged) {
  TempTree tree;
  std::mt19937_64 rng(2);
  const std::string content = Bytes(rng, 3 * 65536);
  tree.Write("a", content);
  tree.Write("b", content);
  MemoryCache cache;
  UsingCache using_(cache);
  ASSERT_EQ(RunScan(tree).rows.size(), 2u);
  // Written in place: its change time moves, whatever its modification time says.
  std::string changed = content;
  changed[2 * 65536] ^= 1;
  struct stat before {};
  ASSERT_EQ(stat(tree.At("b").c_str(), &before), 0);
  tree.Write("b", changed);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.At("b").c_str(), times, 0), 0);
  EXPECT_TRUE(RunScan(tree).rows.empty());
  EXPECT_EQ(FilesFromCache(), 1u);
}
