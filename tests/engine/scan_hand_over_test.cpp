// The hand-over of every grouped record to a front end's consumer: the rows'
// order without their cut, and the rows themselves as without a consumer.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "engine/search_threads.h"
#include "tests/engine/scan_fixture.h"

namespace {

// Two groups of one size that only the contents tell apart, their members met
// in turns by the walk, beside a group of another size and a file in none.
void LayInterleavedGroups(TempTree& tree) {
  for (int i = 0; i < 10; ++i) tree.Write("m" + std::to_string(i), i % 2 ? "aaaa" : "bbbb");
  tree.Write("c1", "cc");
  tree.Write("c2", "cc");
  tree.Write("lonely", "x");
}

}  // namespace

TEST(ScanHandOver, EveryGroupedRecordComesInTheRowsOrder) {
  struct Case {
    const char* name;
    std::function<void(TempTree&)> build;
    ScanSettings options;
    uint32_t grouped;
  };
  const Case cases[] = {
      {"groups of one size told apart by content", LayInterleavedGroups, DefaultScanOptions, 12},
      {"no group", [](TempTree& t) { t.Write("a", "x"), t.Write("b", "xy"); }, SizeOnly, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    c.build(tree);
    ScanOutcome plain = RunScan(tree, c.options);
    HandOver over = RunScanHandingOver(tree, c.options);
    EXPECT_EQ(over.outcome.status, plain.status);
    EXPECT_EQ(over.outcome.rows, plain.rows);
    EXPECT_EQ(GroupedCount, c.grouped);
    EXPECT_EQ(over.handed, plain.rows);
  }
}

TEST(ScanHandOver, MoreGroupedFilesThanRowsAreAllHandedOver) {
  TempTree tree;
  tree.Write("small-1", "s");
  tree.Write("small-2", "s");
  for (int i = 0; i < 4100; ++i) tree.Write("big/" + std::to_string(i), "same size");
  ScanOutcome plain = RunScan(tree, SizeOnly);
  HandOver over = RunScanHandingOver(tree, SizeOnly);
  EXPECT_EQ(over.outcome.status, StatusCompleted);
  EXPECT_EQ(over.outcome.rows, plain.rows);
  ASSERT_EQ(over.outcome.rows.size(), ResultCapacity);
  EXPECT_EQ(GroupedCount, 4102u);
  ASSERT_EQ(over.handed.size(), 4102u);
  EXPECT_TRUE(std::equal(plain.rows.begin(), plain.rows.end(), over.handed.begin()));
  std::set<std::string> big;
  for (size_t i = 2; i < over.handed.size(); ++i) {
    EXPECT_EQ(over.handed[i].group, 3u);
    big.insert(over.handed[i].path);
  }
  EXPECT_EQ(big.size(), 4100u);
}

TEST(ScanHandOver, AnAbortDuringTheHandOverStopsItAndTheSearchEndsAborted) {
  TempTree tree;
  for (int i = 0; i < 6; ++i) tree.Write("f" + std::to_string(i), "same");
  HandOver over = RunScanHandingOver(tree, SizeOnly, 3);
  EXPECT_EQ(over.outcome.status, StatusAborted);
  EXPECT_TRUE(over.outcome.rows.empty());
  EXPECT_EQ(over.handed.size(), 3u);
  EXPECT_EQ(FileTable, nullptr);
}

#ifndef _WIN32
namespace {

// On one thread the memory asked for comes in this order: the blocks of kept
// names and of kept candidates, the file table, the two comparison buffers,
// then the keys of the hand-over.
constexpr int HandOverKeys = 6;

HandOver RunOnOneThreadFollowing(const TempTree& tree, CallPlan& plan) {
  RequestedThreads = 1;
  HandOver over;
  {
    InstalledPlan installed(plan);
    over = RunScanHandingOver(tree, DefaultScanOptions);
  }
  RequestedThreads = 0;
  return over;
}

}  // namespace

TEST(ScanHandOver, WithoutRoomForItsKeysTheOrderIsTheSame) {
  TempTree tree;
  LayInterleavedGroups(tree);
  HandOver clean = RunScanHandingOver(tree, DefaultScanOptions);
  ASSERT_EQ(clean.handed.size(), 12u);
  CallPlan plan{CallVirtualAlloc, HandOverKeys, true, false};
  HandOver over = RunOnOneThreadFollowing(tree, plan);
  EXPECT_TRUE(plan.Reached());
  EXPECT_EQ(over.outcome.status, StatusCompleted);
  EXPECT_EQ(over.outcome.rows, clean.outcome.rows);
  EXPECT_EQ(over.handed, clean.handed);
  EXPECT_EQ(PlatformLiveAllocationCount(), 0);
}

// Put in group order with the sort's spare entry, the hand-over cannot do
// without it: the search fails rather than hand the records over out of order.
TEST(ScanHandOver, WithoutASpareRecordForItsOrderTheSearchFails) {
  TempTree tree;
  LayInterleavedGroups(tree);
  // No room for the hand-over's keys, and then none for the sort in place's
  // spare record.
  CallPlan spare{CallHeapAlloc, 1, true, false};
  CallPlan plan{CallVirtualAlloc, HandOverKeys, true, false};
  plan.also = &spare;
  HandOver over = RunOnOneThreadFollowing(tree, plan);
  EXPECT_TRUE(plan.Reached());
  EXPECT_TRUE(spare.Reached());
  EXPECT_EQ(over.outcome.status, StatusFileInfoFailed);
  EXPECT_TRUE(over.outcome.rows.empty());
  EXPECT_TRUE(over.handed.empty());
  EXPECT_EQ(FileTable, nullptr);
  EXPECT_EQ(PlatformLiveAllocationCount(), 0);
}
#endif
