#include "engine/scan_job.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "engine/file_identity.h"
#include "engine/folder_walk.h"
#include "engine/search_threads.h"
#include "tests/engine/scan_fixture.h"
#include "tests/engine/walk_order.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#endif

namespace fs = std::filesystem;

namespace {

std::set<std::set<std::string>> Groups(const std::vector<Row>& rows) {
  std::map<uint32_t, std::set<std::string>> byId;
  for (const Row& r : rows) byId[r.group].insert(r.path);
  std::set<std::set<std::string>> groups;
  for (auto& [id, members] : byId) groups.insert(members);
  return groups;
}

std::vector<uint32_t> Ids(const std::vector<Row>& rows) {
  std::vector<uint32_t> ids;
  for (const Row& r : rows) ids.push_back(r.group);
  return ids;
}

}  // namespace

TEST(ScanJob, EndingsWithoutDuplicates) {
  struct Case {
    const char* name;
    std::function<void(TempTree&)> build;
    ScanSettings options;
  };
  const Case cases[] = {
      {"empty folder", [](TempTree&) {}, DefaultScanOptions},
      {"only subfolders while subfolders are off",
       [](TempTree& t) {
         t.Write("sub/a", "same");
         t.Write("sub/b", "same");
       },
       {0, 1, PrecisionFull}},
      {"a single candidate", [](TempTree& t) { t.Write("one", "x"); }, DefaultScanOptions},
      {"files of different sizes", [](TempTree& t) { t.Write("a", "x"), t.Write("b", "xy"); }, SizeOnly},
      {"equal sizes, different contents", [](TempTree& t) { t.Write("a", "xy"), t.Write("b", "yx"); },
       DefaultScanOptions},
      {"empty files while empty files are off",
       [](TempTree& t) { t.Write("a", ""), t.Write("b", ""); },
       {1, 0, PrecisionSizeOnly}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    c.build(tree);
    ScanOutcome outcome = RunScan(tree, c.options);
    EXPECT_EQ(outcome.status, StatusNoDuplicates);
    EXPECT_TRUE(outcome.rows.empty());
  }
}

TEST(ScanJob, FoldersThatCannotBeWalkedYieldNothing) {
  TempTree tree;
  tree.Write("file", "x");
  for (const char* folder : {"missing", "file"}) {
    SCOPED_TRACE(folder);
    ScanOutcome outcome = RunScan(tree, SizeOnly, ToWide(tree.At(folder)));
    EXPECT_EQ(outcome.status, StatusNoDuplicates);
    EXPECT_EQ(ResultCount.load(), 0u);
  }
}

TEST(ScanJob, EmptyFilesGroupOnlyWhenIncluded) {
  TempTree tree;
  tree.Write("a", "");
  tree.Write("b", "");
  for (uint32_t precision : {PrecisionSizeOnly, PrecisionFull}) {
    ScanOutcome outcome = RunScan(tree, {1, 1, precision});
    EXPECT_EQ(outcome.status, StatusCompleted);
    EXPECT_EQ(Groups(outcome.rows), (std::set<std::set<std::string>>{{"a", "b"}}));
    EXPECT_EQ(Ids(outcome.rows), (std::vector<uint32_t>{1, 1}));
  }
}

TEST(ScanJob, FilesBelowTheMinimumSizeAreNoCandidatesInEitherWalk) {
  TempTree tree;
  tree.Write("e1", "");
  tree.Write("e2", "");
  tree.Write("one-a", "x");
  tree.Write("one-b", "x");
  tree.Write("two-a", "xx");
  tree.Write("two-b", "xx");
  tree.Write("three", "xxx");
  const std::set<std::string> empty = {"e1", "e2"}, one = {"one-a", "one-b"}, two = {"two-a", "two-b"};
  struct Case {
    uint64_t minimum;
    int32_t candidates;
    std::set<std::set<std::string>> groups;
  };
  const Case cases[] = {
      {0, 7, {empty, one, two}}, {1, 5, {one, two}}, {2, 3, {two}}, {3, 1, {}}, {4, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimum);
    ScanSettings options = SizeOnly;
    options.MinimumSize = c.minimum;
    ScanOutcome outcome = RunScan(tree, options);
    EXPECT_EQ(FileCount, c.candidates);
    EXPECT_EQ(StoredCount, c.candidates);
    EXPECT_EQ(Groups(outcome.rows), c.groups);
  }
}

TEST(ScanJob, GroupIdsAreTheLeadersSizeOrderIndexPlusOne) {
  // Sorted sizes 1, 2, 2, 3, 3, 3 give ids 0, 2, 2, 4, 4, 4.
  TempTree tree;
  tree.Write("three-a", "xxx");
  tree.Write("one", "x");
  tree.Write("two-a", "xx");
  tree.Write("three-b", "xxx");
  tree.Write("two-b", "xx");
  tree.Write("three-c", "xxx");
  ScanOutcome outcome = RunScan(tree, SizeOnly);
  EXPECT_EQ(outcome.status, StatusCompleted);
  EXPECT_EQ(Ids(outcome.rows), (std::vector<uint32_t>{2, 2, 4, 4, 4}));
  EXPECT_EQ(Groups(outcome.rows),
            (std::set<std::set<std::string>>{{"two-a", "two-b"}, {"three-a", "three-b", "three-c"}}));
}

namespace {

// The files of a tree in the order a walk of one folder at a time meets them.
std::vector<std::string> FilesInWalkOrder(const TempTree& tree) {
  std::vector<std::string> files;
  std::function<void(const std::string&)> walk = [&](const std::string& relative) {
    for (const std::string& name : NamesInWalkOrder(tree.At(relative))) {
      std::string path = relative.empty() ? name : relative + "/" + name;
      if (fs::is_directory(tree.At(path))) {
        walk(path);
      } else {
        files.push_back(path);
      }
    }
  };
  walk("");
  return files;
}

std::vector<std::string> Paths(const std::vector<Row>& rows) {
  std::vector<std::string> paths;
  for (const Row& r : rows) paths.push_back(r.path);
  return paths;
}

}  // namespace

TEST(ScanJob, RowsFollowTheWalkWithinAGroup) {
  // Files of one size in nested folders: the one group lists them depth first,
  // each folder's contents where the folder was met.
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("d1/b", "same");
  tree.Write("d1/d2/c", "same");
  tree.Write("d1/d2/d3/deep", "same");
  tree.Write("z", "same");
  std::vector<std::string> expected = FilesInWalkOrder(tree);
  ASSERT_EQ(expected.size(), 5u);
  for (uint32_t precision : {PrecisionSizeOnly, PrecisionFull}) {
    EXPECT_EQ(Paths(RunScan(tree, {1, 1, precision}).rows), expected);
  }
  ScanOutcome flat = RunScan(tree, {0, 1, PrecisionSizeOnly});
  EXPECT_EQ(Groups(flat.rows), (std::set<std::set<std::string>>{{"a", "z"}}));
}

// Listings read ahead on other threads never change the order of the walk:
// on a deep, bushy tree the rows are the same on one thread and on eight.
TEST(ScanJob, ReadingAheadKeepsTheOrderOfTheWalk) {
  TempTree tree;
  std::mt19937 random(7);
  std::vector<std::string> folders = {""};
  for (int i = 0; i < 400; ++i) {
    std::string parent = folders[random() % folders.size()];
    std::string folder = (parent.empty() ? "" : parent + "/") + "f" + std::to_string(i);
    folders.push_back(folder);
    for (uint32_t k = random() % 4; k > 0; --k) tree.Write(folder + "/x" + std::to_string(k), "same");
  }
  tree.MakeDir("empty/inside");
  const std::vector<std::string> expected = FilesInWalkOrder(tree);
  for (uint32_t threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    RequestedThreads = threads;
    EXPECT_EQ(Paths(RunScan(tree, SizeOnly).rows), expected);
    EXPECT_EQ(FileCount, static_cast<int32_t>(expected.size()));
  }
  RequestedThreads = 0;
}

TEST(ScanJob, AFolderEndingInASeparatorGetsNoSecondOne) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("sub/b", "same");
  WideString folder = ToWide(tree.Root()) + PATH_SEPARATOR;
  RunScan(tree, SizeOnly, folder);
  ASSERT_EQ(ResultCount.load(), 2u);
  for (uint32_t row = 0; row < 2; ++row) {
    WideString path = ResultTable[row].Path;
    SCOPED_TRACE(testing::Message() << row);
    EXPECT_EQ(path.rfind(folder, 0), 0u);
    EXPECT_EQ(path.find(WideString(PATH_SEPARATOR) + PATH_SEPARATOR), WideString::npos);
  }
  // The pattern was appended in place, after the folder's own separator.
  EXPECT_EQ(WideString(FolderPath), folder + TEXT("*"));
}

