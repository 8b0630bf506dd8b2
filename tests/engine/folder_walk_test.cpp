// Which folders a search enters, and what it counts as passed over: links that
// lead to a folder twice, kernel file systems, mount roots, listings that fail.
#include "engine/folder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/file_identity.h"
#include "engine/scan_job.h"
#include "engine/search_threads.h"
#include "platform/held_files.h"
#include "tests/engine/scan_fixture.h"
#include "tests/engine/walk_order.h"

#ifndef _WIN32
#include "tests/support/test_mount.h"
#endif

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Paths(const std::vector<Row>& rows) {
  std::vector<std::string> paths;
  for (const Row& r : rows) paths.push_back(r.path);
  return paths;
}

// The rows of the two-links tree from level on, in walk order: each folder's
// file, and the next level's rows where the first of its two links stands.
void LinkTreeRows(const TempTree& tree, int level, int levels, const std::string& shown,
                  std::vector<std::string>& rows) {
  fs::path real = level == 0 ? tree.At("search/d0") : tree.At(Numbered("levels/d", level));
  bool entered = false;
  for (const std::string& name : NamesInWalkOrder(real)) {
    if (name == "f") rows.push_back(shown + "/f");
    if ((name == "l0" || name == "l1") && !entered && level < levels) {
      entered = true;
      LinkTreeRows(tree, level + 1, levels, shown + "/" + name, rows);
    }
  }
}

}  // namespace

// Folders d0 to d24, each holding a file and two links to the next: 25
// folders, 2^24 paths. Each folder is entered once, through the first link met,
// and the other link of each level is counted.
TEST(FolderWalk, ATreeOfTwoLinksALevelIsWalkedOnce) {
  constexpr int Levels = 24;
  TempTree tree;
  tree.Write("search/d0/f", "same");
  for (int level = 1; level <= Levels; ++level) tree.Write(Numbered("levels/d", level) + "/f", "same");
  tree.LinkFolder("search/d0/l0", "../../levels/d1");
  tree.LinkFolder("search/d0/l1", "../../levels/d1");
  for (int level = 1; level < Levels; ++level) {
    std::string folder = Numbered("levels/d", level);
    tree.LinkFolder(folder + "/l0", Numbered("../d", level + 1));
    tree.LinkFolder(folder + "/l1", Numbered("../d", level + 1));
  }
  std::vector<std::string> expected;
  LinkTreeRows(tree, 0, Levels, "search/d0", expected);
  ASSERT_EQ(expected.size(), static_cast<size_t>(Levels + 1));
  const WideString search = ToWide(tree.At("search"));
  for (uint32_t threads : {1u, 8u}) {
    RequestedThreads = threads;
    for (ScanSettings options : {SizeOnly, DefaultScanOptions}) {
      SCOPED_TRACE(testing::Message() << "threads " << threads << ", precision " << options.Precision);
      ScanOutcome outcome = RunScan(tree, options, search);
      EXPECT_EQ(outcome.status, StatusCompleted);
      EXPECT_EQ(Paths(outcome.rows), expected);
      EXPECT_EQ(FileCount, Levels + 1);
      EXPECT_EQ(PassedOverCounts.LinksNotEntered, static_cast<uint32_t>(Levels));
      EXPECT_EQ(PassedOverCounts.UnreadableFolders + PassedOverCounts.TooLong + PassedOverCounts.KernelFileSystems +
                    PassedOverCounts.UnreadableFiles,
                0u);
    }
  }
  RequestedThreads = 0;
}

namespace {

using RowPaths = std::set<std::string>;

struct LinkedTree {
  const char* name;
  std::vector<std::string> files;                          // each holds "same"
  std::vector<std::pair<std::string, std::string>> links;  // the link and its target, as the link stores it
  RowPaths atSizes, atContents;                            // the rows at 0 % and at 100 %
  RowPaths atSizesReversed, atContentsReversed;            // when the second link is met first; empty: the same
  uint32_t linksNotEntered;
};

}  // namespace

