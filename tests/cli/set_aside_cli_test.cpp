// pomiruka-scan --trash and --move-to run as a user runs them: copies set
// aside, never destroyed, after the same checks as --delete. The trash is
// read back with the desktops' own tools, with HOME and XDG_DATA_HOME inside
// the test's folder; a move across file systems goes from a tmpfs to an ext4
// image, and whatever stops it, the data lies whole in one place at least.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/loop_image.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_mount.h"

namespace fs = std::filesystem;

namespace {

// The path is compiled in as a macro. The tests start this program as a process of its own and
// judge it by its exit code, its two outputs and the files it leaves.
const fs::path ScanExe = POMIRUKA_SCAN_EXE;
constexpr uint64_t MiB = uint64_t{1} << 20;

// Every file below root, relative, with its bytes' size; links not followed.
std::vector<std::string> FilesBelow(const fs::path& root) {
  // A root that does not exist gives the same empty list as one without files, where the iterator
  // alone would throw. Folders are not listed either, so an expected empty list still allows empty
  // folders such as a trash's files and info.
  std::vector<std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).string());
  }
  // The iterator's order is unspecified, so expected lists are written in byte order:
  // "backup-2/a.jpg" comes before "backup/2019/a.jpg" because '-' sorts below '/', and "a.2.jpg"
  // before "a.jpg".
  std::sort(files.begin(), files.end());
  return files;
}

// The desktops' environment of one test: its home inside the test's folder.
struct Home {
  fs::path Root;
  // Sets the same two variables as Prefix(), there as shell text. The two must agree, or the trash
  // tools would read another trash than the one the program filled, which lies in Root/data/Trash.
  ProgramEnvironment Environment() const {
    return {{"HOME", Root.string()}, {"XDG_DATA_HOME", (Root / "data").string()}};
  }
  // Shell assignments placed before a command hold for that command alone, so in a pipeline this
  // goes directly before the tool that needs it. The closing space lets the command be appended as
  // it is.
  std::string Prefix() const {
    return "HOME=" + ShellQuoted(Root) + " XDG_DATA_HOME=" + ShellQuoted(Root / "data") + " ";
  }
};

// The outcome of each path of a --json run, "path=outcome[/reason]", in path order.
std::vector<std::string> Outcomes(const std::string& json) {
  std::vector<std::string> outcomes;
  // Relies on path, outcome and reason following each other in this order. Group 4 is the reason
  // inside the optional group 3, so {"path":"/x/a","outcome":"left","reason":"no_room" becomes
  // "/x/a=left/no_room", and without a reason the slash is dropped too. A path that holds a quote
  // would not match and its file would be missing from the list.
  std::regex file("\\{\"path\":\"([^\"]*)\",\"outcome\":\"([a-z_]+)\"(,\"reason\":\"([a-z_]+)\")?");
  for (std::sregex_iterator it(json.begin(), json.end(), file), end; it != end; ++it) {
    outcomes.push_back((*it)[1].str() + "=" + (*it)[2].str() + ((*it)[4].matched ? "/" + (*it)[4].str() : ""));
  }
  std::sort(outcomes.begin(), outcomes.end());
  return outcomes;
}

}  // namespace

