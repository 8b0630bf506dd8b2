// What a search passes over for the system's reason is named, path and
// reason, on standard error (not with -q) and in --json beside the counts.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// Builds small trees of equal files, runs the scanner over them as a child process and compares
// its exit code, output, error text and JSON with expected text. One test closes a folder and a
// file by their modes, which do not bind root, so AsAnotherUser supplies the command that RunWith
// then runs with each set of options. The other test holds flock locks in its own process and
// starts the scanner directly.
const fs::path ScanExe = POMIRUKA_SCAN_EXE;
constexpr uid_t Nobody = 65534;

// The program as a user who may not read what root's mode 000 closes; root
// reads everything. Empty when no such run can be made here.
std::vector<fs::path> AsAnotherUser(const TempTree& tree, std::string* whyNot) {
  // Without root, mode 000 refuses even the owner, so the program can run as it is.
  if (geteuid() != 0) return {ScanExe};
  const fs::path setpriv = "/usr/bin/setpriv";
  if (!fs::exists(setpriv)) {
    *whyNot = "running as root and no setpriv to run as another user";
    return {};
  }
  // The tree's root is tested as it stands now, so the caller must open its folders to others
  // before calling.
  if (!UserMayReach(Nobody, ScanExe) || !UserMayReach(Nobody, tree.Root())) {
    *whyNot = "another user cannot reach the program or the test's folder here: a folder above it is closed";
    return {};
  }
  // The ids repeat Nobody as text and must change with it. Root's supplementary groups are dropped
  // too, since one of them might still grant access.
  return {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", ScanExe};
}

// The command must not be empty, as its first element becomes the program. The arguments go last,
// after ScanExe, so with setpriv in front they still reach the scanner as its own.
ProgramRun RunWith(std::vector<fs::path> command, const std::vector<fs::path>& args) {
  const fs::path program = command.front();
  command.erase(command.begin());
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(program, command);
}

}  // namespace

TEST(SkippedPathsCli, AnUnreadableFolderAndFileAreNamedWithTheirReason) {
  TempTree tree;
  // All four files are equal, so a and b alone in the output show that secret and closed/c were
  // not compared.
  for (const char* name : {"s/a", "s/b", "s/secret", "s/closed/c"}) tree.Write(name, "same");
  for (const char* folder : {"", "s"}) {
    // An empty name stands for the tree's root. Mode 0755 lets the other user walk down to s.
    fs::permissions(tree.At(folder).empty() ? tree.Root() : tree.At(folder),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec);
  }
  for (const char* name : {"s/a", "s/b"}) fs::permissions(tree.At(name), fs::perms::all);
  fs::permissions(tree.At("s/secret"), fs::perms::none);
  // Closed only after c was written inside it. The file c cannot be seen from outside, so the
  // counts below stay at one folder and one file.
  fs::permissions(tree.At("s/closed"), fs::perms::none);
  std::string whyNot;
  const std::vector<fs::path> command = AsAnotherUser(tree, &whyNot);
  if (command.empty()) {
    // Opened again before leaving, because an owner other than root could not enter the folder to
    // empty it.
    fs::permissions(tree.At("s/closed"), fs::perms::owner_all);
    GTEST_SKIP() << whyNot;
  }
  const std::string closed = PrintedPath(tree.At("s/closed")), secret = PrintedPath(tree.At("s/secret"));
  const std::string counts = "pomiruka-scan: passed over 1 unreadable folder, 1 unreadable file\n";
  // The folder's line is expected before the file's, and the text is compared whole, so a change
  // of order fails too.
  const std::string named = "pomiruka-scan: cannot read " + closed + ": Permission denied, errno 13\n" +
                            "pomiruka-scan: cannot read " + secret + ": Permission denied, errno 13\n";
  struct Case {
    std::vector<fs::path> Options;
    std::string Err;
  };
  const std::vector<Case> cases = {
      {{}, "Completed.\n" + counts + named},
      {{"--precision=25"}, "Completed.\n" + counts + named},
      {{"-q"}, ""},
      {{"--quiet"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options.empty() ? "default" : c.Options.front().string());
    std::vector<fs::path> args = c.Options;
    args.push_back(tree.At("s"));
    ProgramRun run = RunWith(command, args);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, PrintedPath(tree.At("s/a")) + "\n" + PrintedPath(tree.At("s/b")) + "\n");
    // An empty Err does not demand a silent run: only the two kinds of skip message must be
    // absent.
    if (c.Err.empty()) {
      EXPECT_EQ(run.Err.find("cannot read"), std::string::npos) << run.Err;
      EXPECT_EQ(run.Err.find("passed over"), std::string::npos) << run.Err;
    } else {
      EXPECT_EQ(run.Err, c.Err);
    }
  }
  ProgramRun json = RunWith(command, {"--json", tree.At("s")});
  fs::permissions(tree.At("s/closed"), fs::perms::owner_all);
  EXPECT_EQ(json.ExitCode, 0);
  const std::string skipped = "\"unreadable_folders\":1,";
  EXPECT_NE(json.Out.find(skipped), std::string::npos) << json.Out;
  EXPECT_NE(json.Out.find("\"unreadable_files\":1,"), std::string::npos) << json.Out;
  // The match runs from the brace before "skipped" to the start of "groups", which pins the
  // array's place, its order and that it holds just these two entries.
  EXPECT_NE(json.Out.find("},\"skipped\":[{\"path\":\"" + closed +
                          "\",\"kind\":\"folder\",\"reason\":\"permission_denied\",\"errno\":13},{\"path\":\"" +
                          secret + "\",\"kind\":\"file\",\"reason\":\"permission_denied\",\"errno\":13}],\"groups\":["),
            std::string::npos)
      << json.Out;
  EXPECT_EQ(json.Err, "Completed.\n" + counts + named);
}