// Trees where links lead into the search folder "s", out of it, into a folder
// and its subfolder, above it and round in loops. Beside each tree's own
// files, s/g holds the same contents and s/h others of the same size: at 0 %
// both join the group, at 100 % only g. Whatever the order the walk meets the
// links in, no folder is walked twice, and at 0 %, where no file is opened,
// no file is listed twice.
TEST(FolderWalk, NoFolderIsWalkedTwiceThroughLinks) {
  const LinkedTree trees[] = {
      {"a link named before the folder it leads to",
       {"s/x/f"},
       {{"s/L", "x"}},
       {"s/g", "s/h", "s/x/f"},
       {"s/g", "s/x/f"},
       {},
       {},
       1},
      {"a link named after the folder it leads to",
       {"s/x/f"},
       {{"s/y", "x"}},
       {"s/g", "s/h", "s/x/f"},
       {"s/g", "s/x/f"},
       {},
       {},
       1},
      {"a link to a subfolder's subfolder",
       {"s/a/b/f"},
       {{"s/L", "a/b"}},
       {"s/a/b/f", "s/g", "s/h"},
       {"s/a/b/f", "s/g"},
       {},
       {},
       1},
      {"links to a folder outside and to its subfolder, the outer named first",
       {"out/o", "out/sub/i"},
       {{"s/a", "../out"}, {"s/b", "../out/sub"}},
       {"s/a/o", "s/a/sub/i", "s/g", "s/h"},
       {"s/a/o", "s/a/sub/i", "s/g"},
       {"s/a/o", "s/b/i", "s/g", "s/h"},
       {"s/a/o", "s/b/i", "s/g"},
       1},
      {"links to a folder outside and to its subfolder, the inner named first",
       {"out/o", "out/sub/i"},
       {{"s/a", "../out/sub"}, {"s/b", "../out"}},
       {"s/a/i", "s/b/o", "s/g", "s/h"},
       {"s/a/i", "s/b/o", "s/g"},
       {"s/b/o", "s/b/sub/i", "s/g", "s/h"},
       {"s/b/o", "s/b/sub/i", "s/g"},
       1},
      {"a link to a folder outside",
       {"out/o"},
       {{"s/L", "../out"}},
       {"s/L/o", "s/g", "s/h"},
       {"s/L/o", "s/g"},
       {},
       {},
       0},
      {"a link outside to a folder inside",
       {"out/o", "s/x/f"},
       {{"s/L", "../out"}, {"out/back", "../s/x"}},
       {"s/L/o", "s/g", "s/h", "s/x/f"},
       {"s/L/o", "s/g", "s/x/f"},
       {},
       {},
       1},
      {"a link to the folder above the search folder",
       {"top", "s/x/f"},
       {{"s/x/up", "../.."}},
       {"s/g", "s/h", "s/x/f", "s/x/up/top"},
       {"s/g", "s/x/f", "s/x/up/top"},
       {},
       {},
       1},
      {"links round in loops",
       {"s/x/f"},
       {{"s/x/back", ".."}, {"s/x/self", "."}},
       {"s/g", "s/h", "s/x/f"},
       {"s/g", "s/x/f"},
       {},
       {},
       2},
  };
  for (const LinkedTree& t : trees) {
    SCOPED_TRACE(t.name);
    TempTree tree;
    tree.Write("s/g", "same");
    tree.Write("s/h", "SAME");
    for (const std::string& file : t.files) tree.Write(file, "same");
    for (const auto& [link, target] : t.links) tree.LinkFolder(link, target);
    // Two links side by side in s: which of them the walk meets first.
    bool reversed = false;
    if (t.links.size() == 2 && !t.atSizesReversed.empty()) {
      const std::vector<std::string> names = NamesInWalkOrder(tree.At("s"));
      auto at = [&](const std::string& link) {
        return std::find(names.begin(), names.end(), fs::path(link).filename().string()) - names.begin();
      };
      reversed = at(t.links[1].first) < at(t.links[0].first);
    }
    const WideString search = ToWide(tree.At("s"));
    for (uint32_t threads : {1u, 8u}) {
      RequestedThreads = threads;
      for (ScanSettings options : {SizeOnly, DefaultScanOptions}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads << ", precision " << options.Precision
                                        << (reversed ? ", second link met first" : ""));
        const RowPaths& expected = options.Precision == PrecisionSizeOnly
                                       ? (reversed ? t.atSizesReversed : t.atSizes)
                                       : (reversed ? t.atContentsReversed : t.atContents);
        ScanOutcome outcome = RunScan(tree, options, search);
        EXPECT_EQ(outcome.status, StatusCompleted);
        std::vector<std::string> rows = Paths(outcome.rows);
        EXPECT_EQ(RowPaths(rows.begin(), rows.end()), expected);
        EXPECT_EQ(rows.size(), expected.size());  // none twice
        std::set<uint32_t> groups;
        for (const Row& r : outcome.rows) groups.insert(r.group);
        EXPECT_EQ(groups.size(), 1u);
        EXPECT_EQ(PassedOverCounts.LinksNotEntered, t.linksNotEntered);
        EXPECT_EQ(PassedOverCounts.UnreadableFolders + PassedOverCounts.TooLong + PassedOverCounts.KernelFileSystems +
                      PassedOverCounts.UnreadableFiles,
                  0u);
      }
    }
    RequestedThreads = 0;
  }
}

