// Copies set aside on Windows: moved into a folder by their own handles, never
// over another name, or written anew, flushed and read back against the kept
// file. The recycle bin itself is Wine's host trash, outside the test's
// folders, so only the shell's documented answers are tested of it.
#include <gtest/gtest.h>

#include <shobjidl.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/held_files.h"
#include "platform/move_into.h"
#include "platform/trash.h"
#include "platform/windows/held_names.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

HeldFile Held(const fs::path& path, DWORD access = DELETE, DWORD share = 0) {
  HeldFile held;
  EXPECT_TRUE(OpenHeldFile(ToWide(path).c_str(), access, share, held)) << path;
  return held;
}

HANDLE OpenFolder(const fs::path& path) {
  return CreateFileW(ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

TEST(SetAsideWindows, OnlyADeleteTheShellSaysItRecyclesIsLetThrough) {
  struct Case {
    DWORD Flags;
    bool Recycles;
  };
  const Case cases[] = {
      {0, false},
      {TSF_DELETE_RECYCLE_IF_POSSIBLE, true},
      {TSF_DELETE_RECYCLE_IF_POSSIBLE | TSF_NO_SECURITY, true},
      {TSF_OVERWRITE_EXIST, false},
      {TSF_COPY_LOCALIZED_NAME | TSF_NO_SECURITY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Flags);
    EXPECT_EQ(DeleteIsRecycle(c.Flags), c.Recycles);
  }
}

TEST(SetAsideWindows, ACopyIsRenamedByItsHandleIntoFoldersMadeAsNeededNeverOverAName) {
  TempTree tree;
  fs::path copy = tree.Write("photos\\a.jpg", "copy");
  tree.Write("aside\\backup\\2019\\a.jpg", "taken");
  HANDLE root = OpenFolder(tree.At("aside"));
  ASSERT_NE(root, INVALID_HANDLE_VALUE);
  HANDLE folder = INVALID_HANDLE_VALUE;
  EXPECT_TRUE(ReachMoveFolder(root, TEXT("backup\\2019\\new"), false, folder));
  EXPECT_EQ(folder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(fs::exists(tree.At("aside\\backup\\2019\\new")));
  ASSERT_TRUE(ReachMoveFolder(root, TEXT("backup\\2019"), true, folder));
  HeldFile held = Held(copy);
  bool across = true;
  int error = -1;
  EXPECT_EQ(CheckMoveInto(held, 4, root, TEXT("backup\\2019"), across, error), BarrierNone);
  EXPECT_FALSE(across);
  WCHAR moved[MAX_PATH] = {};
  ASSERT_TRUE(MoveHeldFileInto(held, folder, TEXT("a.jpg"), moved)) << GetLastError();
  EXPECT_EQ(FromWide(moved), "a.2.jpg");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(ReadWholeFile(tree.At("aside\\backup\\2019\\a.2.jpg")), "copy");
  EXPECT_EQ(ReadWholeFile(tree.At("aside\\backup\\2019\\a.jpg")), "taken");
  CloseHeldFile(held);
  CloseHandle(folder);
  CloseHandle(root);
}

// A move proves the kept file survives it: held by the very name the copy is
// held by, the kept file's name goes with the copy's, and the copy is put
// back through its handle; a second name of it (a hard link) stays, and the
// copy is moved.
TEST(SetAsideWindows, AMoveThatTakesTheKeptFilesNameWithItIsPutBack) {
  for (bool sameName : {true, false}) {
    SCOPED_TRACE(sameName ? "the kept file's own name" : "another name of it");
    TempTree tree;
    const fs::path keptPath = tree.Write("photos\\a.jpg", "only");
    const fs::path copyPath = sameName ? keptPath : tree.At("photos\\b.jpg");
    if (!sameName) fs::create_hard_link(keptPath, copyPath);
    tree.MakeDir("aside");
    HANDLE folder = OpenFolder(tree.At("aside"));
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HeldFile kept = Held(keptPath, 0, ShareAll), copy = Held(copyPath, DELETE, ShareAll);
    WCHAR moved[MAX_PATH] = {};
    const BOOL done = MoveHeldFileInto(copy, folder, TEXT("a.jpg"), moved, &kept);
    const DWORD error = GetLastError();
    CloseHeldFile(copy);
    CloseHeldFile(kept);
    CloseHandle(folder);
    EXPECT_EQ(ReadWholeFile(keptPath), "only");
    if (sameName) {
      EXPECT_FALSE(done);
      EXPECT_EQ(error, ErrorKeptNameLost);
      EXPECT_TRUE(fs::is_empty(tree.At("aside")));
    } else {
      EXPECT_TRUE(done) << "error " << error;
      EXPECT_FALSE(fs::exists(copyPath));
      EXPECT_EQ(ReadWholeFile(tree.At("aside\\a.jpg")), "only");
    }
  }
}

// A delete whose rename aside is refused, as Wine cannot make a disk refuse
// it: the copy goes without the proof only on a full disk, and only where the
// two are two files of one volume; every other refusal leaves it.
TEST(SetAsideWindows, ADeleteGoesWithoutANameAsideOnlyOnAFullDiskOfTheKeptFilesVolume) {
  const FileId copy = {7, {1}}, other = {7, {2}}, elsewhere = {8, {2}};
  struct Case {
    DWORD Refusal;
    const FileId* Kept;
    bool Goes;
  };
  const Case cases[] = {
      {ERROR_DISK_FULL, &other, true},      {ERROR_HANDLE_DISK_FULL, &other, true},
      {ERROR_DISK_FULL, &elsewhere, false}, {ERROR_DISK_FULL, &copy, false},
      {ERROR_ACCESS_DENIED, &other, false}, {ERROR_SHARING_VIOLATION, &other, false},
      {ERROR_NOT_SUPPORTED, &other, false}, {ERROR_INVALID_PARAMETER, &other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "error " << c.Refusal << ", kept volume " << c.Kept->Volume);
    EXPECT_EQ(MayGoWithoutNameAside(c.Refusal, copy, *c.Kept), c.Goes);
  }
}

TEST(SetAsideWindows, ANewFileIsReadBackAgainstTheKeptFileAndLeftNowhereWhenItDiffers) {
  TempTree tree;
  const std::string bytes(200000, 'w');
  fs::path kept = tree.Write("kept.bin", bytes);
  fs::path copy = tree.Write("photos\\a.bin", bytes);
  tree.MakeDir("aside");
  for (bool changeKept : {false, true}) {
    SCOPED_TRACE(changeKept);
    // The kept file shares writing here, so that another program can change it.
    HeldFile keptHeld = Held(kept, 0, FILE_SHARE_READ | FILE_SHARE_WRITE), copyHeld = Held(copy);
    if (changeKept) {
      // Written by another program behind the acts' back.
      HANDLE writer = CreateFileW(ToWide(kept).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(writer, INVALID_HANDLE_VALUE);
      DWORD wrote = 0;
      EXPECT_TRUE(WriteFile(writer, "!", 1, &wrote, nullptr));
      CloseHandle(writer);
    }
    HANDLE folder = OpenFolder(tree.At("aside"));
    std::atomic<uint32_t> stop{0};
    HeldFile placed;
    BOOL done = PlaceCopyInto(keptHeld, copyHeld, folder, TEXT("a.bin"), TEXT("~pomiruka-1.tmp"), stop, placed);
    DWORD why = GetLastError();
    if (done) {
      // Held from its making, it is open to no other program: none reads it half written.
      HANDLE reader = CreateFileW(ToWide(tree.At("aside\\a.bin")).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    }
    CloseHeldFile(placed);
    CloseHandle(folder);
    CloseHeldFile(keptHeld);
    CloseHeldFile(copyHeld);
    if (changeKept) {
      EXPECT_FALSE(done);
      EXPECT_EQ(why, ErrorPlacedDiffers);
      EXPECT_TRUE(fs::is_empty(tree.At("aside")));
    } else {
      EXPECT_TRUE(done) << why;
      EXPECT_TRUE(ReadWholeFile(tree.At("aside\\a.bin")) == bytes);
      EXPECT_FALSE(fs::exists(tree.At("aside\\~pomiruka-1.tmp")));
      fs::remove(tree.At("aside\\a.bin"));
    }
    EXPECT_TRUE(ReadWholeFile(copy) == bytes);
  }
}
