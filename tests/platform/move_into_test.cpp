// Moving held copies into another folder: one rename on the copy's own
// mount, never over another name; across file systems a new file that is
// flushed, read back against the kept file and only then given its name, and
// that leaves nothing behind on any failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/held_files.h"
#include "platform/move_into.h"
#include "platform/numbered_name.h"
#include "platform/posix/call_hooks.h"
#include "tests/support/call_plan.h"
#include "tests/support/loop_image.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_mount.h"

namespace fs = std::filesystem;

namespace {

// The first folder above path that other users cannot pass, or "" when they
// pass them all: below such a folder (a chroot made by mktemp -d, say) every
// place is as shut as the next, and a move's reach has nothing to tell apart.
std::string ShutAbove(const fs::path& path) {
  for (fs::path folder = path.parent_path();; folder = folder.parent_path()) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) return folder.string();
    if (folder == folder.root_path() || folder.empty()) return std::string();
  }
}

#define SKIP_WHERE_ALL_IS_SHUT(path)                                                                        \
  if (std::string shut = ShutAbove(path); !shut.empty())                                                    \
  GTEST_SKIP() << shut << " lets no other user pass: every folder below it is as shut as the copy's"

constexpr uint64_t MiB = uint64_t{1} << 20;

HeldFile Held(const fs::path& path, DWORD access = DELETE) {
  HeldFile held;
  EXPECT_TRUE(OpenHeldFile(ToWide(path).c_str(), access, 0, held)) << path;
  return held;
}