#ifndef _WIN32
namespace {

std::set<std::string> PathSet(const std::vector<Row>& rows) {
  std::set<std::string> paths;
  for (const Row& r : rows) paths.insert(r.path);
  return paths;
}

std::atomic<int> Enumerations{0};

int CountEnumerations(PlatformCall call, void*) {
  if (call == CallFindFirstFile) Enumerations.fetch_add(1);
  return 0;
}

}  // namespace

// Forty links to one folder of 2,000 files outside the search folder: the
// folder is enumerated once, its files counted once, 39 links not entered.
TEST(FolderWalk, FortyLinksToOneFolderEnumerateItOnce) {
  TempTree tree;
  for (int i = 0; i < 2000; ++i) tree.Write(Numbered("elsewhere/target/f", i), "x");
  tree.MakeDir("search");
  for (int i = 0; i < 40; ++i) tree.LinkFolder(Numbered("search/link", i), "../elsewhere/target");
  for (uint32_t threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    RequestedThreads = threads;
    Enumerations.store(0);
    SetPlatformCallHook(CountEnumerations, nullptr);
    ScanOutcome outcome = RunScan(tree, SizeOnly, ToWide(tree.At("search")));
    SetPlatformCallHook(nullptr, nullptr);
    EXPECT_EQ(Enumerations.load(), 2);  // the search folder and the target
    EXPECT_EQ(FileCount, 2000);
    EXPECT_EQ(StoredCount, 2000);
    EXPECT_EQ(outcome.rows.size(), 2000u);
    EXPECT_EQ(PassedOverCounts.LinksNotEntered, 39u);
  }
  RequestedThreads = 0;
}

// Kernel file systems hold no user data: not behind a link, and not as the
// search folder, where the search ends at once.
TEST(FolderWalk, KernelFileSystemsAreNotWalked) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("b", "same");
  tree.LinkFolder("proc", "/proc");
  tree.LinkFolder("sys-kernel", "/sys/kernel");
  ScanOutcome outcome = RunScan(tree, SizeOnly);
  EXPECT_EQ(outcome.status, StatusCompleted);
  EXPECT_EQ(PathSet(outcome.rows), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(PassedOverCounts.KernelFileSystems, 2u);
  EXPECT_EQ(PassedOverCounts.LinksNotEntered, 0u);

  for (const char* folder : {"/proc/self", "/sys", "/dev/pts"}) {
    SCOPED_TRACE(folder);
    if (!fs::exists(folder)) continue;
    outcome = RunScan(tree, DefaultScanOptions, ToWide(folder));
    EXPECT_EQ(outcome.status, StatusNoDuplicates);
    EXPECT_EQ(FileCount, 0);
    EXPECT_EQ(PassedOverCounts.KernelFileSystems, 1u);
  }
}