// A file another program holds a lock on (flock, shared or exclusive) is
// left out of the comparison on Linux, named so; one merely open is compared.
TEST(SkippedPathsCli, AFileAnotherProgramLocksIsNamedAndOneMerelyOpenIsCompared) {
  TempTree tree;
  for (const char* name : {"s/a", "s/b", "s/locked", "s/open"}) tree.Write(name, "same");
  for (int kind : {LOCK_SH, LOCK_EX}) {
    SCOPED_TRACE(kind == LOCK_SH ? "shared lock" : "exclusive lock");
    // The lock belongs to this open file, so the descriptor must stay open through both runs.
    // O_CLOEXEC keeps the scanner from inheriting it.
    int locked = open(tree.At("s/locked").c_str(), O_RDONLY | O_CLOEXEC);
    int open_ = open(tree.At("s/open").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_GE(open_, 0);
    ASSERT_EQ(flock(locked, kind), 0);
    ProgramRun run = RunProgram(ScanExe, {tree.At("s")});
    ProgramRun json = RunProgram(ScanExe, {"--json", tree.At("s")});
    // Closing gives up the lock, so the next round can take the other kind without waiting.
    close(locked);
    close(open_);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out.find(PrintedPath(tree.At("s/locked"))), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(PrintedPath(tree.At("s/open")) + "\n"), std::string::npos) << run.Out;
    // A locked file counts as unreadable, but its reason carries no errno, unlike a refused
    // permission.
    EXPECT_EQ(run.Err, "Completed.\npomiruka-scan: passed over 1 unreadable file\npomiruka-scan: cannot read " +
                           PrintedPath(tree.At("s/locked")) + ": another program holds a lock (flock) on it\n");
    EXPECT_NE(json.Out.find("\"kind\":\"file\",\"reason\":\"locked\""), std::string::npos) << json.Out;
  }
  // Unlocked, it is compared again.
  ProgramRun free = RunProgram(ScanExe, {tree.At("s")});
  EXPECT_NE(free.Out.find(PrintedPath(tree.At("s/locked")) + "\n"), std::string::npos) << free.Out;
  // With nothing passed over, the line of counts is gone as well.
  EXPECT_EQ(free.Err, "Completed.\n");
}
