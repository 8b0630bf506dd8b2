// The grouped rows a search keeps for a front end that lists every group:
// the rows' order without their cut, the rows themselves as without keeping,
// and nothing kept from a search that did not complete.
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

TEST(KeptRows, EveryGroupedRecordIsKeptInTheRowsOrder) {
  struct Case {
    const char* name;
    std::function<void(TempTree&)> build;
    ScanSettings options;
    uint32_t grouped;
  };
  const Case cases[] = {
      {"groups of one size told apart by content", LayInterleavedGroups, DefaultScanOptions, 12},
      {"groups of one size by size alone", LayInterleavedGroups, SizeOnly, 12},
      {"no group", [](TempTree& t) { t.Write("a", "x"), t.Write("b", "xy"); }, SizeOnly, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    c.build(tree);
    ScanOutcome plain = RunScan(tree, c.options);
    EXPECT_EQ(FileTable, nullptr);  // kept only when asked
    KeptRows kept = RunScanKeepingRows(tree, c.options);
    EXPECT_EQ(kept.outcome.status, plain.status);
    EXPECT_EQ(kept.outcome.rows, plain.rows);
    EXPECT_EQ(GroupedCount, c.grouped);
    EXPECT_EQ(kept.tableKept, c.grouped != 0);
    EXPECT_EQ(kept.kept, plain.rows);
  }
}

TEST(KeptRows, MoreGroupedFilesThanRowsAreAllKept) {
  TempTree tree;
  tree.Write("small-1", "s");
  tree.Write("small-2", "s");
  for (int i = 0; i < 4100; ++i) tree.Write("big/" + std::to_string(i), "same size");
  ScanOutcome plain = RunScan(tree, SizeOnly);
  KeptRows kept = RunScanKeepingRows(tree, SizeOnly);
  EXPECT_EQ(kept.outcome.status, StatusCompleted);
  EXPECT_EQ(kept.outcome.rows, plain.rows);
  ASSERT_EQ(kept.outcome.rows.size(), ResultCapacity);
  EXPECT_EQ(GroupedCount, 4102u);
  ASSERT_EQ(kept.kept.size(), 4102u);
  EXPECT_TRUE(std::equal(plain.rows.begin(), plain.rows.end(), kept.kept.begin()));
  std::set<std::string> big;
  for (size_t i = 2; i < kept.kept.size(); ++i) {
    EXPECT_EQ(kept.kept[i].group, 3u);
    big.insert(kept.kept[i].path);
  }
  EXPECT_EQ(big.size(), 4100u);
}

#ifndef _WIN32
namespace {

// On one thread the memory asked for comes in this order: the blocks of kept
// names and of kept candidates, then the file table, which the kept rows are.
constexpr int TableAllocation = 3;

KeptRows RunOnOneThreadFollowing(const TempTree& tree, CallPlan& plan, ScanSettings options) {
  RequestedThreads = 1;
  KeptRows kept;
  {
    InstalledPlan installed(plan);
    kept = RunScanKeepingRows(tree, options);
  }
  RequestedThreads = 0;
  return kept;
}

}  // namespace

// The rows need no memory beside the table: refused its table, the search
// fails and keeps nothing; stopped in the walk or the comparison, it ends
// aborted and keeps nothing.
TEST(KeptRows, ASearchThatDoesNotCompleteKeepsNone) {
  struct Case {
    const char* name;
    CallPlan plan;
    ScanSettings options;
    int32_t status;
  };
  const Case cases[] = {
      {"the table refused", {CallVirtualAlloc, TableAllocation, true, false}, SizeOnly, StatusFileInfoFailed},
      {"stopped in the walk", {CallFindNextFile, 2, false, true}, SizeOnly, StatusAborted},
      {"stopped in the comparison", {CallReadFile, 2, false, true}, DefaultScanOptions, StatusAborted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    LayInterleavedGroups(tree);
    CallPlan plan = c.plan;
    KeptRows kept = RunOnOneThreadFollowing(tree, plan, c.options);
    EXPECT_TRUE(plan.Reached());
    EXPECT_EQ(kept.outcome.status, c.status);
    EXPECT_TRUE(kept.outcome.rows.empty());
    EXPECT_FALSE(kept.tableKept);
    EXPECT_EQ(PlatformLiveAllocationCount(), 0);
  }
}
#endif