// The root of a mount is a reparse point: a bind mount of a folder inside
// itself ends like a link loop, and a mount of a file system of its own is
// walked like a folder.
TEST(FolderWalk, ABindMountInsideItselfEndsLikeALoop) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("b", "same");
  tree.MakeDir("again");
  TestMount bind("", tree.Root(), tree.At("again"));
  if (!bind.Mounted()) GTEST_SKIP() << "mounting is not permitted here: " << bind.WhyNot();
  for (uint32_t threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    RequestedThreads = threads;
    ScanOutcome outcome = RunScan(tree, SizeOnly);
    EXPECT_EQ(PathSet(outcome.rows), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(PassedOverCounts.LinksNotEntered, 1u);
  }
  RequestedThreads = 0;

  TempTree other;
  other.Write("a", "same");
  other.MakeDir("memory");
  TestMount memory("tmpfs", "tmpfs", other.At("memory"));
  ASSERT_TRUE(memory.Mounted());
  other.Write("memory/b", "same");
  ScanOutcome outcome = RunScan(other, SizeOnly);
  EXPECT_EQ(PathSet(outcome.rows), (std::set<std::string>{"a", "memory/b"}));
  EXPECT_EQ(PassedOverCounts.LinksNotEntered, 0u);
}

// A listing that fails part way is an unreadable folder, not a shorter one:
// none of what it gave is counted.
TEST(FolderWalk, AListingThatFailsPartWayIsAnUnreadableFolder) {
  TempTree tree;
  for (int i = 0; i < 6; ++i) tree.Write(Numbered("f", i), "same");
  CallPlan plan{CallFindNextFile, 5, true, false};
  ScanOutcome outcome;
  {
    InstalledPlan installed(plan);
    outcome = RunScan(tree, SizeOnly);
  }
  EXPECT_TRUE(plan.Reached());
  EXPECT_EQ(outcome.status, StatusNoDuplicates);
  EXPECT_EQ(FileCount, 0);
  EXPECT_EQ(PassedOverCounts.UnreadableFolders, 1u);
}
namespace {

// As the table is obtained, between the count and the fill, many files appear
// in the first folder. The walk has asked for two blocks of memory before, to
// keep its candidates and their names in.
struct Appearing {
  fs::path folder;
  int allocations = 0;
  bool done = false;
};

int FilesAppearAtTheTable(PlatformCall call, void* context) {
  auto* appearing = static_cast<Appearing*>(context);
  if (call == CallVirtualAlloc && ++appearing->allocations == 3) {
    appearing->done = true;
    for (int i = 0; i < 300; ++i) std::ofstream(appearing->folder / Numbered("new-", i), std::ios::binary) << "same";
  }
  return 0;
}

}  // namespace

// The fill stores what the count met, read once: files that appear meanwhile
// take no one's place, and none that was counted is missing.
TEST(FolderWalk, FilesThatAppearAfterTheCountTakeNoCountedFilesPlace) {
  TempTree tree;
  tree.Write("first/a", "same");
  tree.Write("later/b", "same");
  tree.Write("later/c", "same");
  Appearing appearing{tree.At("first")};
  SetPlatformCallHook(FilesAppearAtTheTable, &appearing);
  ScanOutcome outcome = RunScan(tree, SizeOnly);
  SetPlatformCallHook(nullptr, nullptr);
  ASSERT_TRUE(appearing.done);
  EXPECT_EQ(PathSet(outcome.rows), (std::set<std::string>{"first/a", "later/b", "later/c"}));
  EXPECT_EQ(StoredCount, 3);
}
#endif