TEST(ScanJob, MoreGroupedFilesThanRowsKeepsTheFirstInSizeOrder) {
  TempTree tree;
  tree.Write("small-1", "s");
  tree.Write("small-2", "s");
  for (int i = 0; i < 4100; ++i) tree.Write("big/" + std::to_string(i), "same size");
  ScanOutcome outcome = RunScan(tree, SizeOnly);
  EXPECT_EQ(outcome.status, StatusCompleted);
  ASSERT_EQ(outcome.rows.size(), ResultCapacity);
  EXPECT_EQ(outcome.rows[0].group, 1u);
  EXPECT_EQ(outcome.rows[1].group, 1u);
  EXPECT_EQ(outcome.rows[2].group, 3u);
  EXPECT_EQ(outcome.rows.back().group, 3u);
}

#ifndef _WIN32
// Natively only: under Wine the thousands of files take long to make; the
// window program's test of the cut runs there.
namespace {

// Three copies of a 1-byte file and a pair of every size from 2 to `last`:
// 3 + 2 × (last - 1) grouped files.
void LayTripleAndPairs(TempTree& tree, int last) {
  for (const char* name : {"s1_1", "s1_2", "s1_3"}) tree.WriteSized(name, 1);
  for (int size = 2; size <= last; ++size) {
    for (const char* copy : {"_1", "_2"})
      tree.WriteSized("s" + std::to_string(size) + copy, static_cast<uint64_t>(size));
  }
}

// How many rows each group has, in row order.
std::vector<size_t> GroupSizes(const std::vector<Row>& rows) {
  std::vector<size_t> sizes;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i].group != rows[i - 1].group) sizes.push_back(0);
    sizes.back() += 1;
  }
  return sizes;
}

}  // namespace

