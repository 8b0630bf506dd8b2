// The recycle bins, trash and system folders a walk passes over, and where.
#include "engine/system_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "engine/folder_walk.h"
#include "engine/scan_job.h"
#include "engine/search_threads.h"
#include "platform/system_folders.h"
#include "tests/engine/scan_fixture.h"

#ifndef _WIN32
#include <fstream>

#include "tests/support/loop_image.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_mount.h"
#endif

namespace fs = std::filesystem;

// Names match exactly, or whatever their letters' case on a volume that
// ignores it.
TEST(SystemFolders, NamesAndAttributesTellWhatMayBeTrash) {
  struct Case {
    const WCHAR* name;
    DWORD attributes;
    TrashKind exact;    // on a volume that keeps case
    TrashKind anyCase;  // on one that ignores it
  };
  const DWORD hiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const Case cases[] = {
      {TEXT("$RECYCLE.BIN"), 0, TrashAtVolumeRoot, TrashAtVolumeRoot},
      {TEXT("$Recycle.Bin"), hiddenSystem, TrashAtVolumeRoot, TrashAtVolumeRoot},
      {TEXT("$recycle.bin"), 0, NotTrash, TrashAtVolumeRoot},
      {TEXT("RECYCLER"), 0, TrashAtVolumeRoot, TrashAtVolumeRoot},
      {TEXT("recycler"), 0, NotTrash, TrashAtVolumeRoot},
      {TEXT("System Volume Information"), 0, TrashAtVolumeRoot, TrashAtVolumeRoot},
      {TEXT("system volume information"), 0, NotTrash, TrashAtVolumeRoot},
      {TEXT("Config.Msi"), hiddenSystem, TrashAtVolumeRoot, TrashAtVolumeRoot},
      {TEXT("Config.Msi"), FILE_ATTRIBUTE_HIDDEN, NotTrash, NotTrash},
      {TEXT("Config.Msi"), FILE_ATTRIBUTE_SYSTEM, NotTrash, NotTrash},
      {TEXT(".Trash"), 0, TrashAtVolumeRoot, TrashAtVolumeRoot},
      {TEXT(".trash"), 0, NotTrash, TrashAtVolumeRoot},
      {TEXT(".Trashes"), 0, NotTrash, NotTrash},
      {TEXT(".Trash-1000"), 0, TrashAtVolumeRoot, TrashAtVolumeRoot},
      {TEXT(".Trash-0"), 0, TrashAtVolumeRoot, TrashAtVolumeRoot},
      {TEXT(".trash-1000"), 0, NotTrash, TrashAtVolumeRoot},
      {TEXT(".Trash-01"), 0, NotTrash, NotTrash},
      {TEXT(".Trash-4294967295"), 0, TrashAtVolumeRoot, TrashAtVolumeRoot},
      {TEXT(".Trash-42949672950"), 0, NotTrash, NotTrash},
      {TEXT(".Trash-"), 0, NotTrash, NotTrash},
      {TEXT(".Trash-10a"), 0, NotTrash, NotTrash},
      {TEXT(".Trashcan"), 0, NotTrash, NotTrash},
      {TEXT("Trash"), 0, TrashOfHome, TrashOfHome},
      {TEXT("trash"), 0, TrashOfHome, TrashOfHome},  // only the home trash itself, by its identity
      {TEXT("$RECYCLE.BIN.old"), 0, NotTrash, NotTrash},
      {TEXT("Photos"), 0, NotTrash, NotTrash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << FromWide(c.name).string() << ", " << c.attributes);
    EXPECT_EQ(TrashKindOf(c.name, c.attributes, false), c.exact);
    EXPECT_EQ(TrashKindOf(c.name, c.attributes, true), c.anyCase);
  }
  EXPECT_TRUE(IsHiddenSystemFile(hiddenSystem | FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(IsHiddenSystemFile(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(IsHiddenSystemFile(FILE_ATTRIBUTE_SYSTEM));
}

#ifndef _WIN32
namespace {

std::set<std::string> PathSet(const std::vector<Row>& rows) {
  std::set<std::string> paths;
  for (const Row& row : rows) paths.insert(row.path);
  return paths;
}

}  // namespace

// The desktop's trash of the home folder is passed over wherever a search
// meets it, found by the same rule the desktop follows; another folder of
// that name is walked, and so is the trash when the search starts in it.
TEST(SystemFolders, TheHomeTrashIsNotWalkedUnlessTheSearchStartsInIt) {
  TempTree tree;
  const std::set<std::string> files = {"home/photo.jpg",
                                       "home/.local/share/Trash/files/photo.jpg",
                                       "home/.local/share/Trash/files/photo.2.jpg",
                                       "home/data/Trash/files/photo.jpg",
                                       "home/data/Trash/files/photo.2.jpg",
                                       "home/notes/Trash/photo.jpg"};
  for (const std::string& file : files) tree.Write(file, "same");
  struct Case {
    std::optional<std::string> dataHome;
    std::string trash;  // below the tree
  };
  const Case cases[] = {
      {std::nullopt, "home/.local/share/Trash"},
      {"relative/data", "home/.local/share/Trash"},  // to be ignored, as the convention says
      {tree.At("home/data").string(), "home/data/Trash"},
  };
  ScopedVariable home("HOME", tree.At("home").string());
  for (const Case& c : cases) {
    ScopedVariable data("XDG_DATA_HOME", c.dataHome);
    std::set<std::string> outside, inside;
    for (const std::string& file : files) (file.rfind(c.trash + "/", 0) == 0 ? inside : outside).insert(file);
    for (uint32_t threads : {1u, 8u}) {
      SCOPED_TRACE(testing::Message() << c.trash << ", threads " << threads);
      RequestedThreads = threads;
      ScanOutcome outcome = RunScanOf(tree, SizeOnly, {"home"});
      // Another folder called Trash is walked.
      EXPECT_EQ(PathSet(outcome.rows), outside);
      EXPECT_EQ(PassedOverCounts.TrashAndSystem, 1u);
      EXPECT_TRUE(PassedOverCounts.Any());

      outcome = RunScanOf(tree, SizeOnly, {c.trash});
      EXPECT_EQ(PathSet(outcome.rows), inside);
      EXPECT_EQ(PassedOverCounts.TrashAndSystem, 0u);
    }
  }
  RequestedThreads = 0;
}

// At a mount's root the desktop's trash names and Windows' bins and system
// folders are passed over as written or, on a file system that ignores case
// (vfat; NTFS through ntfs-3g), whatever their case: where case counts, ".trash" and
// "recycler" are folders like any other, and ".Trash-01" is no one's trash.
TEST(SystemFolders, TrashNamesAtAMountsRootMatchAsItsFileSystemComparesNames) {
  struct Kind {
    const char* type;
    std::vector<std::string> passedOver;  // folders at the root, each holding a copy
    std::vector<std::string> walked;
  };
  const Kind kinds[] = {
      {"tmpfs",
       {".Trash", ".Trash-0", ".Trash-1000", "$RECYCLE.BIN", "RECYCLER", "System Volume Information"},
       {".trash", ".Trash-01", ".Trashes", "$recycle.bin", "recycler", "system volume information", ".trash-0"}},
      // Names alike but for case are one name there: one spelling each.
      {"vfat",
       {".trash", ".Trash-0", "$Recycle.Bin", "Recycler", "SYSTEM VOLUME INFORMATION"},
       {".Trash-01", ".Trashes", "Photos"}},
      // A disk from Windows, as ntfs-3g shows it: Windows' names in its own case.
      {"ntfs-3g",
       {".trash", ".Trash-0", "$Recycle.Bin", "Recycler", "SYSTEM VOLUME INFORMATION"},
       {".Trash-01", ".Trashes", "Photos"}},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.type);
    TempTree tree;
    tree.MakeDir("disk");
    // The image's file system shown at the tree's disk, by a bind mount of its root.
    std::optional<LoopMountedImage> image;
    std::optional<TestMount> disk;
    const fs::path root = tree.At("disk");
    if (std::string(kind.type) == "tmpfs") {
      disk.emplace("tmpfs", "tmpfs", root);
    } else {
      image.emplace(kind.type, std::string(kind.type) == "ntfs-3g" ? "-F -Q -q" : "", uint64_t{32} << 20);
      if (!image->Mounted()) continue;  // the image says why, in its own line
      disk.emplace("", image->Root(), root);
    }
    if (!disk->Mounted()) GTEST_SKIP() << "mounting is not permitted here: " << disk->WhyNot();
    std::set<std::string> walked;
    for (const std::string& folder : kind.passedOver) {
      fs::create_directories(root / folder);
      std::ofstream(root / folder / "copy") << "same";
    }
    for (const std::string& folder : kind.walked) {
      fs::create_directories(root / folder);
      std::ofstream(root / folder / "copy") << "same";
      walked.insert("disk/" + folder + "/copy");
    }
    std::ofstream(root / "copy") << "same";
    walked.insert("disk/copy");
    ScanOutcome outcome = RunScanOf(tree, SizeOnly, {"disk"});
    std::set<std::string> rows;
    for (const Row& row : outcome.rows) rows.insert(row.path);
    EXPECT_EQ(rows, walked);
    EXPECT_EQ(PassedOverCounts.TrashAndSystem, kind.passedOver.size());
  }
}

// At a mount's root its trash folders and the bins and system folders a disk
// from Windows holds are passed over; the same names below the root, or a
// search that starts in one, are walked.
TEST(SystemFolders, AtAMountsRootTrashAndSystemFoldersAreNotWalked) {
  TempTree tree;
  tree.MakeDir("disk");
  TestMount disk("tmpfs", "tmpfs", tree.At("disk"));
  if (!disk.Mounted()) GTEST_SKIP() << "mounting is not permitted here: " << disk.WhyNot();
  const char* const passedOver[] = {"disk/$RECYCLE.BIN/S-1-5-21-1/$RK3J9QZ.jpg", "disk/RECYCLER/S-1-5/Dc1.jpg",
                                    "disk/System Volume Information/x.jpg", "disk/.Trash-1000/files/photo.jpg",
                                    "disk/.Trash/1000/files/photo.jpg"};
  for (const char* file : passedOver) tree.Write(file, "same");
  const std::set<std::string> walked = {"disk/photo.jpg", "disk/sub/$RECYCLE.BIN/photo.jpg",
                                        "disk/.Trash-abc/photo.jpg", "disk/Trash/photo.jpg"};
  for (const std::string& file : walked) tree.Write(file, "same");
  for (uint32_t threads : {1u, 8u}) {
    SCOPED_TRACE(testing::Message() << "threads " << threads);
    RequestedThreads = threads;
    ScanOutcome outcome = RunScanOf(tree, SizeOnly, {"disk"});
    EXPECT_EQ(PathSet(outcome.rows), walked);
    EXPECT_EQ(PassedOverCounts.TrashAndSystem, 5u);
    EXPECT_EQ(PassedOverCounts.UnreadableFolders, 0u);
    // A separator at the folder's end, as a root has, changes nothing.
    outcome = RunScanOf(tree, SizeOnly, {"disk/"});
    EXPECT_EQ(outcome.rows.size(), walked.size());
    EXPECT_EQ(PassedOverCounts.TrashAndSystem, 5u);
  }
  RequestedThreads = 0;
  tree.Write("disk/$RECYCLE.BIN/S-1-5-21-1/$RK3J9QZ.2.jpg", "same");
  ScanOutcome inside = RunScanOf(tree, SizeOnly, {"disk/$RECYCLE.BIN"});
  EXPECT_EQ(inside.rows.size(), 2u);
  EXPECT_EQ(PassedOverCounts.TrashAndSystem, 0u);
}

TEST(SystemFolders, AFoldersFullPathLosesTheSeparatorsAtItsEndButARoots) {
  EXPECT_EQ(FullFolderPath(TEXT("a/b//")), TEXT("a/b"));
  EXPECT_EQ(FullFolderPath(TEXT("/")), TEXT("/"));
  EXPECT_EQ(FullFolderPath(TEXT("//")), TEXT("/"));
  EXPECT_EQ(FullFolderPath(TEXT(".")), TEXT("."));
  EXPECT_TRUE(FolderIsVolumeRoot(TEXT("/")));
  TempTree tree;
  EXPECT_FALSE(FolderIsVolumeRoot(ToWide(tree.Root()).c_str()));
}
#else
// Wine maps a drive letter to a folder as the prefix's dosdevices say: there
// "$RECYCLE.BIN" lists first, as on NTFS, and its copy is not listed.
TEST(SystemFolders, ADrivesRootPassesOverItsBinAndSystemFolders) {
  TempTree tree;
  tree.Write("drive/$RECYCLE.BIN/S-1-5-21-1/$RK3J9QZ.jpg", "same");
  tree.Write("drive/System Volume Information/x.jpg", "same");
  tree.Write("drive/Photos/IMG_0001.jpg", "same");
  tree.Write("drive/Photos/sub/$RECYCLE.BIN/IMG_0001.jpg", "same");
  tree.Write("drive/Backup/IMG_0001.jpg", "same");
  TestDrive drive(tree.At("drive"));
  if (drive.Root().empty()) GTEST_SKIP() << "no drive letter could be mapped";
  for (const WideString& given : {drive.Root(), drive.Root().substr(0, 2)}) {
    SCOPED_TRACE(FromWide(given.c_str()).string());
    WideString folder = FullFolderPath(given);
    EXPECT_EQ(folder, drive.Root());
    EXPECT_TRUE(FolderIsVolumeRoot(folder.c_str()));
    ScanOptions = SizeOnly;
    ScanScope.Folders = {folder};
    ScanScope.Exclusions.clear();
    std::thread([] { ScanFoldersJob(nullptr); }).join();
    EXPECT_EQ(ScanStatus, StatusCompleted);
    std::set<WideString> rows;
    for (uint32_t row = 0; row < ResultCount.load(); ++row) rows.insert(ResultTable[row].Path);
    EXPECT_EQ(rows, (std::set<WideString>{drive.Root() + TEXT("Backup\\IMG_0001.jpg"),
                                          drive.Root() + TEXT("Photos\\IMG_0001.jpg"),
                                          drive.Root() + TEXT("Photos\\sub\\$RECYCLE.BIN\\IMG_0001.jpg")}));
    EXPECT_EQ(PassedOverCounts.TrashAndSystem, 2u);
    EXPECT_EQ(PassedOverCounts.UnreadableFolders, 0u);
  }
}

// A root is a root however it is written: relative names, "." and ".." parts
// and the "\\?\" form are judged from where the folder really is.
TEST(SystemFolders, ARootIsJudgedFromWhereTheFolderIs) {
  TempTree tree;
  tree.MakeDir("drive/Photos");
  TestDrive drive(tree.At("drive"));
  if (drive.Root().empty()) GTEST_SKIP() << "no drive letter could be mapped";
  const WideString root = drive.Root();  // "P:\"
  const fs::path before = fs::current_path();
  struct Case {
    WideString Current;  // the current folder while it is asked
    WideString Folder;
    bool Root;
  } cases[] = {
      {root, TEXT("."), true},
      {root + TEXT("Photos"), TEXT(".."), true},
      {root + TEXT("Photos"), TEXT("."), false},
      {root + TEXT("Photos"), root + TEXT("."), true},
      {root + TEXT("Photos"), root + TEXT("Photos\\.."), true},
      {root + TEXT("Photos"), TEXT("\\\\?\\") + root, true},
      {root, TEXT("\\\\?\\") + root + TEXT("Photos"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FromWide(c.Folder.c_str()).string());
    fs::current_path(FromWide(c.Current.c_str()));
    EXPECT_EQ(FolderIsVolumeRoot(FullFolderPath(c.Folder).c_str()) != FALSE, c.Root);
  }
  // The window makes its folder absolute as cmd would.
  fs::current_path(FromWide((root + TEXT("Photos")).c_str()));
  EXPECT_EQ(AbsoluteFolderPath(TEXT("..")), root);
  EXPECT_EQ(AbsoluteFolderPath(TEXT(".")), root + TEXT("Photos"));
  fs::current_path(before);
}

// "\\?\" roots keep the separator that makes them folders: "\\?\E:" alone
// is the volume device.
TEST(SystemFolders, ExtendedRootsKeepTheirSeparator) {
  const struct {
    const WCHAR* Given;
    const WCHAR* Full;
  } cases[] = {
      {TEXT("\\\\?\\E:\\"), TEXT("\\\\?\\E:\\")},
      {TEXT("\\\\?\\E:\\\\"), TEXT("\\\\?\\E:\\")},
      {TEXT("\\\\?\\E:\\Photos\\"), TEXT("\\\\?\\E:\\Photos")},
      {TEXT("\\\\?\\UNC\\server\\share\\"), TEXT("\\\\?\\UNC\\server\\share\\")},
      {TEXT("\\\\?\\UNC\\server\\share"), TEXT("\\\\?\\UNC\\server\\share\\")},
      {TEXT("\\\\?\\UNC\\server\\share\\dir\\"), TEXT("\\\\?\\UNC\\server\\share\\dir")},
      {TEXT("\\\\server\\share\\"), TEXT("\\\\server\\share\\")},
      {TEXT("\\\\server\\share\\dir\\"), TEXT("\\\\server\\share\\dir")},
      {TEXT("E:/"), TEXT("E:\\")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FromWide(c.Given).string());
    EXPECT_EQ(FullFolderPath(c.Given), WideString(c.Full));
  }
}

// "D:" alone is that drive's current folder, as cmd means it.
TEST(SystemFolders, ADriveAloneIsItsCurrentFolder) {
  TempTree tree;
  tree.MakeDir("drive/work");
  TestDrive drive(tree.At("drive"));
  if (drive.Root().empty()) GTEST_SKIP() << "no drive letter could be mapped";
  WideString letter = drive.Root().substr(0, 2);
  WideString variable = TEXT("=") + letter;
  ASSERT_TRUE(SetEnvironmentVariableW(variable.c_str(), (drive.Root() + TEXT("work")).c_str()));
  EXPECT_EQ(FullFolderPath(letter), drive.Root() + TEXT("work"));
  EXPECT_EQ(FullFolderPath(drive.Root() + TEXT("work\\\\")), drive.Root() + TEXT("work"));
  EXPECT_EQ(FullFolderPath(drive.Root() + TEXT("work/")), drive.Root() + TEXT("work"));
  EXPECT_FALSE(FolderIsVolumeRoot((drive.Root() + TEXT("work")).c_str()));
  SetEnvironmentVariableW(variable.c_str(), nullptr);
}
#endif