namespace {

struct SeveralFolders {
  const char* name;
  std::vector<std::string> files;                          // each holds "same"
  std::vector<std::pair<std::string, std::string>> links;  // the link and its target, as the link stores it
  std::vector<std::string> folders;                        // as given
  std::vector<std::string> exclusions;
  uint32_t subfolders;
  std::set<std::string> rows;  // at 0 % and at 100 %
  std::string first;           // the group's leader
  uint32_t linksNotEntered;
  uint32_t excluded;
};

}  // namespace

// Several folders are one search: walked in the order given into one table,
// so the group spans them and the first folder's file leads it. A folder
// reached under two of them is walked once, its files listed under the path
// met first, also by size alone; one given again, or inside one walked
// before, is counted as nothing. A link into a search folder is not followed.
TEST(FolderWalk, SeveralFoldersAreWalkedAsOneSearch) {
  const SeveralFolders cases[] = {
      {"two folders", {"a/f", "b/g"}, {}, {"a", "b"}, {}, 1, {"a/f", "b/g"}, "a/f", 0, 0},
      {"the same two the other way round", {"a/f", "b/g"}, {}, {"b", "a"}, {}, 1, {"a/f", "b/g"}, "b/g", 0, 0},
      {"a folder given twice", {"a/f", "a/g"}, {}, {"a", "a"}, {}, 1, {"a/f", "a/g"}, "", 0, 0},
      {"a folder given twice in two spellings", {"a/f", "a/g"}, {}, {"a/.", "a"}, {}, 1, {"a/./f", "a/./g"}, "", 0, 0},
      {"the outer folder first", {"a/f", "a/in/g"}, {}, {"a", "a/in"}, {}, 1, {"a/f", "a/in/g"}, "", 0, 0},
      {"the outer folder first, the inner in another spelling",
       {"a/f", "a/in/g"},
       {},
       {"a", "a/./in"},
       {},
       1,
       {"a/f", "a/in/g"},
       "",
       0,
       0},
      {"the inner folder first", {"a/f", "a/in/g"}, {}, {"a/./in", "a"}, {}, 1, {"a/./in/g", "a/f"}, "a/./in/g", 0, 0},
      {"the inner folder first, between two others",
       {"a/f", "a/in/g", "b/h"},
       {},
       {"a/in", "b", "a"},
       {},
       1,
       {"a/in/g", "b/h", "a/f"},
       "a/in/g",
       0,
       0},
      {"a link from one to the other",
       {"a/f", "b/g"},
       {{"a/L", "../b"}},
       {"a", "b"},
       {},
       1,
       {"a/f", "b/g"},
       "a/f",
       1,
       0},
      {"a link from one to the other, the other first",
       {"a/f", "b/g"},
       {{"a/L", "../b"}},
       {"b", "a"},
       {},
       1,
       {"a/f", "b/g"},
       "b/g",
       1,
       0},
      {"a link from one into the other",
       {"a/f", "b/in/g"},
       {{"a/L", "../b/in"}},
       {"a", "b"},
       {},
       1,
       {"a/f", "b/in/g"},
       "a/f",
       1,
       0},
      {"links in both to one folder outside",
       {"a/f", "out/o"},
       {{"a/L", "../out"}, {"b/M", "../out"}},
       {"a", "b"},
       {},
       1,
       {"a/f", "a/L/o"},
       "",
       1,
       0},
      {"a link in one to the folder above the other",
       {"a/f", "top/t", "top/b/g"},
       {{"a/L", "../top"}},
       {"a", "top/b"},
       {},
       1,
       {"a/f", "a/L/t", "top/b/g"},
       "",
       1,
       0},
      {"without subfolders the inner folder is walked too",
       {"a/f", "a/in/g", "a/in/deeper/h"},
       {},
       {"a", "a/in"},
       {},
       0,
       {"a/f", "a/in/g"},
       "a/f",
       0,
       0},
      {"an inner folder behind an excluded one is walked as given",
       {"a/f", "a/cache/h", "a/cache/in/g"},
       {},
       {"a", "a/cache/in"},
       {"cache"},
       1,
       {"a/f", "a/cache/in/g"},
       "a/f",
       0,
       1},
  };
  for (const SeveralFolders& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    for (const std::string& file : c.files) tree.Write(file, "same");
    for (const auto& [link, target] : c.links) tree.LinkFolder(link, target);
    for (uint32_t threads : {1u, 8u}) {
      RequestedThreads = threads;
      for (uint32_t precision : {PrecisionSizeOnly, PrecisionFull}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads << ", precision " << precision);
        ScanOutcome outcome = RunScanOf(tree, {c.subfolders, 1, precision}, c.folders, c.exclusions);
        EXPECT_EQ(outcome.status, StatusCompleted);
        std::vector<std::string> rows = Paths(outcome.rows);
        EXPECT_EQ(RowPaths(rows.begin(), rows.end()), c.rows);
        EXPECT_EQ(rows.size(), c.rows.size());  // none twice
        if (!c.first.empty() && !rows.empty()) {
          EXPECT_EQ(rows.front(), c.first);
        }
        std::set<uint32_t> groups;
        for (const Row& r : outcome.rows) groups.insert(r.group);
        EXPECT_EQ(groups.size(), 1u);
        EXPECT_EQ(PassedOverCounts.LinksNotEntered, c.linksNotEntered);
        EXPECT_EQ(PassedOverCounts.Excluded, c.excluded);
        EXPECT_EQ(PassedOverCounts.UnreadableFolders + PassedOverCounts.TooLong + PassedOverCounts.KernelFileSystems +
                      PassedOverCounts.UnreadableFiles + PassedOverCounts.OnlineOnly,
                  0u);
        // After the search the engine tells the folders as they were given.
        ASSERT_EQ(ScanScope.Folders.size(), c.folders.size());
        for (size_t i = 0; i < c.folders.size(); ++i)
          EXPECT_EQ(ScanScope.Folders[i], FolderArgument(tree, c.folders[i]));
      }
    }
    RequestedThreads = 0;
  }
}