HANDLE OpenFolder(const fs::path& path) {
  return CreateFileW(ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::string Numbered(const char* name, uint32_t number, size_t room) {
  WCHAR out[MAX_PATH];
  NumberedName(ToWide(name).c_str(), number, room, out);
  return FromWide(out).string();
}

}  // namespace

TEST(MoveInto, NamesAreNumberedBeforeTheirExtensionAndCutToTheirRoom) {
  struct Case {
    const char* Name;
    uint32_t Number;
    size_t Room;
    const char* Expected;
  };
  const Case cases[] = {
      {"a.jpg", 1, 255, "a.jpg"},           {"a.jpg", 2, 255, "a.2.jpg"},       {"a.tar.gz", 3, 255, "a.tar.3.gz"},
      {".bashrc", 2, 255, ".bashrc.2"},     {"noext", 12, 255, "noext.12"},     {"abcdef.jpg", 2, 8, "ab.2.jpg"},
      {"abcdef.longext", 2, 8, "abcdef.2"}, {"写真.jpg", 2, 255, "写真.2.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Numbered(c.Name, c.Number, c.Room), c.Expected);
  }
}

TEST(MoveInto, OnTheCopysMountOneRenameNeverOverAnotherName) {
  TempTree tree;
  fs::path copy = tree.Write("photos/a.jpg", "copy");
  tree.Write("aside/backup/a.jpg", "taken");
  HANDLE root = OpenFolder(tree.At("aside"));
  ASSERT_NE(root, INVALID_HANDLE_VALUE);
  HANDLE folder = INVALID_HANDLE_VALUE;
  ASSERT_TRUE(ReachMoveFolder(root, TEXT("backup"), true, folder));
  HeldFile held = Held(copy);
  WCHAR moved[MAX_PATH] = {};
  ASSERT_TRUE(MoveHeldFileInto(held, folder, TEXT("a.jpg"), moved));
  EXPECT_EQ(FromWide(moved), "a.2.jpg");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(ReadWholeFile(tree.At("aside/backup/a.2.jpg")), "copy");
  EXPECT_EQ(ReadWholeFile(tree.At("aside/backup/a.jpg")), "taken");
  CloseHeldFile(held);
  CloseHandle(folder);
  CloseHandle(root);
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}

TEST(MoveInto, FoldersAreMadeAsNeededAndNeverThroughALink) {
  TempTree tree;
  tree.MakeDir("aside");
  tree.MakeDir("elsewhere");
  tree.LinkFolder("aside/linked", "../elsewhere");
  HANDLE root = OpenFolder(tree.At("aside"));
  ASSERT_NE(root, INVALID_HANDLE_VALUE);
  HANDLE folder = INVALID_HANDLE_VALUE;
  // A dry run makes nothing, and a missing folder it could make is no failure.
  EXPECT_TRUE(ReachMoveFolder(root, TEXT("backup/2019/06"), false, folder));
  EXPECT_EQ(folder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(fs::exists(tree.At("aside/backup")));
  EXPECT_TRUE(ReachMoveFolder(root, TEXT("backup/2019/06"), true, folder));
  EXPECT_NE(folder, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fs::is_directory(tree.At("aside/backup/2019/06")));
  CloseHandle(folder);
  for (bool make : {false, true}) {
    EXPECT_FALSE(ReachMoveFolder(root, TEXT("linked/2019"), make, folder));
    EXPECT_EQ(GetLastError(), ErrorSymbolicLink);
  }
  EXPECT_EQ(NamesIn(tree.At("elsewhere")), std::vector<std::string>{});
  CloseHandle(root);
}

// A copy that lay where other users could not pass goes only where they
// cannot either: into a folder that this user alone may pass, one made so
// or one below such a folder; a copy every user could reach goes anywhere.
TEST(MoveInto, NeverWhereUsersReachItWhoCouldNotWhereItLay) {
  struct Case {
    const char* Name;
    mode_t CopyFolder;  // of photos, the copy's folder
    const char* Target;
    ActBarrier Barrier;
  };
  const Case cases[] = {
      {"from a shut folder into an open one", 0700, "open", BarrierTargetOpenToOthers},
      {"from a shut folder into a shut one", 0700, "shut", BarrierNone},
      {"from a shut folder below a shut one", 0700, "shut/inner", BarrierNone},
      {"from a shut folder into one still to be made", 0700, "open/new", BarrierNone},
      {"from an open folder into an open one", 0755, "open", BarrierNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempTree tree;
    SKIP_WHERE_ALL_IS_SHUT(tree.Root());
    chmod(tree.Root().c_str(), 0755);
    fs::path copy = tree.Write("photos/a.jpg", "copy");
    tree.MakeDir("aside/open");
    tree.MakeDir("aside/shut/inner");
    chmod(tree.At("aside").c_str(), 0755);
    chmod(tree.At("aside/open").c_str(), 0755);
    chmod(tree.At("aside/shut/inner").c_str(), 0755);
    chmod(tree.At("aside/shut").c_str(), 0700);
    chmod(tree.At("photos").c_str(), c.CopyFolder);
    HANDLE root = OpenFolder(tree.At("aside"));
    ASSERT_NE(root, INVALID_HANDLE_VALUE);
    HeldFile held = Held(copy);
    bool across = true;
    int error = -1;
    EXPECT_EQ(CheckMoveInto(held, 4, root, ToWide(c.Target).c_str(), across, error), c.Barrier);
    EXPECT_FALSE(across);
    // Asked again right before the rename, whatever the check said.
    HANDLE folder = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(ReachMoveFolder(root, ToWide(c.Target).c_str(), true, folder));
    WCHAR moved[MAX_PATH] = {};
    BOOL done = MoveHeldFileInto(held, folder, TEXT("a.jpg"), moved);
    EXPECT_EQ(done != FALSE, c.Barrier == BarrierNone);
    EXPECT_EQ(fs::exists(copy), c.Barrier != BarrierNone);
    EXPECT_EQ(fs::exists(tree.At("aside") / c.Target / "a.jpg"), c.Barrier == BarrierNone);
    CloseHeldFile(held);
    CloseHandle(folder);
    CloseHandle(root);
  }
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}

// A folder still to be made is counted as it will be: on a file system that
// shows every folder one mode (NTFS through ntfs-3g, FAT), as the folder it is made in, so the dry
// run finds what the run will, before and after the folder is there.
TEST(MoveInto, AFolderToBeMadeWhereModesAreNotKeptCountsAsItWillBe) {
  TempTree tree;
  SKIP_WHERE_ALL_IS_SHUT(tree.Root());
  chmod(tree.Root().c_str(), 0755);
  fs::path copy = tree.Write("photos/a.jpg", "copy");
  chmod(tree.At("photos").c_str(), 0700);
  LoopMountedImage image("ntfs-3g", "-F -Q -q", 32 * MiB);
  if (!image.Mounted()) GTEST_SKIP() << "no NTFS image here: " << image.WhyNot();
  chmod(image.Root().parent_path().c_str(), 0755);
  HANDLE root = OpenFolder(image.Root());
  ASSERT_NE(root, INVALID_HANDLE_VALUE);
  HeldFile held = Held(copy);
  for (bool made : {false, true}) {
    SCOPED_TRACE(made ? "made" : "to be made");
    bool across = false;
    int error = -1;
    EXPECT_EQ(CheckMoveInto(held, 4, root, TEXT("new"), across, error), BarrierTargetOpenToOthers);
    EXPECT_TRUE(across);
    HANDLE folder = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(ReachMoveFolder(root, TEXT("new"), true, folder));
    CloseHandle(folder);
  }
  CloseHeldFile(held);
  CloseHandle(root);
}

// From a tmpfs to an ext4 image: the copy stays whole where any step fails,
// and nothing half-made is left beside its target.
class AcrossFileSystems : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tree_.At("memory"));
    memory_.emplace("tmpfs", "tmpfs", tree_.At("memory"), "size=64m");
    if (!memory_->Mounted()) GTEST_SKIP() << "no tmpfs mount here: " << memory_->WhyNot();
    image_.emplace("ext4", "", 16 * MiB);
    if (!image_->Mounted()) GTEST_SKIP() << "no ext4 image here: " << image_->WhyNot();
    target_ = image_->Root() / "aside";
    fs::create_directories(target_);
  }

  // Places copy beside its target in aside, kept the file it must equal;
  // tweak runs once both are held, before the placing.
  BOOL Place(const fs::path& kept, const fs::path& copy, const std::function<void()>& tweak, HeldFile& placed,
             uint32_t stop = 0) {
    HeldFile keptHeld = Held(kept, 0), copyHeld = Held(copy);
    tweak();
    HANDLE folder = OpenFolder(target_);
    std::atomic<uint32_t> stopping{stop};
    BOOL done = PlaceCopyInto(keptHeld, copyHeld, folder, TEXT("a.jpg"), TEXT("~pomiruka-1.tmp"), stopping, placed);
    error_ = GetLastError();
    CloseHandle(folder);
    CloseHeldFile(keptHeld);
    CloseHeldFile(copyHeld);
    return done;
  }

  TempTree tree_;
  std::optional<TestMount> memory_;
  std::optional<LoopMountedImage> image_;
  fs::path target_;
  DWORD error_ = 0;
};

TEST_F(AcrossFileSystems, TheNewFileIsFlushedComparedAndNamedWithTheCopysModeAndTimes) {
  std::string bytes(3 * MiB + 17, 'q');
  fs::path kept = tree_.Write("memory/kept.jpg", bytes);
  fs::path copy = tree_.Write("memory/photos/a.jpg", bytes);
  chmod(copy.c_str(), 0640);
  struct stat before;
  ASSERT_EQ(stat(copy.c_str(), &before), 0);
  HeldFile held = Held(copy);
  HANDLE root = OpenFolder(image_->Root());
  bool across = false;
  int error = -1;
  EXPECT_EQ(CheckMoveInto(held, bytes.size(), root, TEXT("aside/new"), across, error), BarrierNone);
  EXPECT_TRUE(across);
  EXPECT_EQ(CheckMoveInto(held, 64 * MiB, root, TEXT("aside"), across, error), BarrierNoRoom);
  CloseHandle(root);
  CloseHeldFile(held);
  fs::path taken = target_ / "a.jpg";
  { std::ofstream(taken) << "taken"; }
  HeldFile placed;
  ASSERT_TRUE(Place(
      kept, copy, [] {}, placed));
  EXPECT_EQ(FromWide(placed.Name), "a.2.jpg");
  CloseHeldFile(placed);
  EXPECT_TRUE(ReadWholeFile(target_ / "a.2.jpg") == bytes);
  EXPECT_EQ(ReadWholeFile(taken), "taken");
  EXPECT_TRUE(fs::exists(copy));  // its removal is the caller's
  struct stat after;
  ASSERT_EQ(stat((target_ / "a.2.jpg").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(NamesIn(target_), (std::vector<std::string>{"a.2.jpg", "a.jpg"}));
}

// Until it holds every byte and its own mode, the new file is open to its
// maker alone: no other user can open it meanwhile and read on through that.
TEST_F(AcrossFileSystems, TheNewFileIsOpenToNoOneElseWhileItIsWritten) {
  std::string bytes(MiB, 'p');
  fs::path kept = tree_.Write("memory/kept.jpg", bytes);
  fs::path copy = tree_.Write("memory/photos/a.jpg", bytes);
  chmod(copy.c_str(), 0644);
  mode_t whileWritten = 07777;
  CallPlan plan{.call = CallWriteFile, .before = [&] {
                  struct stat st;
                  if (stat((target_ / "~pomiruka-1.tmp").c_str(), &st) == 0) whileWritten = st.st_mode & 07777;
                }};
  HeldFile placed;
  {
    InstalledPlan installed(plan);
    ASSERT_TRUE(Place(
        kept, copy, [] {}, placed));
  }
  CloseHeldFile(placed);
  ASSERT_TRUE(plan.Reached());
  EXPECT_EQ(whileWritten & 077, 0u) << std::oct << whileWritten;
  struct stat after;
  ASSERT_EQ(stat((target_ / "a.jpg").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0644u);
}

namespace {

// An access ACL as the kernel stores it: its version, then tag, rights and id of each entry.
std::string AccessAcl(std::initializer_list<std::array<uint32_t, 3>> entries) {
  std::string acl(4, '\0');
  acl[0] = 2;
  for (const auto& entry : entries) {
    const uint16_t tag = static_cast<uint16_t>(entry[0]), rights = static_cast<uint16_t>(entry[1]);
    acl.append(reinterpret_cast<const char*>(&tag), 2);
    acl.append(reinterpret_cast<const char*>(&rights), 2);
    acl.append(reinterpret_cast<const char*>(&entry[2]), 4);
  }
  return acl;
}

}  // namespace

// The copy's group, and what its ACL withholds from that group, stay so: the
// new file never gives its group more than the copy did.
TEST_F(AcrossFileSystems, TheNewFileGivesItsGroupNoMoreThanTheCopyDid) {
  std::string bytes(MiB, 'g');
  fs::path kept = tree_.Write("memory/kept.jpg", bytes);
  fs::path copy = tree_.Write("memory/photos/a.jpg", bytes);
  chmod(copy.c_str(), 0600);
  // Its owner reads and writes, one other user reads, its group nothing.
  constexpr uint32_t UserObj = 0x01, User = 0x02, GroupObj = 0x04, Mask = 0x10, Other = 0x20;
  std::string acl = AccessAcl({{UserObj, 6, 0}, {User, 4, 4242}, {GroupObj, 0, 0}, {Mask, 4, 0}, {Other, 0, 0}});
  if (setxattr(copy.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs on this tmpfs: " << std::strerror(errno);
  }
  ASSERT_EQ(chown(copy.c_str(), 0, 4343), 0);
  struct stat before;
  ASSERT_EQ(stat(copy.c_str(), &before), 0);
  ASSERT_EQ(before.st_mode & 070, 040u);  // the mask, which the group's own entry does not reach
  HeldFile placed;
  ASSERT_TRUE(Place(
      kept, copy, [] {}, placed));
  CloseHeldFile(placed);
  fs::path moved = target_ / "a.jpg";
  struct stat after;
  ASSERT_EQ(stat(moved.c_str(), &after), 0);
  EXPECT_EQ(after.st_gid, 4343u);
  char value[256], copied[256];
  ssize_t size = getxattr(moved.c_str(), "system.posix_acl_access", value, sizeof value);
  ssize_t copySize = getxattr(copy.c_str(), "system.posix_acl_access", copied, sizeof copied);
  ASSERT_GT(copySize, 0);
  if (size >= 0) {
    EXPECT_EQ(std::string(value, static_cast<size_t>(size)), std::string(copied, static_cast<size_t>(copySize)));
  } else {
    EXPECT_EQ(after.st_mode & 070, 0u) << std::oct << after.st_mode;
  }
}

TEST_F(AcrossFileSystems, AStepThatFailsLeavesTheCopyWholeAndNothingBesideTheTarget) {
  struct Case {
    const char* Name;
    uint64_t Size;
    std::function<void(const fs::path& kept, const fs::path& copy)> Tweak;
    uint32_t Stop;
    DWORD Error;
  };
  const Case cases[] = {
      {"no room during the copy", 24 * MiB, [](const fs::path&, const fs::path&) {}, 0, ERROR_DISK_FULL},
      {"the kept file changed", MiB,
       [](const fs::path& kept, const fs::path&) {
         std::fstream file(kept, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(MiB / 2);
         file.put('!');
       },
       0, ErrorPlacedDiffers},
      {"stopped by a signal", MiB, [](const fs::path&, const fs::path&) {}, 1, ERROR_OPERATION_ABORTED},
      // Last: its folder stays shut. The image's folders let every user pass.
      {"from a folder others may not pass into one they may", MiB,
       [](const fs::path&, const fs::path& copy) { chmod(copy.parent_path().c_str(), 0700); }, 0, ErrorNameMoved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string bytes(c.Size, 'z');
    fs::path kept = tree_.Write("memory/kept.jpg", bytes);
    fs::path copy = tree_.Write("memory/photos/a.jpg", bytes);
    if (c.Error == ErrorNameMoved) SKIP_WHERE_ALL_IS_SHUT(copy);
    HeldFile placed;
    EXPECT_FALSE(Place(
        kept, copy, [&] { c.Tweak(kept, copy); }, placed, c.Stop));
    EXPECT_EQ(error_, c.Error);
    EXPECT_EQ(placed.File, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(ReadWholeFile(copy) == bytes);
    EXPECT_EQ(NamesIn(target_), std::vector<std::string>{});
  }
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}
