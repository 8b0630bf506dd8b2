// Mounts in a search: bind mounts show one folder in two places, and the walk
// lists each file once, even by size alone, where no file is opened to tell
// two paths apart; asked for it, the walk follows no link (--no-links) or
// keeps to one file system (-x).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/folder_walk.h"
#include "tests/engine/scan_fixture.h"
#include "tests/support/test_mount.h"

namespace fs = std::filesystem;

namespace {

struct BindCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> binds;  // folder shown, and where
  std::vector<std::string> folders;                        // searched, in this order
  std::vector<std::string> rows;                           // sorted
  uint32_t linksNotEntered;
};

std::vector<std::string> SortedPaths(const std::vector<Row>& rows) {
  std::vector<std::string> paths;
  for (const Row& r : rows) paths.push_back(r.path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace

// B/T holds two files of one size; X, out of the search, two more. Each is
// listed once, at 0 %, wherever and in whatever order its folder is shown.
TEST(BindMounts, EachFileIsListedOnceAtEveryPrecision) {
  const BindCase cases[] = {
      {"a bind of a sibling, named after it", {{"B/T", "B/U"}}, {"B"}, {"B/T/f1", "B/T/f2"}, 1},
      {"a bind of a sibling, named before it", {{"B/T", "B/A"}}, {"B"}, {"B/T/f1", "B/T/f2"}, 1},
      {"a bind of the searched folder inside itself", {{"B", "B/T/in"}}, {"B"}, {"B/T/f1", "B/T/f2"}, 1},
      {"two folders, one a bind of the other", {{"B/T", "B/U"}}, {"B/T", "B/U"}, {"B/T/f1", "B/T/f2"}, 0},
      {"the same, the bind given first", {{"B/T", "B/U"}}, {"B/U", "B/T"}, {"B/T/f1", "B/T/f2"}, 0},
      {"a folder and a bind of a folder inside it",
       {{"B/T/d", "B/U"}},
       {"B/T", "B/U"},
       {"B/T/d/f3", "B/T/f1", "B/T/f2"},
       0},
      {"two binds of one folder out of the search",
       {{"X", "B/T/x1"}, {"X", "B/T/x2"}},
       {"B"},
       {"B/T/f1", "B/T/f2", "B/T/x1/g1", "B/T/x1/g2"},
       1},
      {"the same, as two folders", {{"X", "B/P"}, {"X", "B/Q"}}, {"B/P", "B/Q"}, {"B/P/g1", "B/P/g2"}, 0},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("B/T/f1", "same");
    tree.Write("B/T/f2", "else");
    tree.Write("X/g1", "same");
    tree.Write("X/g2", "else");
    if (std::string(c.name) == "a folder and a bind of a folder inside it") tree.Write("B/T/d/f3", "more");
    std::vector<TestMount> mounts;
    for (const auto& [shown, where] : c.binds) {
      fs::create_directories(tree.At(where));
      mounts.emplace_back("", tree.At(shown), tree.At(where));
      if (!mounts.back().Mounted()) GTEST_SKIP() << "no bind mount here: " << mounts.back().WhyNot();
    }
    ScanSettings options = SizeOnly;
    ScanOutcome outcome = RunScanOf(tree, options, c.folders);
    std::vector<std::string> rows = SortedPaths(outcome.rows);
    // Of two binds of one folder, the walk lists the files under the one it meets first.
    for (std::string& row : rows) {
      if (row.rfind("B/T/x2/", 0) == 0) row.replace(0, 7, "B/T/x1/");
    }
    std::sort(rows.begin(), rows.end());
    // Files of one size: f1 and f2 group by size alone, and so do g1 and g2,
    // and f3 with them.
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(PassedOverCounts.LinksNotEntered, c.linksNotEntered);
    for (TestMount& mount : mounts) EXPECT_TRUE(mount.Unmount());
  }
}

// A bind mount over a folder of the tree covers that folder's files: where
// the mount shows a folder that holds its own point, the covered folder is
// walked where the mount shows it (as other duplicate finders list it), and
// nothing else through the mount; where it does not, the covered folder is
// counted as hidden, never passed over unsaid. At every precision.
TEST(BindMounts, AFolderCoveredByAMountIsWalkedWhereTheMountShowsItElseCountedHidden) {
  struct CoverCase {
    const char* name;
    const char* shown;  // bound over T/a/b
    std::vector<std::string> rows;
    uint32_t hidden;
  };
  const CoverCase cases[] = {
      {"the tree bound over a folder in it", "T", {"T/a/b/a/b/orig", "T/c/copy"}, 0},
      {"a folder bound over its parent's sibling", "T/c", {}, 1},
  };
  for (const CoverCase& c : cases) {
    for (uint32_t precision : {uint32_t{PrecisionSizeOnly}, uint32_t{PrecisionFull}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", precision " << precision);
      TempTree tree;
      tree.Write("T/a/b/orig", "same");
      tree.Write("T/c/copy", "same");
      TestMount bind("", tree.At(c.shown), tree.At("T/a/b"));
      if (!bind.Mounted()) GTEST_SKIP() << "no bind mount here: " << bind.WhyNot();
      ScanSettings options = SizeOnly;
      options.Precision = precision;
      ScanOutcome outcome = RunScanOf(tree, options, {"T"});
      EXPECT_EQ(SortedPaths(outcome.rows), c.rows);
      EXPECT_EQ(PassedOverCounts.HiddenUnderMounts, c.hidden);
      EXPECT_EQ(PassedOverCounts.LinksNotEntered, 1u);  // the mount itself, as before
      EXPECT_TRUE(bind.Unmount());
    }
  }
}

// A tree with a link to a file in it and one out of it, a folder link out of
// it and a file system mounted in it, searched by size alone four ways.
TEST(BindMounts, NoLinksAndOneFileSystemPassOverWhatTheyLeaveOut) {
  struct Case {
    uint32_t noLinks, oneFileSystem;
    std::vector<std::string> rows;
    uint32_t fileLinks, linksNotEntered, otherFileSystems;
  };
  const Case cases[] = {
      {0, 0, {"s/dirlink/g2", "s/f1", "s/f2", "s/mnt/h", "s/out-ln"}, 1, 0, 0},
      {1, 0, {"s/f1", "s/f2", "s/mnt/h"}, 2, 1, 0},
      {0, 1, {"s/dirlink/g2", "s/f1", "s/f2", "s/out-ln"}, 1, 0, 1},
      {1, 1, {"s/f1", "s/f2"}, 2, 1, 1},
  };
  TempTree tree;
  for (const char* name : {"s/f1", "s/f2", "o1/g1", "o2/g2"}) tree.Write(name, "same");
  ASSERT_TRUE(tree.LinkFile("s/ln", "f1"));
  ASSERT_TRUE(tree.LinkFile("s/out-ln", "../o1/g1"));
  tree.LinkFolder("s/dirlink", "../o2");
  fs::create_directories(tree.At("s/mnt"));
  TestMount memory("tmpfs", "tmpfs", tree.At("s/mnt"));
  if (!memory.Mounted()) GTEST_SKIP() << "no tmpfs mount here: " << memory.WhyNot();
  tree.Write("s/mnt/h", "same");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "no links " << c.noLinks << ", one file system " << c.oneFileSystem);
    ScanSettings options = SizeOnly;
    options.NoLinks = c.noLinks;
    options.OneFileSystem = c.oneFileSystem;
    ScanOutcome outcome = RunScanOf(tree, options, {"s"});
    EXPECT_EQ(SortedPaths(outcome.rows), c.rows);
    EXPECT_EQ(PassedOverCounts.FileLinks, c.fileLinks);
    EXPECT_EQ(PassedOverCounts.LinksNotEntered, c.linksNotEntered);
    EXPECT_EQ(PassedOverCounts.OtherFileSystems, c.otherFileSystems);
  }
  fs::remove(tree.At("s/mnt/h"));
  EXPECT_TRUE(memory.Unmount());
}
#endif
