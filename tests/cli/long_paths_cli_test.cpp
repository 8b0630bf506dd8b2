// pomiruka-scan on trees deeper than the system takes a path to (PATH_MAX):
// the files are listed, compared and acted on where they lie, and a tree
// gives the same groups however its folder is written.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/deep_folder.h"
#include "tests/support/loop_image.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;
const char Separator[] = "----------------------------------------";

// Past 259 characters; just past PATH_MAX; five times PATH_MAX.
constexpr size_t Depths[] = {300, PATH_MAX + 904, 20000};

// Past what a file system keeps inline beside its names, so blocks can be shared.
const std::string Same(100000, 's');
const std::string Other(100000, 'o');

// A tree of three equal files, two of them deep, and a deep one that differs.
struct DeepTree {
  explicit DeepTree(size_t depth, const fs::path& under = fs::temp_directory_path()) : Tree(under) {
    fs::path deep = MakeDeepFolder(Tree.Root(), Tree.Root().native().size() + depth - 10);
    Deep = deep.lexically_relative(Tree.Root());
    Tree.Write("orig", Same);
    WriteDeepFile(deep / "copy", Same);
    WriteDeepFile(deep / "copy2", Same);
    WriteDeepFile(deep / "other", Other);
  }
  std::vector<fs::path> Members() const { return {Deep / "copy", Deep / "copy2", "orig"}; }

  TempTree Tree;
  fs::path Deep;  // relative to the root
};

// The groups listed, each member's path relative to the folder as given,
// members sorted.
std::vector<std::vector<std::string>> Groups(const ProgramRun& run, const std::string& prefix) {
  std::vector<std::vector<std::string>> groups(1);
  size_t start = 0;
  for (size_t end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = run.Out.substr(start, end - start);
    if (line == Separator) {
      groups.emplace_back();
      continue;
    }
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line.substr(0, 80);
    groups.back().push_back(line.substr(std::min(prefix.size(), line.size())));
  }
  for (auto& group : groups) std::sort(group.begin(), group.end());
  return groups;
}

std::vector<std::string> Strings(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& path : paths) out.push_back(path.string());
  return out;
}

ino_t InodeOf(const fs::path& path) {
  struct stat st {};
  return StatDeep(path, st) ? st.st_ino : 0;
}

}  // namespace

TEST(LongPathsCli, DeepCopiesAreListedWithTheSameGroupsAbsoluteRelativeOrDot) {
  for (size_t depth : Depths) {
    SCOPED_TRACE(depth);
    DeepTree laid(depth);
    const fs::path& root = laid.Tree.Root();
    const std::vector<std::vector<std::string>> expected = {Strings(laid.Members())};
    struct Spelling {
      fs::path Folder;
      fs::path Workdir;
      std::string Prefix;
    };
    const Spelling spellings[] = {
        {root, {}, root.string() + "/"},
        {root.filename(), root.parent_path(), root.filename().string() + "/"},
        {".", root, "./"},
    };
    for (const Spelling& spelling : spellings) {
      SCOPED_TRACE(spelling.Folder);
      ProgramRun run = RunProgram(ScanExe, {spelling.Folder}, spelling.Workdir);
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_EQ(run.Err, "Completed.\n");
      EXPECT_EQ(Groups(run, spelling.Prefix), expected);
    }
  }
}

TEST(LongPathsCli, DeepCopiesAreDeletedAndLinkedWhereTheyLieDryRunsChangeNothing) {
  struct Case {
    std::vector<fs::path> Options;
    int ExitCode;
    size_t Left;  // files of the group that remain
    bool Linked;  // all that remain are one file
  };
  const Case cases[] = {
      {{"--delete"}, 0, 1, true},       {{"--delete", "-n"}, 0, 3, false},
      {{"--link"}, 0, 3, true},         {{"--link", "--dry-run"}, 0, 3, false},
      {{"--clone", "-n"}, 4, 3, false},
  };
  for (size_t depth : Depths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << depth << " " << c.Options.front() << " " << c.Options.size());
      DeepTree laid(depth);
      std::vector<fs::path> args = c.Options;
      args.push_back(laid.Tree.Root());
      ProgramRun run = RunProgram(ScanExe, args);
      EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Out << run.Err;
      std::vector<ino_t> inodes;
      for (const fs::path& member : laid.Members()) {
        fs::path path = laid.Tree.Root() / member;
        if (InodeOf(path) == 0) continue;
        EXPECT_EQ(ReadDeepFile(path), Same);
        inodes.push_back(InodeOf(path));
      }
      EXPECT_EQ(inodes.size(), c.Left);
      EXPECT_EQ(std::count(inodes.begin(), inodes.end(), inodes.front()) == static_cast<long>(inodes.size()), c.Linked);
      EXPECT_EQ(ReadDeepFile(laid.Tree.Root() / laid.Deep / "other"), Other);
    }
  }
}

// A file system that shares blocks: the deep copies are cloned.
TEST(LongPathsCli, DeepCopiesAreClonedWhereTheyLie) {
  LoopMountedImage image("btrfs");
  if (!image.Mounted()) GTEST_SKIP() << "btrfs: " << image.WhyNot();
  for (size_t depth : Depths) {
    SCOPED_TRACE(depth);
    DeepTree laid(depth, image.Root());
    ProgramRun run = RunProgram(ScanExe, {"--clone", laid.Tree.Root()});
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Err.find("2 files cloned"), std::string::npos) << run.Err;
    for (const fs::path& member : laid.Members()) {
      fs::path path = laid.Tree.Root() / member;
      EXPECT_EQ(ReadDeepFile(path), Same);
      struct stat st {};
      EXPECT_TRUE(StatDeep(path, st));
      EXPECT_EQ(st.st_nlink, 1u);
    }
  }
}

// --save writes the window's list, whose rows hold 259 characters: a list
// without a deep copy would be no list, so none is written, and the run says
// so and fails; the list on standard output is whole.
TEST(LongPathsCli, ASaveThatCannotHoldADeepPathWritesNoListAndFails) {
  DeepTree laid(300);
  TempTree workdir;
  ProgramRun run = RunProgram(ScanExe, {"--save", laid.Tree.Root()}, workdir.Root());
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Err, "Could not write the log.\n");
  EXPECT_EQ(Groups(run, laid.Tree.Root().string() + "/"),
            (std::vector<std::vector<std::string>>{Strings(laid.Members())}));
  EXPECT_TRUE(fs::is_empty(workdir.Root()));
}
