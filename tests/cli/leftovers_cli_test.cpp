// A run killed between the steps of an act (strace stops it with SIGKILL at
// a chosen call) leaves a file under a temporary name; the next run tells
// what it is and undoes it: a copy moved aside by a delete is given its own
// name back, a second name of the kept file a link left is removed, and a
// copy whose name another file has now is said to be so. The dry run says
// what the run does.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// The acts' temporary names in folder.
std::vector<fs::path> TemporaryNamesIn(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("~pomiruka-", 0) == 0) found.push_back(entry.path());
  }
  return found;
}

std::string AsDone(std::string text) {
  const std::pair<std::string, std::string> words[] = {
      {"would put back", "put back"},  {"would remove", "removed"},         {"would delete", "deleted"},
      {"would link", "linked"},        {" would be deleted,", " deleted,"}, {" would be linked,", " linked,"},
      {" would be freed,", " freed,"},
  };
  for (const auto& [would, did] : words) {
    for (size_t at; (at = text.find(would)) != std::string::npos;) text.replace(at, would.size(), did);
  }
  return text;
}

}  // namespace

// A delete killed after the copy went aside, and a link killed before and
// after the swap: the next run's dry run and run say the same; the first
// puts the copy back under its name, the second removes the kept file's
// extra name the link left and links the copy, the third leaves the copy
// aside and says whose name it was; nothing is lost.
TEST(Leftovers, WhatARunKilledBetweenItsStepsLeftIsUndoneOrToldByTheNext) {
  if (!HaveStrace()) GTEST_SKIP() << "no strace (scripts/install-deps.sh installs it)";
  if (geteuid() != 0) GTEST_SKIP() << "the mark of where a file came from is written by root (trusted.*) here";
  enum After { CopyBack, CopyLinked, CopyAside };
  struct Case {
    const char* what;
    const char* act;
    const char* killedAt;  // the first call of this kind ends the run
    const char* said;      // by the next run
    After after;
  };
  const Case cases[] = {
      {"a delete killed before the removal", "--delete", "unlinkat", "put back: ", CopyBack},
      {"a link killed before the swap", "--link", "renameat2", "removed: ", CopyLinked},
      {"a link killed after the swap", "--link", "unlinkat",
       "(moved aside from c by an earlier run cut short; another file has that name now)", CopyAside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    const std::string bytes(5000, 'x');
    tree.Write("t/k", bytes);
    tree.Write("t/d/c", bytes);
    struct stat copy {
    }, kept{};
    ASSERT_EQ(stat(tree.At("t/d/c").c_str(), &copy), 0);
    ASSERT_EQ(stat(tree.At("t/k").c_str(), &kept), 0);
    const fs::path t = tree.At("t");
    const std::string inject = std::string("inject=") + c.killedAt + ":signal=KILL:when=1";
    ProgramRun killed =
        RunProgram("/usr/bin/env", {"strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + c.killedAt,
                                    "-e", inject, ScanExe, c.act, "--keep=shortest", t});
    ASSERT_NE(killed.ExitCode, 0) << killed.Out << killed.Err;
    std::vector<fs::path> left = TemporaryNamesIn(tree.At("t/d"));
    ASSERT_EQ(left.size(), 1u) << "the killed run left nothing aside: " << killed.Out << killed.Err;

    ProgramRun dry = RunProgram(ScanExe, {c.act, "--keep=shortest", "--dry-run", t});
    EXPECT_EQ(TemporaryNamesIn(tree.At("t/d")), left) << "the dry run changed the leftover";
    ProgramRun run = RunProgram(ScanExe, {c.act, "--keep=shortest", t});
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_EQ(dry.ExitCode, run.ExitCode);
    EXPECT_EQ(AsDone(dry.Out), run.Out);
    EXPECT_EQ(AsDone(dry.Err), run.Err);
    EXPECT_NE(run.Out.find(c.said), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(PrintedPath(left[0])), std::string::npos) << run.Out;

    // Nothing lost: the kept file, and the copy's own file where it was not linked.
    EXPECT_EQ(ReadWholeFile(tree.At("t/k")), bytes);
    EXPECT_EQ(ReadWholeFile(tree.At("t/d/c")), bytes);
    struct stat now {};
    ASSERT_EQ(stat(tree.At("t/d/c").c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, c.after == CopyBack ? copy.st_ino : kept.st_ino);
    if (c.after == CopyAside) {
      ASSERT_EQ(stat(left[0].c_str(), &now), 0);
      EXPECT_EQ(now.st_ino, copy.st_ino);
      EXPECT_EQ(ReadWholeFile(left[0]), bytes);
    } else {
      EXPECT_TRUE(TemporaryNamesIn(tree.At("t/d")).empty());
    }
  }
}