// A search of one folder is one of a list of one: the window program's
// FolderPath becomes the engine's list, and the walk is the same.
TEST(FolderWalk, ASearchOfOneFolderIsAListOfOne) {
  TempTree tree;
  tree.Write("a/f", "same");
  tree.Write("a/in/g", "same");
  ScanOutcome one = RunScan(tree, DefaultScanOptions, FolderArgument(tree, "a"));
  ASSERT_EQ(ScanScope.Folders.size(), 1u);
  EXPECT_EQ(ScanScope.Folders[0], FolderArgument(tree, "a"));
  ScanOutcome list = RunScanOf(tree, DefaultScanOptions, {"a"});
  EXPECT_EQ(one.status, StatusCompleted);
  EXPECT_EQ(list.rows, one.rows);
  EXPECT_EQ(list.rows.size(), 2u);
}

// A folder that cannot be searched anywhere in the list, or no folder, is a
// search of nothing: no other folder of the list is walked.
TEST(FolderWalk, AListWithAFolderTooLongSearchesNothing) {
  TempTree tree;
  tree.Write("a/f", "same");
  tree.Write("a/g", "same");
  ScanOptions = SizeOnly;
  ScanScope.Folders = {FolderArgument(tree, "a"),
                       FolderArgument(tree, "a") + WideString(MaxFolderPathLength, static_cast<WCHAR>('x'))};
  ScanScope.Exclusions.clear();
  // Alone, the first has duplicates.
  std::thread([] { ScanFoldersJob(nullptr); }).join();
  EXPECT_EQ(ScanStatus, StatusNoDuplicates);
  EXPECT_EQ(ResultCount.load(), 0u);
  ScanScope.Folders.resize(1);
  std::thread([] { ScanFoldersJob(nullptr); }).join();
  EXPECT_EQ(ScanStatus, StatusCompleted);
  ScanScope.Folders.clear();
  std::thread([] { ScanFoldersJob(nullptr); }).join();
  EXPECT_EQ(ScanStatus, StatusNoDuplicates);
}

