// --no-links and -x as a user types them: what they pass over is said in the
// passed-over line and counted in --json, and the list holds the rest.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

#ifndef _WIN32
#include "tests/support/test_mount.h"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;

bool Lists(const ProgramRun& run, const fs::path& path) {
  return run.Out.find(PrintedPath(fs::path(path).make_preferred()) + "\n") != std::string::npos;
}

}  // namespace

TEST(LinkOptions, NoLinksFollowsNoLinkAndSaysSo) {
  TempTree tree;
  for (const char* name : {"s/a", "s/b", "out/c"}) tree.Write(name, "same");
  tree.LinkFolder("s/dir", "../out");
  // Where no link to a file can be made (Wine 8 makes none, and shows one made
  // on the host as the file it names), the folder link alone is tried.
  const bool fileLink = tree.LinkFile("s/ln", "../out/c");
  if (!fileLink) std::printf("[  NOTE    ] no symbolic link to a file here: the folder link alone is tried\n");
  const fs::path s = tree.At("s");
  ProgramRun plain = RunProgram(ScanExe, {"-L", s});
  EXPECT_EQ(plain.ExitCode, 0);
  // Both lead to out/c, one file, listed once under the path met first.
  EXPECT_NE(Lists(plain, tree.At("s/dir/c")), fileLink && Lists(plain, tree.At("s/ln"))) << plain.Out;

  ProgramRun none = RunProgram(ScanExe, {"--no-links", s});
  EXPECT_EQ(none.ExitCode, 0);
  EXPECT_TRUE(Lists(none, tree.At("s/a")) && Lists(none, tree.At("s/b"))) << none.Out;
  EXPECT_FALSE(Lists(none, tree.At("s/dir/c")));
  EXPECT_FALSE(Lists(none, tree.At("s/ln")));
  const std::string said =
      fileLink ? "passed over 1 link not entered, 1 link to a file not listed\n" : "passed over 1 link not entered\n";
  EXPECT_NE(none.Err.find(said), std::string::npos) << none.Err;
  ProgramRun json = RunProgram(ScanExe, {"--no-links", "--json", s});
  const std::string counted =
      fileLink ? "\"links_not_entered\":1,\"file_links\":1," : "\"links_not_entered\":1,\"file_links\":0,";
  EXPECT_NE(json.Out.find(counted), std::string::npos) << json.Out;
}

// A link to a folder outside the tree, as a Wine prefix's drive to / or a
// link to /usr/share: the console enters it only when asked, and says what it
// left. A link to a file is listed either way; --no-links, with or without
// -L, follows neither.
TEST(LinkOptions, AFolderLinkIsFollowedOnlyWithFollow) {
  TempTree tree;
  for (const char* name : {"home/a", "home/b", "outside/c", "outside/d"}) tree.Write(name, "same");
  tree.LinkFolder("home/share", "../outside");
  const fs::path home = tree.At("home");
  struct Case {
    std::vector<fs::path> Options;
    bool Followed;
    std::string Said;  // on standard error after the outcome
    std::string Counted;
  };
  const std::vector<Case> cases = {
      {{},
       false,
       "pomiruka-scan: passed over 1 folder link not followed (-L follows them)\n",
       "\"links_not_entered\":0,"},
      {{"-L"}, true, "", "\"links_not_entered\":0,"},
      {{"--follow"}, true, "", "\"links_not_entered\":0,"},
      {{"--no-links"}, false, "pomiruka-scan: passed over 1 link not entered\n", "\"links_not_entered\":1,"},
      {{"-L", "--no-links"}, false, "pomiruka-scan: passed over 1 link not entered\n", "\"links_not_entered\":1,"},
  };
  for (const Case& c : cases) {
    std::vector<fs::path> args = c.Options;
    args.push_back(home);
    SCOPED_TRACE(args.size() > 1 ? args.front().string() : "default");
    ProgramRun run = RunProgram(ScanExe, args);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(Lists(run, tree.At("home/a")) && Lists(run, tree.At("home/b"))) << run.Out;
    EXPECT_EQ(Lists(run, tree.At("home/share/c")), c.Followed) << run.Out;
    EXPECT_EQ(Lists(run, tree.At("home/share/d")), c.Followed) << run.Out;
    EXPECT_EQ(run.Err, "Completed.\n" + c.Said);
    args.insert(args.begin(), "--json");
    ProgramRun json = RunProgram(ScanExe, args);
    EXPECT_NE(json.Out.find(c.Counted), std::string::npos) << json.Out;
    const std::string notFollowed =
        std::string("\"links_not_followed\":") + (c.Said.find("-L") != std::string::npos ? "1" : "0");
    EXPECT_NE(json.Out.find(notFollowed), std::string::npos) << json.Out;
  }
}

#ifndef _WIN32
TEST(LinkOptions, OneFileSystemEntersNoMountOfAnother) {
  TempTree tree;
  for (const char* name : {"s/a", "s/b"}) tree.Write(name, "same");
  fs::create_directories(tree.At("s/mnt"));
  TestMount memory("tmpfs", "tmpfs", tree.At("s/mnt"));
  if (!memory.Mounted()) GTEST_SKIP() << "no tmpfs mount here: " << memory.WhyNot();
  tree.Write("s/mnt/c", "same");
  const fs::path s = tree.At("s");
  EXPECT_TRUE(Lists(RunProgram(ScanExe, {s}), tree.At("s/mnt/c")));
  for (const char* option : {"-x", "--one-file-system"}) {
    SCOPED_TRACE(option);
    ProgramRun run = RunProgram(ScanExe, {option, s});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_FALSE(Lists(run, tree.At("s/mnt/c"))) << run.Out;
    EXPECT_NE(run.Err.find("passed over 1 folder on another file system"), std::string::npos) << run.Err;
    ProgramRun json = RunProgram(ScanExe, {option, "--json", s});
    EXPECT_NE(json.Out.find("\"other_file_systems\":1,"), std::string::npos) << json.Out;
  }
  fs::remove(tree.At("s/mnt/c"));
  EXPECT_TRUE(memory.Unmount());
}
#endif
