/*
 * Checks StableSort for order, stability and cost, then its helpers RotateRange and UpperBound on
 * their own. The sorting tests build tagged records with Records, sort them with a C-style
 * comparator and read the tags back. The tests that call a helper directly fill the shared
 * SortState first and clear its Scratch pointer afterwards.
 */
#include "engine/stable_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/scan_job.h"

namespace {

// Records keyed by size; the group field carries the input position, so the
// order of equal keys shows whether the sort kept it.
std::vector<FileRecord> Records(const std::vector<uint64_t>& sizes) {
  std::vector<FileRecord> records(sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    records[i] = FileRecord{};
    records[i].Size = sizes[i];
    records[i].Group = static_cast<uint32_t>(i);
  }
  return records;
}

std::vector<uint32_t> Positions(const std::vector<FileRecord>& records) {
  std::vector<uint32_t> out;
  for (const FileRecord& r : records) out.push_back(r.Group);
  return out;
}

// The comparator takes no context argument, so the count lives in a global; a test must zero it
// before each sort it measures.
int Comparisons = 0;
int32_t CountingBySize(const void* a, const void* b) {
  ++Comparisons;
  return CompareBySize(a, b);
}

}  // namespace

TEST(StableSort, MatchesLibraryStableSortOnRandomArraysWithManyEqualKeys) {
  std::mt19937 random(20261221);
  std::vector<uint32_t> lengths;
  // Every length from 0 to 17 covers the empty and single-element cases and both sides of one
  // 16-element block; the longer ones sit around merge widths.
  for (uint32_t n = 0; n <= 17; ++n) lengths.push_back(n);
  for (uint32_t n : {31u, 32u, 33u, 47u, 48u, 49u, 64u, 65u, 100u, 1000u, 4097u, 20000u}) lengths.push_back(n);

  for (uint32_t n : lengths) {
    for (uint64_t distinct : {1ull, 2ull, 5ull, 50ull, 1ull << 40}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " distinct keys=" << distinct);
      std::vector<uint64_t> sizes(n);
      // One distinct key makes all records equal, and 5 gives only 0, 3, 6, 9 and 12. For the
      // widest setting a second random number is added, so equal keys become rare.
      for (auto& s : sizes) s = random() % distinct * 3 + (distinct > 50 ? random() : 0);
      std::vector<FileRecord> ours = Records(sizes);
      std::vector<FileRecord> expected = ours;
      std::stable_sort(expected.begin(), expected.end(),
                       [](const FileRecord& a, const FileRecord& b) { return a.Size < b.Size; });
      ASSERT_EQ(StableSort(ours.data(), n, CompareBySize), 1);
      // A stable order is unique for given input, so comparing positions with the library's result
      // is a complete check.
      ASSERT_EQ(Positions(ours), Positions(expected));
    }
  }
}

TEST(StableSort, DescendingRunsOfEqualKeysComeOutAscendingInInputOrder) {
  std::vector<uint64_t> sizes;
  for (uint64_t key = 40; key > 0; --key) {
    // Seven copies do not divide a block of 16, so runs of equal keys straddle block borders and
    // stability has to survive the merges too.
    for (int copy = 0; copy < 7; ++copy) sizes.push_back(key);
  }
  std::vector<FileRecord> records = Records(sizes);
  ASSERT_EQ(StableSort(records.data(), static_cast<uint32_t>(records.size()), CompareBySize), 1);
  for (size_t i = 1; i < records.size(); ++i) {
    ASSERT_LE(records[i - 1].Size, records[i].Size);
    if (records[i - 1].Size == records[i].Size) {
      ASSERT_LT(records[i - 1].Group, records[i].Group);
    }
  }
}

TEST(StableSort, EqualSizesKeepTheirOrder) {
  // A, B, C, D of sizes 5, 3, 5, 3 sort as B, D, A, C.
  std::vector<FileRecord> records = Records({5, 3, 5, 3});
  ASSERT_EQ(StableSort(records.data(), 4, CompareBySize), 1);
  EXPECT_EQ(Positions(records), (std::vector<uint32_t>{1, 3, 0, 2}));
}