// What the patterns name is left out of the walk: a file is no candidate, a
// folder is not entered, and each is counted once, whatever lies below it.
TEST(FolderWalk, ExcludedNamesAndPathsAreLeftOut) {
  struct Case {
    std::vector<std::string> exclusions;
    std::set<std::string> rows;
    uint32_t excluded;
    std::vector<size_t> unmatched;  // the patterns that left nothing out
  };
  const std::set<std::string> all = {"s/keep",    "s/skip.tmp",       "s/photos/p", "s/photos/cache/c",
                                     "s/cache/d", "t/photos/cache/e", "t/cache"};
  TempTree tree;
  for (const std::string& file : all) tree.Write(file, "same");
  const std::string root = tree.Root().string();
  const std::vector<Case> cases = {
      {{}, all, 0, {}},
      {{"*.tmp"}, {"s/keep", "s/photos/p", "s/photos/cache/c", "s/cache/d", "t/photos/cache/e", "t/cache"}, 1, {}},
      // Files and folders alike; with a separator at the end folders only.
      {{"cache"}, {"s/keep", "s/skip.tmp", "s/photos/p"}, 4, {}},
      {{"cache/"}, {"s/keep", "s/skip.tmp", "s/photos/p", "t/cache"}, 3, {}},
      // Below the search folder each was found in, in both.
      {{"photos/cache"}, {"s/keep", "s/skip.tmp", "s/photos/p", "s/cache/d", "t/cache"}, 2, {}},
      {{"photos/cache/"}, {"s/keep", "s/skip.tmp", "s/photos/p", "s/cache/d", "t/cache"}, 2, {}},
      // A separator first: the whole path.
      {{root + "/s/cache"},
       {"s/keep", "s/skip.tmp", "s/photos/p", "s/photos/cache/c", "t/photos/cache/e", "t/cache"},
       1,
       {}},
      {{"/cache", root + "/*/photos"}, {"s/keep", "s/skip.tmp", "s/cache/d", "t/cache"}, 2, {0}},
      {{"*/c"}, all, 0, {0}},
      {{"*/*/c"}, {"s/keep", "s/skip.tmp", "s/photos/p", "s/cache/d", "t/photos/cache/e", "t/cache"}, 1, {}},
      {{"ph?t[aeiou]s", "k*"}, {"s/skip.tmp", "s/cache/d", "t/cache"}, 3, {}},
      {{"s", "nothing", "*.tmp", "none/"},
       {"s/keep", "s/photos/p", "s/photos/cache/c", "s/cache/d", "t/photos/cache/e", "t/cache"},
       1,
       {0, 1, 3}},  // a search folder's own name is not matched
  };
  for (uint32_t threads : {1u, 8u}) {
    RequestedThreads = threads;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "threads " << threads << ", " << testing::PrintToString(c.exclusions));
      ScanOutcome outcome = RunScanOf(tree, SizeOnly, {"s", "t"}, c.exclusions);
      std::vector<std::string> rows = Paths(outcome.rows);
      EXPECT_EQ(RowPaths(rows.begin(), rows.end()), c.rows);
      EXPECT_EQ(PassedOverCounts.Excluded, c.excluded);
      EXPECT_FALSE(PassedOverCounts.Any());
      EXPECT_EQ(UnmatchedExclusions, c.unmatched);
    }
  }
  RequestedThreads = 0;
}