// At the 4,096-row cut no group is left with one row: such a row goes too,
// whether the group is the last one or one of several of one size whose
// members the walk met in turns.
TEST(ScanJob, TheCutNeverLeavesAGroupOfOneRow) {
  struct Case {
    const char* name;
    std::function<void(TempTree&)> build;
    std::vector<ScanSettings> options;
    size_t rows;
    std::string lastRow;
  };
  const Case cases[] = {
      // 4,097 grouped files: the cut falls inside the last pair.
      {"the last pair cut to one row",
       [](TempTree& t) { LayTripleAndPairs(t, 2048); },
       {SizeOnly, DefaultScanOptions},
       4095,
       "s2047_"},
      // The last group keeps three of its four rows.
      {"the last group cut to three rows",
       [](TempTree& t) {
         LayTripleAndPairs(t, 2046);
         for (int i = 0; i < 4; ++i) t.WriteSized("s3000_" + std::to_string(i), 3000);
       },
       {SizeOnly, DefaultScanOptions},
       4096,
       "s3000_"},
      // Four files of one size, two contents, met as X Y Y X, three rows left
      // for them: X, the group with the lower id, takes two, and Y, left one,
      // loses it.
      {"groups of one size met in turns",
       [](TempTree& t) {
         LayTripleAndPairs(t, 2046);
         for (int i = 0; i < 4; ++i) t.WriteSized("run/" + std::to_string(i), 3000);
         std::vector<std::string> order = NamesInWalkOrder(t.At("run"));
         const char fill[] = {'X', 'Y', 'Y', 'X'};
         for (int i = 0; i < 4; ++i) t.WriteSized("run/" + order[i], 3000, fill[i]);
       },
       {DefaultScanOptions},
       4095,
       "run/"},
      // Two copies of a folder of 4,100 files of one size, each unlike the
      // others: in walk order the first 4,096 grouped files are all of one
      // folder, one member of each group. The rows hold whole groups instead.
      {"two copies of a folder of files of one size",
       [](TempTree& t) {
         for (int i = 0; i < 4100; ++i) {
           char content[8];
           std::snprintf(content, sizeof content, "%04d", i);
           t.Write("a/" + std::to_string(i), content);
           t.Write("b/" + std::to_string(i), content);
         }
       },
       {DefaultScanOptions},
       4096,
       ""},
  };
  for (const Case& c : cases) {
    TempTree tree;
    c.build(tree);
    for (const ScanSettings& options : c.options) {
      SCOPED_TRACE(testing::Message() << c.name << ", precision " << options.Precision);
      ScanOutcome outcome = RunScan(tree, options);
      EXPECT_EQ(outcome.status, StatusCompleted);
      EXPECT_GT(GroupedCount, ResultCapacity);
      ASSERT_EQ(outcome.rows.size(), c.rows);
      for (size_t members : GroupSizes(outcome.rows)) EXPECT_GE(members, 2u);
      EXPECT_EQ(outcome.rows.back().path.rfind(c.lastRow, 0), 0u) << outcome.rows.back().path;
      if (c.rows < ResultCapacity) {
        EXPECT_EQ(ResultTable[c.rows].Path[0], 0) << "a dropped row is left behind";
      }
    }
  }
}

#endif