TEST(StableSort, SortedInputCostsTheBlockPassesAndOneComparisonPerMerge) {
  struct Case {
    uint32_t count;
    int comparisons;
  };
  // 17: one block, a lone element, one merge. 33: two blocks merged, then the
  // lone 33rd at width 32. 48: the third block waits at width 16.
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{16, 15}, Case{17, 16}, Case{33, 32}, Case{48, 47}}) {
    SCOPED_TRACE(c.count);
    std::vector<uint64_t> sizes(c.count);
    // Dividing by 3 keeps the input sorted but puts equal keys on the block borders: elements 15
    // and 16 both get 5. The merge's single comparison must therefore accept equal keys as already
    // in order.
    for (uint32_t i = 0; i < c.count; ++i) sizes[i] = i / 3;
    std::vector<FileRecord> records = Records(sizes);
    Comparisons = 0;
    ASSERT_EQ(StableSort(records.data(), c.count, CountingBySize), 1);
    // For 48 that is 15 comparisons in each of three blocks plus one for each of two merges, 47 in
    // all.
    EXPECT_EQ(Comparisons, c.comparisons);
    for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(records[i].Group, i);
  }
}

TEST(StableSort, GroupSortBringsMembersTogetherInTableOrder) {
  std::vector<FileRecord> records = Records({0, 0, 0, 0, 0, 0});
  const uint32_t groups[] = {4, 1, 4, 2, 1, 2};
  // The roles are swapped here: Group is the sort key and Size remembers the input position.
  for (size_t i = 0; i < records.size(); ++i) records[i].Size = i, records[i].Group = groups[i];
  ASSERT_EQ(StableSort(records.data(), 6, CompareByGroup), 1);
  std::vector<uint64_t> order;
  for (const FileRecord& r : records) order.push_back(r.Size);
  EXPECT_EQ(order, (std::vector<uint64_t>{1, 4, 3, 5, 0, 2}));
}

TEST(StableSort, RotateRangeMovesTheFirstBlockBehindTheRest) {
  std::vector<FileRecord> scratch(1);
  // RotateRange is called without StableSort, so the test sets the element size, comparator and
  // one-record scratch itself.
  SortState = {sizeof(FileRecord), CompareBySize, scratch.data()};
  for (uint32_t n = 1; n <= 12; ++n) {
    for (uint32_t k = 1; k <= n; ++k) {
      SCOPED_TRACE(testing::Message() << "k=" << k << " n=" << n);
      std::vector<uint64_t> sizes(n);
      for (uint32_t i = 0; i < n; ++i) sizes[i] = i;
      std::vector<FileRecord> records = Records(sizes);
      RotateRange(records.data(), k, n);
      std::vector<uint32_t> expected(n);
      for (uint32_t i = 0; i < n; ++i) expected[i] = i;
      // For k=2 and n=5 the order becomes 2, 3, 4, 0, 1. With k equal to n, the remainder is 0 and
      // nothing moves.
      std::rotate(expected.begin(), expected.begin() + (k % n), expected.end());
      EXPECT_EQ(Positions(records), expected);
    }
  }
  // The scratch vector dies with this test, so the global must not keep pointing into it.
  SortState.Scratch = nullptr;
}

TEST(StableSort, UpperBoundCountsEqualKeysBeforeTheKey) {
  std::vector<FileRecord> scratch(1);
  SortState = {sizeof(FileRecord), CompareBySize, scratch.data()};
  std::vector<FileRecord> records = Records({1, 2, 2, 2, 5});
  struct Case {
    uint64_t key;
    uint32_t expected;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 4}, Case{3, 4}, Case{5, 5}, Case{9, 5}}) {
    FileRecord key{};
    key.Size = c.key;
    // The result is the index just past the equal keys: key 2 in 1, 2, 2, 2, 5 gives 4, where a
    // later equal record can go without overtaking them.
    EXPECT_EQ(UpperBound(records.data(), 5, &key), c.expected) << "key " << c.key;
  }
  EXPECT_EQ(UpperBound(records.data(), 0, &records[0]), 0u);
  SortState.Scratch = nullptr;
}