TEST(FolderWalk, OnlineOnlyAttributesAreTold) {
  struct Case {
    DWORD attributes;
    bool onlineOnly;
  };
  const Case cases[] = {
      {FILE_ATTRIBUTE_NORMAL, false},
      {FILE_ATTRIBUTE_READONLY | 0x00000002 | 0x00000004 | 0x00000020, false},  // read-only, hidden, system, archive
      {FILE_ATTRIBUTE_REPARSE_POINT | 0x00000200 | 0x00000800, false},          // a sparse, compressed link
      {0x00080000 | 0x00100000, false},  // pinned and unpinned: kept on the disk, or about to leave it
      {0x00001000, true},                // offline
      {0x00040000, true},                // recall on open
      {0x00400000, true},                // recall on data access
      {0x00400000 | 0x00100000 | FILE_ATTRIBUTE_REPARSE_POINT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    EXPECT_EQ(IsStoredOnlineOnly(c.attributes), c.onlineOnly);
  }
}

#ifndef _WIN32
// The enumerations a search makes, whoever makes them.
TEST(FolderWalk, AnExcludedFolderIsNotReadEvenAhead) {
  TempTree tree;
  tree.Write("s/keep/f", "same");
  tree.Write("s/g", "same");
  for (int i = 0; i < 50; ++i) tree.Write(Numbered("s/skip/sub", i) + "/f", "same");
  for (const std::string& pattern :
       {std::string("skip"), std::string("skip/"), tree.At("s/skip").string(), std::string("sk?p")}) {
    for (uint32_t threads : {1u, 8u}) {
      SCOPED_TRACE(testing::Message() << pattern << ", threads " << threads);
      RequestedThreads = threads;
      Enumerations.store(0);
      SetPlatformCallHook(CountEnumerations, nullptr);
      ScanOutcome outcome = RunScanOf(tree, SizeOnly, {"s"}, {pattern});
      SetPlatformCallHook(nullptr, nullptr);
      EXPECT_EQ(Enumerations.load(), 2);  // s and s/keep
      EXPECT_EQ(PathSet(outcome.rows), (std::set<std::string>{"s/g", "s/keep/f"}));
      EXPECT_EQ(PassedOverCounts.Excluded, 1u);
    }
  }
  RequestedThreads = 0;
}

// A folder on a kernel file system given twice is passed over once.
TEST(FolderWalk, AKernelFileSystemGivenTwiceIsCountedOnce) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("b", "same");
  ScanOptions = SizeOnly;
  ScanScope.Folders = {ToWide("/proc/self"), ToWide(tree.Root()), ToWide("/proc/self/")};
  ScanScope.Exclusions.clear();
  std::thread([] { ScanFoldersJob(nullptr); }).join();
  EXPECT_EQ(ScanStatus, StatusCompleted);
  EXPECT_EQ(ResultCount.load(), 2u);
  EXPECT_EQ(PassedOverCounts.KernelFileSystems, 1u);
}

// A file stored online only would be downloaded by a read: only a search by
// size alone, which opens no file, lists it; any other passes it over and
// counts it. The POSIX layer gives the attributes for one name in tests.
TEST(FolderWalk, FilesStoredOnlineOnlyAreListedOnlyBySizeAlone) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("sub/cloud", "same");
  tree.Write("b", "same");
  for (DWORD attributes : {0x00001000u, 0x00040000u, 0x00400000u}) {
    SetPlatformFindAttributes(TEXT("cloud"), attributes);
    for (uint32_t precision : {PrecisionSizeOnly, PrecisionFull, PrecisionQuarter}) {
      SCOPED_TRACE(testing::Message() << "attributes " << attributes << ", precision " << precision);
      bool sizesOnly = precision == PrecisionSizeOnly;
      ScanOutcome outcome = RunScan(tree, {1, 1, precision});
      std::set<std::string> expected = {"a", "b"};
      if (sizesOnly) expected.insert("sub/cloud");
      EXPECT_EQ(PathSet(outcome.rows), expected);
      EXPECT_EQ(PassedOverCounts.OnlineOnly, sizesOnly ? 0u : 1u);
      EXPECT_EQ(PassedOverCounts.UnreadableFiles, 0u);
      EXPECT_EQ(PassedOverCounts.Any(), !sizesOnly);
    }
  }
  SetPlatformFindAttributes(nullptr, 0);
  // Without the attributes it is a file like any other.
  EXPECT_EQ(PathSet(RunScan(tree).rows), (std::set<std::string>{"a", "b", "sub/cloud"}));
  EXPECT_EQ(PassedOverCounts.OnlineOnly, 0u);
}
#endif
