// A folder's names come in one order on every file system (ext4 gives hash
// order, tmpfs the newest first): the list, and so the first file of each
// group, the one --keep=first keeps, are the same on each.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/loop_image.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_mount.h"

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;

// By name, a to z as A to Z, else by bytes (é, two bytes from 0xC3, after
// every ASCII name); alike but for case, by bytes.
const std::vector<std::string> InOrder = {"10",   "9",    "a-copy.txt", "a.txt", "b.txt",  "B2.txt",
                                          "Case", "case", "sub/x",      "Z",     "_under", "\xC3\xA9.txt"};

// Made newest last in the reverse of the order, so that neither creation
// order nor its reverse is the listing's.
void Lay(const fs::path& root) {
  fs::create_directory(root / "sub");
  for (size_t i = InOrder.size(); i-- > 0;) {
    size_t at = (i * 5) % InOrder.size();
    std::ofstream(root / InOrder[at]) << "same";
  }
}

}  // namespace

TEST(ListingOrderCli, TheSameTreeIsListedAlikeOnTmpfsExt4AndBtrfs) {
  TempTree tree;
  std::string expected;
  for (const std::string& name : InOrder) expected += "./" + name + "\n";
  struct Place {
    std::string Kind;
    fs::path Root;
    std::string WhyNot;
  };
  std::vector<Place> places;
  fs::create_directories(tree.At("tmpfs"));
  TestMount memory("tmpfs", "tmpfs", tree.At("tmpfs"));
  places.push_back({"tmpfs", tree.At("tmpfs"), memory.Mounted() ? "" : memory.WhyNot()});
  std::vector<std::unique_ptr<LoopMountedImage>> images;
  for (const char* kind : {"ext4", "btrfs"}) {
    images.push_back(std::make_unique<LoopMountedImage>(kind));
    places.push_back({kind, images.back()->Root(), images.back()->Mounted() ? "" : images.back()->WhyNot()});
  }
  size_t tried = 0;
  for (const Place& place : places) {
    SCOPED_TRACE(place.Kind);
    if (!place.WhyNot.empty()) {
      std::printf("[  SKIPPED ] %s: %s\n", place.Kind.c_str(), place.WhyNot.c_str());
      continue;
    }
    tried += 1;
    Lay(place.Root);
    ProgramRun run = RunProgram(ScanExe, {"."}, place.Root);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, expected);
    ProgramRun kept = RunProgram(ScanExe, {"--delete", "-n", "."}, place.Root);
    EXPECT_EQ(kept.Out.rfind("kept: ./10\nwould delete: ./9\n", 0), 0u) << kept.Out;
  }
  if (tried == 0) GTEST_SKIP() << "no tmpfs, ext4 or btrfs could be mounted here";
}