TEST(ScanJob, WholeSizesAtAndPast4GiB) {
  constexpr uint64_t GiB = 1ull << 30;
  TempTree tree;
  tree.WriteSized("four-a", 4 * GiB, 0, true);
  tree.WriteSized("four-b", 4 * GiB, 0, true);
  tree.WriteSized("ten", 10, 0);
  tree.WriteSized("four-and-ten", 4 * GiB + 10, 0, true);
  tree.WriteSized("three-a", 3 * GiB, 0, true);
  tree.WriteSized("one", 1, 0);
  tree.WriteSized("three-b", 3 * GiB, 0, true);

  // A 4 GiB file is not empty, and 4 GiB + 10 bytes is not 10 bytes.
  ScanOutcome outcome = RunScan(tree, {1, 0, PrecisionSizeOnly});
  EXPECT_EQ(outcome.status, StatusCompleted);
  EXPECT_EQ(Groups(outcome.rows), (std::set<std::set<std::string>>{{"three-a", "three-b"}, {"four-a", "four-b"}}));
  // Sizes order as unsigned numbers: 1, 10, 3 GiB, 3 GiB, 4 GiB, 4 GiB, 4 GiB + 10.
  EXPECT_EQ(Ids(outcome.rows), (std::vector<uint32_t>{3, 3, 5, 5}));
}

TEST(ScanJob, FolderPathsTooLongForThePatternAreRefused) {
  TempTree tree;
  WideString root = ToWide(tree.Root());
  WideString folder = root + WideString(MaxFolderPathLength + 1 - root.size(), static_cast<WCHAR>('x'));
  EXPECT_FALSE(IsSearchableFolder(folder.c_str()));
  EXPECT_TRUE(IsSearchableFolder(root.c_str()));
  ScanOutcome outcome = RunScan(tree, SizeOnly, folder);
  EXPECT_EQ(outcome.status, StatusNoDuplicates);
  EXPECT_EQ(WideString(FolderPath), folder);  // nothing appended past its room
}

TEST(ScanJob, EntriesWhosePathsWouldNotFitAreLeftOut) {
  TempTree tree;
  const size_t root = ToWide(tree.Root()).size();
  ASSERT_LT(root + 40, static_cast<size_t>(MAX_PATH));
  // A folder whose name leaves room for a path of exactly 259 units and no more.
  std::string folder(MAX_PATH - 1 - root - 1 - 1 - 2, 'd');
  std::error_code error;
  fs::create_directories(tree.At(folder), error);
  std::ofstream(tree.At(folder + "/ab"), std::ios::binary) << "same";   // 260 units with its zero
  std::ofstream(tree.At(folder + "/abc"), std::ios::binary) << "same";  // one too many
  std::ofstream(tree.At(folder + "/c"), std::ios::binary) << "same";
  if (error || !fs::exists(tree.At(folder + "/abc"))) GTEST_SKIP() << "this file system refuses long paths";
  ScanOutcome outcome = RunScan(tree, SizeOnly);
  EXPECT_EQ(Groups(outcome.rows), (std::set<std::set<std::string>>{{folder + "/ab", folder + "/c"}}));
  EXPECT_EQ(PassedOverCounts.TooLong, 1u);
  // A subfolder whose pattern would take 260 units and its zero is not entered.
  std::string deeper(MAX_PATH - root - 1 - 2, 'e');
  fs::create_directories(tree.At(deeper + "/g"), error);
  outcome = RunScan(tree, SizeOnly);
  EXPECT_EQ(outcome.rows.size(), 2u);
  EXPECT_EQ(PassedOverCounts.TooLong, 2u);
}

#ifndef _WIN32
// How long a listed path may be is the front end's choice: the window's rows
// hold 259 units; a front end that takes any length (the console where the
// system opens long paths: here, not yet on Windows) gets the same tree
// whole, and so do the folder checks.
TEST(ScanJob, TheLongestPathListedIsTheFrontEndsChoice) {
  TempTree tree;
  const size_t root = ToWide(tree.Root()).size();
  ASSERT_LT(root + 40, static_cast<size_t>(MAX_PATH));
  const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e');
  std::error_code error;
  fs::create_directories(tree.At(deep), error);
  if (error) GTEST_SKIP() << "this file system refuses long paths: " << error.message();
  std::ofstream(tree.At(deep + "/copy"), std::ios::binary) << "same";
  std::ofstream(tree.At("orig"), std::ios::binary) << "same";
  const WideString longFolder = ToWide(tree.At(deep));
  struct Case {
    uint32_t longest;
    std::set<std::set<std::string>> groups;
    uint32_t tooLong;
    bool longFolderSearchable;
  };
  const Case cases[] = {
      {MAX_PATH - 1, {}, 1, false},
      {NoPathLimit, {{deep + "/copy", "orig"}}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.longest);
    ScanSettings options = SizeOnly;
    options.LongestPath = c.longest;
    KeptRows kept = RunScanKeepingRows(tree, options);
    std::set<std::set<std::string>> groups;
    std::map<uint32_t, std::set<std::string>> byGroup;
    for (const auto& [path, group] : kept.kept) byGroup[group].insert(path);
    for (const auto& [group, paths] : byGroup) groups.insert(paths);
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(PassedOverCounts.TooLong, c.tooLong);
    ScanOptions = options;
    EXPECT_EQ(IsSearchableFolder(longFolder.c_str()) != FALSE, c.longFolderSearchable);
    ScanOptions = DefaultScanOptions;
  }
}
#endif

