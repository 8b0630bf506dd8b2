// What the acts never touch by rule — symbolic links, files outside the
// searched folders, empty files — is listed, said as kept and why, and is no
// copy left: exit status 4 is kept for a copy the act could not handle, and a
// second run on a tree the first one cleaned finds nothing to do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;

ProgramRun Scan(std::vector<fs::path> args) { return RunProgram(ScanExe, args); }

std::string Line(const std::string& words, const fs::path& path, const std::string& why = "") {
  return words + PrintedPath(fs::path(path).make_preferred()) + why + "\n";
}

}  // namespace

// A link beside its file and a copy, in both name orders: the file and the
// copy are listed, one of them deleted, the link stays and still leads to
// the file kept; a second run lists nothing.
TEST(KeptByRule, ALinkBesideItsFileNeverTakesItsPlaceAndTheTreeIsCleanedInOneRun) {
  const std::pair<const char*, const char*> orders[] = {{"real", "ln"}, {"ln", "real"}};  // file, link
  for (const auto& [file, link] : orders) {
    SCOPED_TRACE(file);
    TempTree tree;
    tree.Write(std::string("t/") + file, "same\n");
    tree.Write("t/copy", "same\n");
    if (!tree.LinkFile(std::string("t/") + link, file)) {
      GTEST_SKIP() << "no symbolic link to a file that the system shows as one can be made here (Wine 8 makes "
                      "none, and shows one made on the host as the file it names)";
    }
    const fs::path t = tree.At("t");
    ProgramRun list = Scan({"--all", t});
    EXPECT_EQ(list.ExitCode, 0);
    EXPECT_EQ(list.Out.find(PrintedPath(tree.At(std::string("t/") + link).make_preferred()) + "\n"), std::string::npos)
        << list.Out;
    EXPECT_NE(list.Out.find(PrintedPath(tree.At(std::string("t/") + file).make_preferred()) + "\n"), std::string::npos)
        << list.Out;

    ProgramRun act = Scan({"--delete", t});
    EXPECT_EQ(act.ExitCode, 0) << act.Err;
    EXPECT_NE(act.Err.find("1 file deleted, 5 freed, 0 files left"), std::string::npos) << act.Err;
    EXPECT_TRUE(fs::is_symlink(tree.At(std::string("t/") + link)));
    EXPECT_EQ(fs::exists(tree.At(std::string("t/") + file)) + fs::exists(tree.At("t/copy")), 1);
    EXPECT_EQ(ReadWholeFile(tree.At(std::string("t/") + link)),
              fs::exists(tree.At(std::string("t/") + file)) ? "same\n" : "");

    ProgramRun again = Scan({"--delete", t});
    EXPECT_EQ(again.ExitCode, 1) << again.Out << again.Err;
    EXPECT_EQ(again.Out, "");
  }
}

// Files the rules never act on, each beside a real pair or alone with one
// real file: listed, kept with the why, counted as no copy left.
TEST(KeptByRule, LinksOutOfTheTreeAndEmptyFilesAreKeptWithTheirWhyAndExitStatus0) {
  for (const char* act : {"--delete", "--link", "--clone"}) {
    for (bool dryRun : {false, true}) {
      SCOPED_TRACE(std::string(act) + (dryRun ? " --dry-run" : ""));
      TempTree tree;
      tree.Write("elsewhere/far", "far away\n");
      tree.Write("t/a", "far away\n");
      tree.Write("t/e1", "");
      tree.Write("t/sub/e2", "");
      if (!tree.LinkFile("t/out", "../elsewhere/far")) {
        GTEST_SKIP() << "no symbolic link to a file that the system shows as one can be made here";
      }
      std::vector<fs::path> args = {act};
      if (dryRun) args.push_back("--dry-run");
      args.push_back(tree.At("t"));
      ProgramRun run = Scan(args);
      EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
      EXPECT_NE(run.Out.find(Line("kept: ", tree.At("t/out"), " (a symbolic link)")), std::string::npos) << run.Out;
      const bool e1First = run.Out.find(Line("kept: ", tree.At("t/e1"))) != std::string::npos;
      EXPECT_NE(
          run.Out.find(Line("kept: ", tree.At(e1First ? "t/sub/e2" : "t/e1"), " (an empty file: nothing to free)")),
          std::string::npos)
          << run.Out;
      EXPECT_NE(run.Err.find("0 files left"), std::string::npos) << run.Err;
      EXPECT_EQ(run.Out.find("left: "), std::string::npos) << run.Out;
      EXPECT_EQ(ReadWholeFile(tree.At("t/a")), "far away\n");
      EXPECT_TRUE(fs::is_symlink(tree.At("t/out")));
      EXPECT_EQ(fs::hard_link_count(tree.At("t/e1")), 1u);
      EXPECT_EQ(fs::hard_link_count(tree.At("t/sub/e2")), 1u);
    }
  }
}
