// The walk on many threads, its listings read ahead a subtree at a time,
// against the walk on one: on trees of many small folders with links into
// and out of the tree, loops, several links to one folder, excluded names,
// unreadable folders and paths too long, the same rows in the same order and
// the same counts of what was passed over; and an abort in the walk ends it
// on every thread.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/candidate_table.h"
#include "engine/folder_walk.h"
#include "engine/search_threads.h"
#include "tests/engine/scan_fixture.h"

namespace {

// Folders 1 to 6 deep with a file or two each, most of a few sizes.
void LayManySmallFolders(TempTree& tree, const TempTree& outside, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::string> folders = {"top"};
  for (int i = 0; i < 400; ++i) {
    const std::string& parent = folders[random() % folders.size()];
    if (std::count(parent.begin(), parent.end(), '/') >= 5) continue;
    folders.push_back(parent + Numbered("/d", i));
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    for (uint32_t f = 0; f < 1 + random() % 2; ++f) {
      tree.Write(folders[i] + Numbered("/f", f), std::string(1 + random() % 6, 'c'));
    }
    if (random() % 9 == 0) tree.Write(folders[i] + "/left.skip", "x");
    if (random() % 13 == 0) tree.Write(folders[i] + "/excluded/inside", "x");
  }
  // Links: up the path (loops), to the top, several to one folder, across.
  tree.Write("across/a", "cc");
  tree.Write("across/b", "ccc");
  for (int l = 0; l < 24; ++l) {
    const std::string& from = folders[1 + random() % (folders.size() - 1)];  // at least two deep
    const std::string targets[] = {"..", "../..", "top", folders[1], "across"};
    const std::string& target = targets[random() % 5];
    tree.LinkFolder(from + Numbered("/link", l), target[0] == '.' ? target : tree.At(target).string());
  }
  // Out of the tree, reached twice.
  tree.LinkFolder(folders[1] + "/out", outside.Root().string());
  tree.LinkFolder(folders[2] + "/out-again", outside.Root().string());
  // Unreadable to anyone but root.
  tree.Write("top/closed/hidden", "cc");
  std::filesystem::permissions(tree.At("top/closed"), std::filesystem::perms::none);
  // Paths that pass 259 characters below a folder that fits.
  std::string deep = "top/" + std::string(60, 'l');
  while (tree.At(deep).native().size() < MAX_PATH - 40) deep += "/" + std::string(60, 'l');
  tree.Write(deep + "/" + std::string(60, 'n'), "cc");
  tree.Write(deep + "/fits", "cc");
}

struct WalkResult {
  int32_t status;
  std::vector<Row> rows;  // every grouped row, kept
  PassedOver passedOver;
};

WalkResult Search(const TempTree& tree, ScanSettings options, uint32_t threads) {
  RequestedThreads = threads;
  StoreGroupedRows(true);
  ScanOutcome outcome = RunScanOf(tree, options, {""}, {"*.skip", "excluded"});
  StoreGroupedRows(false);
  RequestedThreads = 0;
  WalkResult result{outcome.status, {}, PassedOverCounts};
  const std::string root = tree.Root().generic_string() + "/";
  WideString path;
  for (uint32_t i = 0; FileTable != nullptr && i < GroupedCount; ++i) {
    CandidatePath(FileTable[i], path);
    result.rows.push_back({FromWide(path.c_str()).generic_string().substr(root.size()), FileTable[i].Group});
  }
  ReleaseGroupedRows();
  return result;
}

}  // namespace

TEST(WalkThreads, ManyThreadsGiveTheRowsOrderAndCountsOfOne) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    TempTree tree;
    TempTree outside;
    outside.Write("o1", "cc");
    outside.Write("deeper/o2", "ccc");
    LayManySmallFolders(tree, outside, seed);
    for (ScanSettings options : {SizeOnly, DefaultScanOptions}) {
      const WalkResult one = Search(tree, options, 1);
      ASSERT_EQ(one.status, StatusCompleted);
      EXPECT_GT(one.rows.size(), 300u);
      EXPECT_GT(one.passedOver.LinksNotEntered, 0u);
      EXPECT_GT(one.passedOver.Excluded, 0u);
      EXPECT_GT(one.passedOver.TooLong, 0u);
      for (uint32_t threads : {2u, 8u, 16u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", precision " << options.Precision << ", threads "
                                        << threads);
        const WalkResult many = Search(tree, options, threads);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.rows, one.rows);
        EXPECT_EQ(std::memcmp(&many.passedOver, &one.passedOver, sizeof(PassedOver)), 0)
            << "passed over: unreadable " << many.passedOver.UnreadableFolders << " / "
            << one.passedOver.UnreadableFolders << ", too long " << many.passedOver.TooLong << " / "
            << one.passedOver.TooLong << ", links " << many.passedOver.LinksNotEntered << " / "
            << one.passedOver.LinksNotEntered << ", excluded " << many.passedOver.Excluded << " / "
            << one.passedOver.Excluded;
      }
    }
    std::filesystem::permissions(tree.At("top/closed"), std::filesystem::perms::owner_all);
  }
}

#ifndef _WIN32
// Stopped at a listing read early or late in the walk, by the walk or by a
// reader, the search ends aborted with every thread ended, no file open and
// nothing kept.
TEST(WalkThreads, AnAbortInTheWalkEndsItOnEveryThread) {
  TempTree tree;
  TempTree outside;
  LayManySmallFolders(tree, outside, 4);
  for (uint32_t threads : {2u, 8u, 16u}) {
    for (int nth : {2, 40, 300}) {
      SCOPED_TRACE(testing::Message() << "threads " << threads << ", abort at listing " << nth);
      CallPlan plan{CallFindFirstFile, nth, false, true};
      WalkResult result;
      {
        InstalledPlan installed(plan);
        result = Search(tree, SizeOnly, threads);
      }
      AbortFlag.store(0);
      EXPECT_TRUE(plan.Reached());
      EXPECT_EQ(result.status, StatusAborted);
      EXPECT_TRUE(result.rows.empty());
      EXPECT_EQ(PlatformOpenHandleCount(), 0);  // the readers' threads among them
      EXPECT_EQ(PlatformLiveAllocationCount(), 0);
    }
  }
  std::filesystem::permissions(tree.At("top/closed"), std::filesystem::perms::owner_all);
}
#endif