TEST(ScanJob, AnAbortBeforeTheWorkerRunsIsNotLost) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("b", "same");
  ScanOptions = DefaultScanOptions;
  WideString folder = ToWide(tree.Root());
  std::copy(folder.begin(), folder.end(), FolderPath);
  FolderPath[folder.size()] = 0;
  AbortFlag.store(1);
  std::thread worker([] { ScanJob(FolderPath); });
  worker.join();
  EXPECT_EQ(ScanStatus, StatusAborted);
  EXPECT_EQ(ResultCount.load(), 0u);
  EXPECT_EQ(FileTable, nullptr);
  AbortFlag.store(0);
}

TEST(ScanJob, AFileHeldOpenWithoutSharingTakesNoPart) {
  TempTree tree;
  fs::path held = tree.Write("held", "same");
  tree.Write("a", "same");
  tree.Write("b", "same");
  HANDLE file =
      CreateFileW(ToWide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ScanOutcome outcome = RunScan(tree);
  CloseHandle(file);
  EXPECT_EQ(Groups(outcome.rows), (std::set<std::set<std::string>>{{"a", "b"}}));
  // In use by another program: counted once, however often it was tried.
  EXPECT_EQ(PassedOverCounts.UnreadableFiles, 1u);
}

TEST(ScanJob, AHardLinkNeverGroupsWithItsOwnFile) {
  TempTree tree;
  fs::path original = tree.Write("original", "same");
  fs::create_hard_link(original, tree.At("link"));
  tree.Write("other", "diff");
  ScanOutcome outcome = RunScan(tree);
  EXPECT_EQ(outcome.status, StatusNoDuplicates);
  // Refused only because the search holds it open under its other name: no
  // file that could not be read.
  EXPECT_EQ(PassedOverCounts.UnreadableFiles, 0u);
  // By size alone no file is opened, and the two names are two rows.
  EXPECT_EQ(RunScan(tree, SizeOnly).rows.size(), 3u);
}

namespace {

FoldedFileId IdentityOf(const fs::path& path) {
  FoldedFileId identity{};
  HANDLE file = CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
  EXPECT_TRUE(ReadIdentity(file, identity)) << path;
  CloseHandle(file);
  return identity;
}

// The groups as the files behind the rows; fails when a file is listed twice.
std::set<std::set<FoldedFileId>> GroupedFiles(const TempTree& tree, const std::vector<Row>& rows) {
  std::map<uint32_t, std::set<FoldedFileId>> byId;
  std::set<FoldedFileId> listed;
  for (const Row& r : rows) {
    FoldedFileId file = IdentityOf(tree.At(r.path));
    EXPECT_TRUE(listed.insert(file).second) << r.path << " is a file listed already";
    byId[r.group].insert(file);
  }
  std::set<std::set<FoldedFileId>> groups;
  for (auto& [id, members] : byId) groups.insert(members);
  return groups;
}

}  // namespace

// Links back up the path, across the tree and to the search folder itself:
// every search ends, no loop is walked, and each file is listed once, by
// size alone too, where no file is opened: no folder is walked twice.
TEST(ScanJobLinks, LoopsAreNotWalkedAndEachFileIsListedOnce) {
  struct Case {
    const char* name;
    std::function<void(TempTree&)> link;
    uint32_t linksNotEntered;
  };
  const Case cases[] = {
      {"one link up", [](TempTree& t) { t.LinkFolder("sub/up", ".."); }, 1},
      {"two links up",
       [](TempTree& t) {
         t.LinkFolder("sub/up", "..");
         t.LinkFolder("sub/up2", "..");
       },
       2},
      {"a link to the search folder from deep inside",
       [](TempTree& t) { t.LinkFolder("sub/deep/home", t.Root().string()); }, 1},
      {"two folders linking each other",
       [](TempTree& t) {
         t.LinkFolder("sub/to-other", "../other");
         t.LinkFolder("other/to-sub", "../sub");
       },
       2},
      {"a link to a sibling folder", [](TempTree& t) { t.LinkFolder("sub/sibling", "../other"); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("a", "first pair");
    tree.Write("sub/b", "first pair");
    tree.Write("sub/deep/c", "second pair");
    tree.Write("other/d", "second pair");
    c.link(tree);
    const std::set<std::set<FoldedFileId>> expected = {
        {IdentityOf(tree.At("a")), IdentityOf(tree.At("sub/b"))},
        {IdentityOf(tree.At("sub/deep/c")), IdentityOf(tree.At("other/d"))}};
    for (uint32_t threads : {1u, 8u}) {
      RequestedThreads = threads;
      for (uint32_t precision : {PrecisionFull, PrecisionHalf, PrecisionQuarter}) {
        SCOPED_TRACE(testing::Message() << "precision " << precision << ", threads " << threads);
        ScanOutcome outcome = RunScan(tree, {1, 1, precision});
        EXPECT_EQ(outcome.status, StatusCompleted);
        EXPECT_EQ(outcome.rows.size(), 4u);
        EXPECT_EQ(GroupedFiles(tree, outcome.rows), expected);
      }
      ScanOutcome bySize = RunScan(tree, SizeOnly);
      EXPECT_EQ(bySize.rows.size(), 4u);
      EXPECT_EQ(GroupedFiles(tree, bySize.rows), expected);
      EXPECT_EQ(PassedOverCounts.LinksNotEntered, c.linksNotEntered);
    }
    RequestedThreads = 0;
  }
}

// One file under two names beside a third copy: the file is listed once,
// under whichever of its names the walk meets first, and the copy with it.
TEST(ScanJobLinks, AFileUnderTwoPathsIsListedOnceUnderItsFirst) {
  struct Case {
    const char* name;
    std::function<void(TempTree&)> alias;  // a second path to "same/file"
  };
  const Case cases[] = {
      {"hard link", [](TempTree& t) { fs::create_hard_link(t.At("same/file"), t.At("same/alias")); }},
      {"folder link", [](TempTree& t) { t.LinkFolder("same/alias", "."); }},
  };
  for (const Case& c : cases) {
    // Copies named around the file, so that the walk meets it before and after them.
    for (const char* copy : {"same/0-copy", "same/m-copy", "same/z-copy", "0-copy", "z/copy"}) {
      SCOPED_TRACE(testing::Message() << c.name << ", copy " << copy);
      TempTree tree;
      tree.Write("same/file", "contents");
      c.alias(tree);
      tree.Write(copy, "contents");
      tree.Write("other", "contents but longer");
      // By size alone every path is listed, in walk order: the file's first one.
      const FoldedFileId file = IdentityOf(tree.At("same/file"));
      std::string first;
      for (const Row& r : RunScan(tree, SizeOnly).rows) {
        if (first.empty() && IdentityOf(tree.At(r.path)) == file) first = r.path;
      }
      for (uint32_t precision : {PrecisionFull, PrecisionHalf, PrecisionQuarter}) {
        ScanOutcome outcome = RunScan(tree, {1, 1, precision});
        ASSERT_EQ(outcome.rows.size(), 2u);
        EXPECT_EQ(GroupedFiles(tree, outcome.rows),
                  (std::set<std::set<FoldedFileId>>{{file, IdentityOf(tree.At(copy))}}));
        // The file's path is its first one in walk order.
        const Row& listed = IdentityOf(tree.At(outcome.rows[0].path)) == file ? outcome.rows[0] : outcome.rows[1];
        EXPECT_EQ(listed.path, first);
      }
    }
  }
}

#ifdef _WIN32
// On a drive the system calls remote, which may give a closed file's id to
// another, a file under two names between two copies is still listed once,
// and the copies with it: in a short run compared pair by pair, and in a long
// one that the digests sort out (two more files of the size, which differ).
TEST(ScanJobLinks, AFileUnderTwoPathsOnANetworkDriveIsListedOnce) {
  const fs::path network = NetworkDriveRoot();
  if (network.empty()) GTEST_SKIP() << NoNetworkDrive;
  for (int others : {0, 2}) {
    SCOPED_TRACE(testing::Message() << others << " other files of the size");
    TempTree tree(network);
    tree.Write("1-copy", "contents");
    tree.Write("2-file", "contents");
    fs::create_hard_link(tree.At("2-file"), tree.At("3-file-link"));
    tree.Write("4-copy", "contents");
    std::vector<std::string> names = {"1-copy", "2-file", "3-file-link", "4-copy"};
    for (int i = 0; i < others; ++i)
      names.push_back(tree.Write(Numbered("5-other-", i), Numbered("content", i)).filename().string());
    // The table orders records of one size as the walk meets them.
    ASSERT_EQ(NamesInWalkOrder(tree.Root()), names);
    for (uint32_t threads : {1u, 8u}) {
      SCOPED_TRACE(testing::Message() << "threads " << threads);
      RequestedThreads = threads;
      ScanOutcome outcome = RunScan(tree);
      EXPECT_EQ(outcome.status, StatusCompleted);
      EXPECT_EQ(outcome.rows.size(), 3u);
      EXPECT_EQ(Groups(outcome.rows), (std::set<std::set<std::string>>{{"1-copy", "2-file", "4-copy"}}));
    }
    RequestedThreads = 0;
  }
}
#endif

#ifndef _WIN32
TEST(ScanJob, SymbolicLinksToFoldersAreWalkedAndToFilesNeverStandInForTheirTarget) {
  TempTree tree;
  tree.Write("search/real/a", "same");
  tree.Write("elsewhere/b", "same");
  fs::create_directory_symlink(tree.At("search/real"), tree.At("search/alias"));
  fs::create_directory_symlink(tree.At("elsewhere"), tree.At("search/out"));
  fs::create_symlink(tree.At("search/real/a"), tree.At("search/file-link"));
  const WideString search = ToWide(tree.At("search"));
  // The folder link into the search folder is not followed, the one out of
  // it is; the file link is not listed, its file is, by size alone too.
  for (ScanSettings options : {SizeOnly, DefaultScanOptions}) {
    SCOPED_TRACE(options.Precision);
    ScanOutcome outcome = RunScan(tree, options, search);
    EXPECT_EQ(Groups(outcome.rows), (std::set<std::set<std::string>>{{"search/real/a", "search/out/b"}}));
    EXPECT_EQ(PassedOverCounts.LinksNotEntered, 1u);
    EXPECT_EQ(PassedOverCounts.FileLinks, 1u);
  }
}

// Only regular files can be copies: pipes, sockets, devices, links to them and
// dangling links are no candidates, even by size alone.
TEST(ScanJob, SpecialFilesAreNeverCandidates) {
  TempTree tree;
  tree.Write("empty-a", "");
  ASSERT_EQ(mkfifo(tree.At("fifo").c_str(), 0600), 0);
  int unixSocket = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = tree.At("socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/null", tree.At("null-link"));
  fs::create_symlink(tree.At("fifo"), tree.At("fifo-link"));
  fs::create_symlink("nowhere-1", tree.At("dangling-1"));
  fs::create_symlink("nowhere-2", tree.At("dangling-2"));
  for (uint32_t precision : {PrecisionSizeOnly, PrecisionFull}) {
    SCOPED_TRACE(precision);
    EXPECT_EQ(RunScan(tree, {1, 1, precision}).status, StatusNoDuplicates);
    EXPECT_EQ(FileCount, 1);
  }
  tree.Write("empty-b", "");
  EXPECT_EQ(Groups(RunScan(tree, SizeOnly).rows), (std::set<std::set<std::string>>{{"empty-a", "empty-b"}}));
  close(unixSocket);
}

// Aborts and failures at chosen points of a search, through the platform's
// call hook, on one thread and on eight; none may leave a file open, memory
// held or a thread running.
TEST(ScanJob, AbortsAndFailuresAtEveryStageReleaseEverything) {
  TempTree tree;
  for (int i = 0; i < 12; ++i) {
    tree.Write(Numbered("d", i % 3) + Numbered("/same-", i), std::string(70000, 'q'));
  }
  tree.Write("d0/other", std::string(70000, 'r'));
  ScanOutcome clean = RunScan(tree);
  ASSERT_EQ(clean.status, StatusCompleted);
  const int files = 13;
  // The counting walk enumerates the 4 folders and keeps the candidates and
  // their names in a block each; the collection reads no folder again, so its
  // abort is asked for as the table is obtained. Memory is asked for in this
  // order: the block of names, the block of candidates, the table, then the
  // comparison buffers; the sort by size needs none.
  struct Case {
    std::string name;
    CallPlan plan;
    int32_t status;
    size_t rows;
    std::optional<CallPlan> also = std::nullopt;
  };
  std::vector<Case> cases = {
      {"abort in the counting walk", {CallFindNextFile, 3, false, true}, StatusAborted, 0},
      {"abort in the collecting", {CallVirtualAlloc, 3, false, true}, StatusAborted, 0},
      {"abort late in the grouping", {CallCreateFile, 2 * files, false, true}, StatusAborted, 0},
      // Without the memory to keep, sort or compare, the search failed: it found nothing only in appearance.
      {"the names cannot be kept", {CallVirtualAlloc, 1, true, false}, StatusFileInfoFailed, 0},
      {"the candidates cannot be kept", {CallVirtualAlloc, 2, true, false}, StatusFileInfoFailed, 0},
      {"the file table cannot be obtained", {CallVirtualAlloc, 3, true, false}, StatusFileInfoFailed, 0},
      {"no comparison buffer", {CallVirtualAlloc, 4, true, false}, StatusFileInfoFailed, 0},
      {"no second comparison buffer", {CallVirtualAlloc, 5, true, false}, StatusFileInfoFailed, 0},
      {"no helper thread", {CallCreateThread, 1, true, false, 100}, StatusCompleted, clean.rows.size()},
  };
  // Aborts at many opens and reads of the digests and the comparisons.
  for (int nth = 1; nth <= 2 * files; nth += 3) {
    cases.push_back({"abort at open " + std::to_string(nth), {CallCreateFile, nth, false, true}, StatusAborted, 0});
    cases.push_back({"abort at read " + std::to_string(nth), {CallReadFile, nth, false, true}, StatusAborted, 0});
  }
  for (uint32_t threads : {1u, 8u}) {
    RequestedThreads = threads;
    for (const Case& c : cases) {
      if (threads == 1 && c.plan.call == CallCreateThread) continue;  // one thread starts no helper
      SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
      CallPlan plan = c.plan;
      CallPlan also = c.also.value_or(CallPlan{});
      if (c.also) plan.also = &also;
      ScanOutcome outcome;
      {
        InstalledPlan installed(plan);
        outcome = RunScan(tree);
      }
      AbortFlag.store(0);
      EXPECT_TRUE(plan.Reached()) << "the planned call was never made";
      if (c.also) {
        EXPECT_TRUE(also.Reached()) << "the second planned call was never made";
      }
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.rows.size(), c.rows);
      if (c.rows != 0) {
        EXPECT_EQ(outcome.rows, clean.rows);
      }
      EXPECT_EQ(FileTable, nullptr);
      EXPECT_EQ(PlatformOpenHandleCount(), 0);  // threads' handles among them
      EXPECT_EQ(PlatformLiveAllocationCount(), 0);
    }
    // The table above holds every kind of allocation of the search: the two
    // blocks, the table and a pair of buffers for each thread, and no more.
    SCOPED_TRACE(testing::Message() << "no allocation after the buffers, threads " << threads);
    const int allocations = 3 + 2 * static_cast<int>(threads);
    CallPlan last{CallVirtualAlloc, allocations, false, false};
    CallPlan after{CallVirtualAlloc, allocations + 1, true, false};
    last.also = &after;
    ScanOutcome outcome;
    {
      InstalledPlan installed(last);
      outcome = RunScan(tree);
    }
    EXPECT_TRUE(last.Reached());
    EXPECT_FALSE(after.Reached());
    EXPECT_EQ(outcome.status, StatusCompleted);
    EXPECT_EQ(outcome.rows, clean.rows);
  }
  RequestedThreads = 0;
}

TEST(ScanJob, AnUnreadableSubfolderIsPassedOver) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("b", "same");
  tree.Write("locked/c", "same");
  // Root reads any folder whatever its mode, so the walk is refused through the hook.
  CallPlan plan{CallFindFirstFile, 2, true, false};
  ScanOutcome outcome;
  {
    InstalledPlan installed(plan);
    outcome = RunScan(tree, SizeOnly);
  }
  // The folder is read once: what it holds is neither counted nor stored, and
  // the folder is counted as passed over.
  EXPECT_EQ(outcome.status, StatusCompleted);
  EXPECT_EQ(outcome.rows.size(), 2u);
  EXPECT_EQ(StoredCount, 2);
  EXPECT_EQ(PassedOverCounts.UnreadableFolders, 1u);
}
// A file whose read fails is counted once, as the leader or the follower it
// was when the read failed; the comparison goes on with the others.
TEST(ScanJob, AFileWhoseReadFailsIsCountedAsUnreadable) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("b", "same");
  tree.Write("c", "same");
  struct Case {
    int nth;  // the reads go leader, follower, leader, follower...
    size_t rows;
  };
  for (const Case& c : {Case{1, 2}, Case{2, 2}, Case{3, 2}}) {
    SCOPED_TRACE(c.nth);
    CallPlan plan{CallReadFile, c.nth, true, false};
    ScanOutcome outcome;
    {
      InstalledPlan installed(plan);
      outcome = RunScan(tree);
    }
    EXPECT_TRUE(plan.Reached());
    EXPECT_EQ(outcome.rows.size(), c.rows);
    EXPECT_EQ(PassedOverCounts.UnreadableFiles, 1u);
  }
}
#endif