TEST(SetAsideCli, TrashedCopiesAreListedByTheTrashToolsAndPutBackByteForByte) {
  if (!HaveProgram("trash-list") || !HaveProgram("trash-restore"))
    GTEST_SKIP() << "trash-cli is missing (scripts/install-deps.sh)";
  TempTree tree;
  Home home{tree.At("home")};
  const std::string photo(100000, 'p');
  tree.Write("originals/kept.jpg", photo);
  fs::path first = tree.Write("photos/2019/写真 100%.jpg", photo);
  fs::path second = tree.Write("photos/old/a b.jpg", photo);
  tree.Write("photos/other.txt", "no copy");
  // With --keep-in naming originals, both copies under photos are the ones to go, which gives the
  // counts checked below: 2 acted and 2 × 100000 = 200000 bytes.
  ProgramRun run = RunProgram(
      ScanExe,
      {"--trash", "--json", "--keep-in=" + tree.At("originals").string(), tree.At("originals"), tree.At("photos")}, {},
      home.Environment());
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("\"act\":\"trash\""), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("\"counts\":{\"acted\":2,\"bytes_freed\":200000,"), std::string::npos) << run.Out;
  EXPECT_NE(
      run.Out.find("\"outcome\":\"trashed\",\"new_path\":\"" + (tree.At("home/data/Trash/files") / "a b.jpg").string()),
      std::string::npos)
      << run.Out;
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  // Each trashed file needs a pair, its data in files and a record of the same name plus
  // .trashinfo in info. The Japanese name sorts last because its UTF-8 bytes compare as larger
  // than 'a'.
  EXPECT_EQ(FilesBelow(tree.At("home/data/Trash")),
            (std::vector<std::string>{"files/a b.jpg", "files/写真 100%.jpg", "info/a b.jpg.trashinfo",
                                      "info/写真 100%.jpg.trashinfo"}));
  // The error output is merged in so that a failure message shows it. The searches below take the
  // space before the path and the line's end after it, so a longer path cannot pass for the right
  // one.
  std::string listed = ShellOutput(home.Prefix() + "trash-list 2>&1");
  EXPECT_NE(listed.find(" " + first.string() + "\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find(" " + second.string() + "\n"), std::string::npos) << listed;
  if (HaveProgram("gio") && HaveProgram("dbus-run-session")) {
    std::string gio = ShellOutput(home.Prefix() + "dbus-run-session -- gio trash --list 2>/dev/null");
    EXPECT_NE(gio.find("\t" + second.string() + "\n"), std::string::npos) << gio;
    // The trash is addressed by URI, so the space in the trashed name is written %20. Only the
    // second copy is put back here; the first stays for trash-restore below.
    ShellOutput(home.Prefix() + "dbus-run-session -- gio trash --restore 'trash:///a%20b.jpg' 2>/dev/null");
    EXPECT_TRUE(ReadWholeFile(second) == photo);
  }
  for (const fs::path& copy : {first, second}) {
    // A copy that gio has already put back is no longer in the trash. Without gio both copies go
    // through trash-restore.
    if (fs::exists(copy)) continue;
    // trash-restore asks for the number of the entry to restore, and the piped 0 picks the first
    // one listed for this path.
    ShellOutput("cd " + ShellQuoted(tree.Root()) + " && echo 0 | " + home.Prefix() + "trash-restore " +
                ShellQuoted(copy) + " >/dev/null 2>&1");
    EXPECT_TRUE(ReadWholeFile(copy) == photo) << copy;
  }
  // Restoring must remove the record along with the data; a leftover .trashinfo would show up
  // here.
  EXPECT_EQ(FilesBelow(tree.At("home/data/Trash")), std::vector<std::string>{});
}

// A second file system's own trash, and where none can be used, the copy
// stays with its reason; the dry run says the same as the run.
TEST(SetAsideCli, ACopyOnAnotherMountGoesToItsTrashAndAReadOnlyOneStaysAlikeInTheDryRun) {
  TempTree tree;
  Home home{tree.At("home")};
  fs::create_directories(tree.At("mnt"));
  // The mount has to stand before anything is written below mnt, since files written earlier would
  // be hidden under it.
  TestMount memory("tmpfs", "tmpfs", tree.At("mnt"));
  if (!memory.Mounted()) GTEST_SKIP() << "no tmpfs mount here: " << memory.WhyNot();
  const std::string bytes(5000, 'q');
  tree.Write("kept/a.jpg", bytes);
  fs::path onMount = tree.Write("mnt/2019/a.jpg", bytes);
  fs::path frozen = tree.Write("frozen/a.jpg", bytes);
  fs::create_directories(tree.At("ro"));
  // The file is written to frozen first, while that is possible, and is then seen again through
  // ro. Linux ignores the read-only flag when a bind mount is made, so the second mount call has
  // to set it. It affects ro alone; frozen stays writable.
  TestMount bind("", tree.At("frozen"), tree.At("ro"));
  if (!bind.Mounted() ||
      mount(nullptr, tree.At("ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "no read-only bind mount here";
  }
  // The read-only copy is searched through ro only. Naming frozen as well would show the same file
  // under two paths.
  std::vector<fs::path> folders = {tree.At("kept"), tree.At("mnt"), tree.At("ro")};
  auto run = [&](bool dry) {
    std::vector<fs::path> args = {"--trash", "--json"};
    if (dry) args.push_back("-n");
    args.insert(args.end(), folders.begin(), folders.end());
    return RunProgram(ScanExe, args, {}, home.Environment());
  };
  // The dry run has to come first, because the real run takes away the copy both must report on.
  // The check between them shows that the dry run left no file in the mount's trash.
  ProgramRun dry = run(true);
  EXPECT_EQ(FilesBelow(tree.At("mnt")), std::vector<std::string>{"2019/a.jpg"});
  ProgramRun real = run(false);
  EXPECT_EQ(dry.ExitCode, 4) << dry.Err;
  EXPECT_EQ(real.ExitCode, 4) << real.Err;
  // Listed in path order, as Outcomes sorts: kept, mnt, ro. One copy is trashed and one is left,
  // and the exit code 4 above goes with the one left.
  std::vector<std::string> expected = {tree.At("kept/a.jpg").string() + "=kept", onMount.string() + "=trashed",
                                       tree.At("ro/a.jpg").string() + "=left/folder_not_writable"};
  EXPECT_EQ(Outcomes(dry.Out), expected) << dry.Out;
  EXPECT_EQ(Outcomes(real.Out), expected) << real.Out;
  // The trash specification names a mount's own trash after the user's number, and the program
  // runs as the same user as the test.
  const std::string trash = ".Trash-" + std::to_string(geteuid());
  EXPECT_EQ(FilesBelow(tree.At("mnt")),
            (std::vector<std::string>{trash + "/files/a.jpg", trash + "/info/a.jpg.trashinfo"}));
  std::string record = ReadWholeFile(tree.At("mnt") / trash / "info/a.jpg.trashinfo");
  // The date changes from run to run, so the record is compared only up to it. In a mount's own
  // trash the path is relative to the top of the mount, hence 2019/a.jpg and not the full path.
  EXPECT_EQ(record.substr(0, record.find("DeletionDate=")), "[Trash Info]\nPath=2019/a.jpg\n");
  EXPECT_TRUE(ReadWholeFile(frozen) == bytes);
  // Neither copy may end up in the home trash instead, which lies on another file system than mnt.
  EXPECT_FALSE(fs::exists(tree.At("home/data/Trash")));
  if (HaveProgram("trash-list")) {
    std::string listed = ShellOutput(home.Prefix() + "trash-list 2>&1");
    EXPECT_NE(listed.find(" " + onMount.string() + "\n"), std::string::npos) << listed;
  }
}

// Two searched folders are both named backup and a file already holds one of the places, so both
// ways of giving way are met. mnt/backup/2019/a.jpg finds aside/backup/2019/a.jpg taken and
// becomes a.2.jpg; other/backup finds the folder name in use by the other searched folder and goes
// to backup-2, where a.jpg keeps its name.
TEST(SetAsideCli, MoveToPutsEachCopyUnderItsSearchedFoldersNameAndNeverOverAnotherFile) {
  TempTree tree;
  const std::string bytes = "the same photo";
  tree.Write("Photos/a.jpg", bytes);
  tree.Write("mnt/backup/2019/a.jpg", bytes);
  tree.Write("other/backup/a.jpg", bytes);
  tree.Write("aside/backup/2019/a.jpg", "taken");
  std::vector<fs::path> args = {"--move-to=" + tree.At("aside").string(),
                                "--json",
                                "--keep-in=" + tree.At("Photos").string(),
                                tree.At("Photos"),
                                tree.At("mnt/backup"),
                                tree.At("other/backup")};
  std::vector<fs::path> dryArgs = args;
  dryArgs.insert(dryArgs.begin(), "-n");
  ProgramRun dry = RunProgram(ScanExe, dryArgs);
  EXPECT_EQ(dry.ExitCode, 0) << dry.Err;
  EXPECT_EQ(FilesBelow(tree.At("aside")), std::vector<std::string>{"backup/2019/a.jpg"});
  ProgramRun run = RunProgram(ScanExe, args);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // Outcomes leaves new_path out, so equal outcomes say nothing about the places; the loop below
  // checks those.
  EXPECT_EQ(Outcomes(dry.Out), Outcomes(run.Out));
  // The dry run names the places the run takes, the numbered one too.
  for (const char* place : {"aside/backup/2019/a.2.jpg\",\"name_numbered\":true", "aside/backup-2/a.jpg\""}) {
    EXPECT_NE(dry.Out.find("\"new_path\":\"" + tree.At(place).string()), std::string::npos) << place << dry.Out;
  }
  EXPECT_NE(run.Out.find("\"outcome\":\"moved\",\"new_path\":\"" + tree.At("aside/backup/2019/a.2.jpg").string() +
                         "\",\"name_numbered\":true"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("\"new_path\":\"" + tree.At("aside/backup-2/a.jpg").string() + "\""), std::string::npos)
      << run.Out;
  EXPECT_EQ(FilesBelow(tree.At("aside")),
            (std::vector<std::string>{"backup-2/a.jpg", "backup/2019/a.2.jpg", "backup/2019/a.jpg"}));
  EXPECT_EQ(ReadWholeFile(tree.At("aside/backup/2019/a.jpg")), "taken");
  EXPECT_EQ(ReadWholeFile(tree.At("aside/backup/2019/a.2.jpg")), bytes);
  EXPECT_EQ(FilesBelow(tree.At("mnt")), std::vector<std::string>{});
  EXPECT_EQ(ReadWholeFile(tree.At("Photos/a.jpg")), bytes);

  // The folder filled by the run above is now searched itself, while also being the target, which
  // must be refused before anything is moved.
  ProgramRun text =
      RunProgram(ScanExe, {"--move-to=" + tree.At("aside").string(), tree.At("Photos"), tree.At("aside/backup")});
  EXPECT_EQ(text.ExitCode, 2);
  EXPECT_NE(text.Err.find("a searched folder lies in the --move-to folder: "), std::string::npos) << text.Err;
  struct Refused {
    std::vector<fs::path> Args;
    const char* Said;
  };
  const Refused refused[] = {
      {{"--move-to=" + tree.At("Photos/missing").string(), tree.At("Photos")}, "takes a folder that exists"},
      {{"--move-to=" + tree.At("mnt").string(), tree.At("mnt/backup")}, "a searched folder lies in"},
      {{"--trash", "--delete", tree.At("Photos")}, "only one of --delete, --link, --clone, --trash and --move-to"},
  };
  // Made before the last run so that the target exists there. Its refusal then comes from where
  // the folder lies and not from the check for a missing one.
  fs::create_directories(tree.At("Photos/inside"));
  for (const Refused& r : refused) {
    ProgramRun refusedRun = RunProgram(ScanExe, r.Args);
    EXPECT_EQ(refusedRun.ExitCode, 2) << r.Said;
    EXPECT_NE(refusedRun.Err.find(r.Said), std::string::npos) << refusedRun.Err;
  }
  ProgramRun inside = RunProgram(ScanExe, {"--move-to=" + tree.At("Photos/inside").string(), tree.At("Photos")});
  EXPECT_EQ(inside.ExitCode, 2);
  EXPECT_NE(inside.Err.find("the --move-to folder lies in a searched folder"), std::string::npos) << inside.Err;
}

// From a tmpfs to an ext4 image: a move that runs out of room, and one that
// is stopped by the signals of a closing terminal, each leave the copy whole
// where it was or whole where it went, never half of it anywhere.
class MoveAcross : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tree_.At("memory"));
    // 420 MiB has to hold the kept file and its copy together, at most 2 × 200 MiB = 400 MiB. A
    // larger test file needs a larger size here.
    memory_.emplace("tmpfs", "tmpfs", tree_.At("memory"), "size=420m");
    if (!memory_->Mounted()) GTEST_SKIP() << "no tmpfs mount here: " << memory_->WhyNot();
    // ext4 uses part of the 200 MiB for its own structures, so a file of 200 MiB cannot fit while
    // one of 160 MiB is expected to. A skip in SetUp also keeps the test's body from running.
    image_.emplace("ext4", "", 200 * MiB);
    if (!image_->Mounted()) GTEST_SKIP() << "no ext4 image here: " << image_->WhyNot();
  }
  // The copy lies whole in exactly one of its two places, and nothing else
  // was made below the target.
  void ExpectInOnePlace(const fs::path& copy, const fs::path& target, const std::string& bytes) {
    bool here = fs::exists(copy), there = fs::exists(target);
    // Fails both when the copy is gone from everywhere and when it lies in both places.
    EXPECT_TRUE(here != there) << "here " << here << ", there " << there;
    if (here) {
      // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both contents on failure, up to
      // 200 MiB each.
      EXPECT_TRUE(ReadWholeFile(copy) == bytes);
    }
    if (there) {
      EXPECT_TRUE(ReadWholeFile(target) == bytes);
    }
    // A partly written file under any other name below aside would be listed here and fail the
    // comparison.
    std::vector<std::string> made = FilesBelow(image_->Root() / "aside");
    EXPECT_EQ(made, there ? std::vector<std::string>{"memory/photos/big.bin"} : std::vector<std::string>{});
  }
  fs::path Keep() const { return "--keep-in=" + tree_.At("memory/originals").string(); }
  // The order matters: members are destroyed last to first, so the image and the mount go before
  // the tree that holds the mount point.
  TempTree tree_;
  std::optional<TestMount> memory_;
  std::optional<LoopMountedImage> image_;
};

TEST_F(MoveAcross, ACopyThatDoesNotFitStaysWholeAndTheDryRunSaysSo) {
  const std::string bytes(200 * MiB, 'n');
  tree_.Write("memory/originals/kept.bin", bytes);
  fs::path copy = tree_.Write("memory/photos/big.bin", bytes);
  fs::create_directories(image_->Root() / "aside");
  std::vector<fs::path> args = {"--json", "--move-to=" + (image_->Root() / "aside").string(), Keep(),
                                tree_.At("memory")};
  std::vector<fs::path> dryArgs = args;
  dryArgs.push_back("-n");
  // Both runs meet the same state, since the dry run comes first, and they must agree on no_room.
  // The dry run therefore has to find the lack of room without writing.
  ProgramRun dry = RunProgram(ScanExe, dryArgs);
  ProgramRun run = RunProgram(ScanExe, args);
  EXPECT_EQ(dry.ExitCode, 4) << dry.Err;
  EXPECT_EQ(run.ExitCode, 4) << run.Err;
  std::vector<std::string> expected = {tree_.At("memory/originals/kept.bin").string() + "=kept",
                                       copy.string() + "=left/no_room"};
  EXPECT_EQ(Outcomes(dry.Out), expected) << dry.Out;
  EXPECT_EQ(Outcomes(run.Out), expected) << run.Out;
  ExpectInOnePlace(copy, image_->Root() / "aside/memory/photos/big.bin", bytes);
}

TEST_F(MoveAcross, ASignalDuringTheMoveLeavesTheDataWholeInOnePlace) {
  // Large enough that writing and flushing it outlasts a refresh of the progress line.
  const std::string bytes(160 * MiB, 's');
  tree_.Write("memory/originals/kept.bin", bytes);
  fs::path copy = tree_.Write("memory/photos/big.bin", bytes);
  fs::create_directories(image_->Root() / "aside");
  // Once the comparison has read both files, the copy is being written.
  ProgramRun run =
      RunAndInterrupt(ScanExe, {"--move-to=" + (image_->Root() / "aside").string(), Keep(), tree_.At("memory")},
                      "320.0 MiB compared", std::chrono::seconds(120));
  // 130 is the usual code for an end by interrupt, 128 + 2. The move may also finish before the
  // signals take effect, giving 0. Both are accepted, and the data must be whole in one place
  // either way; the printed note tells which case was met.
  EXPECT_TRUE(run.ExitCode == 130 || run.ExitCode == 0) << run.ExitCode << run.Err;
  std::printf("[  NOTE    ] the signals came %s\n", run.ExitCode == 130 ? "during the acts" : "after the move");
  ExpectInOnePlace(copy, image_->Root() / "aside/memory/photos/big.bin", bytes);
}

TEST_F(MoveAcross, AMoveAcrossFileSystemsReadsBackTheCopyBeforeItsRemoval) {
  // The 5 extra bytes keep the size from being a whole number of MiB, so the end of the file is a
  // short piece.
  const std::string bytes(3 * MiB + 5, 'm');
  tree_.Write("memory/originals/kept.bin", bytes);
  fs::path copy = tree_.Write("memory/photos/big.bin", bytes);
  fs::create_directories(image_->Root() / "aside");
  ProgramRun run =
      RunProgram(ScanExe, {"--move-to=" + (image_->Root() / "aside").string(), Keep(), tree_.At("memory")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("moved: " + copy.string() + " -> " +
                         (image_->Root() / "aside/memory/photos/big.bin").string() + "\n"),
            std::string::npos)
      << run.Out;
  // Sizes in the summary are decimal: 3 × 1048576 + 5 = 3145733 bytes reads 3.1M, where units of
  // 1024 would give 3.0. The summary goes to the error output, the line for each file to the
  // standard one.
  EXPECT_NE(run.Err.find("1 file moved, 3.1M out of the searched folders, 0 files left"), std::string::npos) << run.Err;
  ExpectInOnePlace(copy, image_->Root() / "aside/memory/photos/big.bin", bytes);
}

TEST(SetAsideCli, InteractiveMovesWhatEachAnswerDoesNotKeep) {
  TempTree tree;
  for (const char* group : {"g1", "g2"}) {
    // The content is the group's name, so the three files in g1 are equal, the three in g2 are
    // equal, and the two sets differ: two groups of three.
    for (const char* file : {"f1", "f2", "f3"}) tree.Write(std::string("search/") + group + "/" + file, group);
  }
  tree.MakeDir("aside");
  // The first group keeps its first file, the second is skipped.
  std::vector<TerminalStep> steps = {{"?]: ", "1\r", nullptr}, {"?]: ", "s\r", nullptr}};
  ProgramRun run =
      RunAtTerminal(ScanExe, {"--interactive", "--move-to=" + tree.At("aside").string(), tree.At("search")}, steps);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  std::vector<std::string> searched = FilesBelow(tree.At("search"));
  std::vector<std::string> aside = FilesBelow(tree.At("aside"));
  // Of the first group one file stays, the two others lie below aside under the same paths.
  std::vector<std::string> all = searched;
  // Cutting "search/" off the moved paths lets both lists be joined. The result must be the six
  // files written, each once, so a lost file and one present in both places both show.
  for (const std::string& moved : aside) all.push_back(moved.substr(std::string("search/").size()));
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"g1/f1", "g1/f2", "g1/f3", "g2/f1", "g2/f2", "g2/f3"})) << run.Err;
  EXPECT_EQ(aside.size(), 2u) << run.Err;
  // rfind with position 0 tests only the start of the string, so this holds when each moved file
  // came from the answered group and none from the skipped one.
  for (const std::string& moved : aside) EXPECT_EQ(moved.rfind("search/g1/", 0), 0u) << moved;
  EXPECT_NE(run.Err.find("groups: 1 done, 1 skipped, 0 not reached"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("2 files moved"), std::string::npos) << run.Err;
}
