// Clones on real file systems made in loop-mounted images: btrfs and XFS share
// a copy's blocks with the kept file's, range by range as the kernel takes
// them, and only where the two are equal; ext4, tmpfs and XFS made without
// reflinks share none. The copy keeps its own name, owner, mode and times.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/held_files.h"
#include "platform/posix/call_hooks.h"
#include "tests/support/call_plan.h"
#include "tests/support/loop_image.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;
constexpr uint64_t GiB = uint64_t{1} << 30;
// How the acts hold the kept file: writes shut out, deletion shared.
constexpr DWORD KeptShare = FILE_SHARE_READ | FILE_SHARE_DELETE;

std::string RandomBytes(size_t count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; i += 8) {
    uint64_t word = random();
    std::memcpy(&bytes[i], &word, count - i < 8 ? count - i : 8);
  }
  return bytes;
}

// Writes bytes at offset into path, made first when missing, and sets its
// length to size (holes where nothing was written).
void WriteAt(const fs::path& path, uint64_t offset, const std::string& bytes, uint64_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(fsync(fd), 0);
  close(fd);
}

std::string ReadAt(const fs::path& path, uint64_t offset, size_t count) {
  std::string bytes(count, '\0');
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  ssize_t read = pread(fd, bytes.data(), count, static_cast<off_t>(offset));
  close(fd);
  bytes.resize(read > 0 ? static_cast<size_t>(read) : 0);
  return bytes;
}

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What the clone must leave as it was: the file itself, its owner, mode and
// times of its contents and of its inode.
void ExpectSameInode(const struct stat& before, const struct stat& after) {
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, before.st_nlink);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_TRUE(SameTime(after.st_mtim, before.st_mtim)) << "the write time moved";
  EXPECT_TRUE(SameTime(after.st_ctim, before.st_ctim)) << "the change time moved";
}

// The extents FIEMAP gives of a file, read here on their own.
struct ExtentFlags {
  uint64_t Logical;
  uint64_t Length;
  uint32_t Flags;
};

std::vector<ExtentFlags> ExtentsOf(const fs::path& path) {
  std::vector<ExtentFlags> extents;
  constexpr unsigned Room = 512;
  std::vector<unsigned char> buffer(sizeof(fiemap) + Room * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(buffer.data());
  map->fm_start = 0;
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = Room;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  EXPECT_EQ(ioctl(fd, FS_IOC_FIEMAP, map), 0) << std::strerror(errno);
  close(fd);
  for (uint32_t i = 0; i < map->fm_mapped_extents && i < Room; ++i) {
    const fiemap_extent& extent = map->fm_extents[i];
    extents.push_back({extent.fe_logical, extent.fe_length, extent.fe_flags});
  }
  return extents;
}

// Whether the byte at offset lies in an extent marked as shared with another
// file; false in a hole.
bool SharedAt(const fs::path& path, uint64_t offset) {
  for (const ExtentFlags& extent : ExtentsOf(path)) {
    if (extent.Logical <= offset && offset - extent.Logical < extent.Length) {
      return (extent.Flags & FIEMAP_EXTENT_SHARED) != 0;
    }
  }
  return false;
}

bool EveryExtentShared(const fs::path& path) {
  auto extents = ExtentsOf(path);
  for (const ExtentFlags& extent : extents) {
    if ((extent.Flags & FIEMAP_EXTENT_SHARED) == 0) return false;
  }
  return !extents.empty();
}

uint64_t FreeBytes(const fs::path& root) {
  sync();
  struct statvfs volume {};
  EXPECT_EQ(statvfs(root.c_str(), &volume), 0);
  return static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
}

// Counts the calls that ask the kernel to share a range; can fail one, or
// change a file just before one, as another program might.
struct ShareCalls {
  int Count = 0;
  int FailAt = 0;
  int ChangeAt = 0;
  std::function<void()> Change;

  static int Hook(PlatformCall call, void* context) {
    if (call != CallShareBlocks) return 0;
    auto& calls = *static_cast<ShareCalls*>(context);
    calls.Count += 1;
    if (calls.Count == calls.ChangeAt && calls.Change) calls.Change();
    return calls.Count == calls.FailAt ? 1 : 0;
  }
};

class HookedShareCalls {
 public:
  explicit HookedShareCalls(ShareCalls& calls) { SetPlatformCallHook(&ShareCalls::Hook, &calls); }
  ~HookedShareCalls() { SetPlatformCallHook(nullptr, nullptr); }
};

// A kept file and its copy, held as the acts hold them.
struct HeldPair {
  HeldFile Kept, Copy;
  ~HeldPair() { Close(); }
  void Close() {
    CloseHeldFile(Copy);
    CloseHeldFile(Kept);
  }
  bool Open(const fs::path& kept, const fs::path& copy) {
    return OpenHeldFile(ToWide(kept).c_str(), 0, KeptShare, Kept) &&
           OpenHeldFile(ToWide(copy).c_str(), CloneCopyAccess, 0, Copy);
  }
};

// A mounted image of each kind the clone shares blocks on.
class SharingFileSystem : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    image_ = std::make_unique<LoopMountedImage>(GetParam(),
                                                std::string(GetParam()) == "xfs" ? "-q -f -m reflink=1" : "-q -f");
    if (!image_->Mounted()) GTEST_SKIP() << "no " << GetParam() << " image here: " << image_->WhyNot();
  }
  void TearDown() override { image_.reset(); }
  fs::path At(const char* name) const { return image_->Root() / name; }

  std::unique_ptr<LoopMountedImage> image_;
};

std::string KindName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

}  // namespace

// The copy ends with the kept file's blocks and its own bytes, name, owner,
// mode and times; the space its data took is free again, and a write to the
// kept file afterwards leaves the copy as it is. Asked again, the clone asks
// the kernel again, which compares the two once more.
TEST_P(SharingFileSystem, TheCopySharesTheKeptFilesBlocksAndKeepsItsOwnInode) {
  const std::string content = RandomBytes(64 * MiB + 1234, 1);
  fs::path keptPath = At("kept"), copyPath = At("copy");
  WriteAt(keptPath, 0, content, content.size());
  WriteAt(copyPath, 0, content, content.size());
  ASSERT_EQ(chown(copyPath.c_str(), 4321, 8765), 0);
  ASSERT_EQ(chmod(copyPath.c_str(), 0640), 0);
  const timespec past[2] = {{1000000000, 123}, {1100000000, 456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, copyPath.c_str(), past, 0), 0);
  struct stat copyBefore = StatOf(copyPath), keptBefore = StatOf(keptPath);
  uint64_t freeBefore = FreeBytes(image_->Root());

  {
    HeldPair held;
    ASSERT_TRUE(held.Open(keptPath, copyPath)) << "error " << GetLastError();
    EXPECT_TRUE(VolumeCanShareBlocks(held.Copy));
    EXPECT_FALSE(HeldFilesShareAllExtents(held.Kept, held.Copy)) << "two files written apart";
    ShareCalls calls;
    {
      HookedShareCalls hooked(calls);
      EXPECT_EQ(CloneHeldFileFrom(held.Kept, held.Copy, content.size()), CloneShared) << "error " << GetLastError();
    }
    EXPECT_EQ(calls.Count, 1) << "64 MiB is within what the kernel takes in one call";
    EXPECT_TRUE(HeldFilesShareAllExtents(held.Kept, held.Copy));
    EXPECT_TRUE(EveryExtentShared(copyPath)) << "FIEMAP marks every extent of the copy shared";
    EXPECT_TRUE(EveryExtentShared(keptPath));

    HeldSharing sharing;
    ASSERT_TRUE(ReadHeldSharing(held.Kept, held.Copy, sharing));
    EXPECT_TRUE(sharing.Shareable);
    EXPECT_EQ(sharing.DataBytes, content.size());
    EXPECT_EQ(sharing.SharedBytes, content.size()) << "every byte of the copy in the kept file's blocks";

    // Blocks that look shared prove nothing of the bytes: the kernel is asked
    // again, compares, and finds nothing to change.
    calls = {};
    {
      HookedShareCalls hooked(calls);
      EXPECT_EQ(CloneHeldFileFrom(held.Kept, held.Copy, content.size()), CloneShared);
    }
    EXPECT_EQ(calls.Count, 1);
    EXPECT_TRUE(HeldFilesShareAllExtents(held.Kept, held.Copy));
  }

  ExpectSameInode(copyBefore, StatOf(copyPath));
  ExpectSameInode(keptBefore, StatOf(keptPath));
  EXPECT_TRUE(ReadWholeFile(copyPath) == content) << "the copy's bytes changed";
  uint64_t freeAfter = FreeBytes(image_->Root());
  EXPECT_GE(freeAfter, freeBefore + 3 * content.size() / 4) << "free before " << freeBefore << ", after " << freeAfter;

  // Copy-on-write: the kept file's new byte goes to a block of its own.
  WriteAt(keptPath, 4096, "changed", content.size());
  EXPECT_EQ(ReadAt(copyPath, 4096, 7), content.substr(4096, 7));
  EXPECT_EQ(ReadAt(keptPath, 4096, 7), "changed");
}

// A copy that differs from the kept file, in its last byte or in its length,
// is left with its own blocks and bytes.
TEST_P(SharingFileSystem, ACopyThatDiffersIsLeftAsItIs) {
  struct Case {
    const char* what;
    uint64_t copySize;
    bool lastByte;
  } cases[] = {
      {"its last byte differs", 8 * MiB + 3, true},
      {"it is one byte longer", 8 * MiB + 4, false},
  };
  const std::string content = RandomBytes(8 * MiB + 3, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path keptPath = At("kept"), copyPath = At("copy");
    fs::remove(keptPath);
    fs::remove(copyPath);
    std::string copyContent = content;
    if (c.lastByte) copyContent.back() ^= 0x5A;
    copyContent.resize(c.copySize, 'x');
    WriteAt(keptPath, 0, content, content.size());
    WriteAt(copyPath, 0, copyContent, copyContent.size());
    struct stat before = StatOf(copyPath);
    {
      HeldPair held;
      ASSERT_TRUE(held.Open(keptPath, copyPath)) << "error " << GetLastError();
      EXPECT_EQ(CloneHeldFileFrom(held.Kept, held.Copy, content.size()), CloneDiffers);
      EXPECT_FALSE(HeldFilesShareAllExtents(held.Kept, held.Copy));
    }
    ExpectSameInode(before, StatOf(copyPath));
    EXPECT_TRUE(ReadWholeFile(copyPath) == copyContent);
    EXPECT_FALSE(SharedAt(copyPath, 0));
  }
}

// A sparse file of several GiB, data at its start, its middle and its end
// (which is no whole block), is shared in the ranges the kernel takes, each
// call going on from where the last one stopped.
TEST_P(SharingFileSystem, ASparseFileOfSeveralGiBIsSharedInSeveralCalls) {
  const uint64_t size = 3 * GiB + 4097;
  const std::string start = RandomBytes(MiB, 3), middle = RandomBytes(MiB, 4), end = RandomBytes(65536 + 4097, 5);
  fs::path keptPath = At("kept"), copyPath = At("copy");
  for (const fs::path& path : {keptPath, copyPath}) {
    WriteAt(path, 0, start, size);
    WriteAt(path, 3 * GiB / 2, middle, size);
    WriteAt(path, size - end.size(), end, size);
  }
  struct stat before = StatOf(copyPath);
  HeldPair held;
  ASSERT_TRUE(held.Open(keptPath, copyPath)) << "error " << GetLastError();
  ShareCalls calls;
  {
    HookedShareCalls hooked(calls);
    EXPECT_EQ(CloneHeldFileFrom(held.Kept, held.Copy, size), CloneShared) << "error " << GetLastError();
  }
  std::printf("[  NOTE    ] %s: %d calls for %llu bytes\n", GetParam(), calls.Count,
              static_cast<unsigned long long>(size));
  EXPECT_GT(calls.Count, 1);
  EXPECT_TRUE(HeldFilesShareAllExtents(held.Kept, held.Copy));
  for (uint64_t offset : {uint64_t{0}, 3 * GiB / 2, size - 1}) EXPECT_TRUE(SharedAt(copyPath, offset)) << offset;
  ExpectSameInode(before, StatOf(copyPath));
  EXPECT_EQ(ReadAt(copyPath, 0, start.size()), start);
  EXPECT_EQ(ReadAt(copyPath, 3 * GiB / 2, middle.size()), middle);
  EXPECT_EQ(ReadAt(copyPath, size - end.size(), end.size()), end);
  EXPECT_EQ(ReadAt(copyPath, GiB, 4096), std::string(4096, '\0'));
}

// Stopped after its first range, by a failure or by a change to the copy the
// next range would have taken in, the clone leaves the copy whole: its first
// GiB shares the kept file's equal blocks, the rest holds its own bytes,
// changed ones too, never the kept file's in their place.
TEST_P(SharingFileSystem, AClonePartlyDoneLeavesTheCopyWhole) {
  struct Case {
    const char* what;
    bool fail;
    CloneOutcome outcome;
  } cases[] = {
      {"the second call fails", true, CloneFailed},
      {"the copy changes before the second call", false, CloneDiffers},
  };
  const uint64_t size = 2 * GiB + 100;
  const std::string start = RandomBytes(MiB, 6), middle = RandomBytes(MiB, 7);
  const uint64_t middleAt = 3 * GiB / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path keptPath = At("kept"), copyPath = At("copy");
    fs::remove(keptPath);
    fs::remove(copyPath);
    for (const fs::path& path : {keptPath, copyPath}) {
      WriteAt(path, 0, start, size);
      WriteAt(path, middleAt, middle, size);
    }
    std::string changed = middle;
    changed[10] ^= 0x33;
    {
      HeldPair held;
      ASSERT_TRUE(held.Open(keptPath, copyPath)) << "error " << GetLastError();
      ShareCalls calls;
      if (c.fail) {
        calls.FailAt = 2;
      } else {
        calls.ChangeAt = 2;
        calls.Change = [&] { WriteAt(copyPath, middleAt, changed, size); };
      }
      HookedShareCalls hooked(calls);
      EXPECT_EQ(CloneHeldFileFrom(held.Kept, held.Copy, size), c.outcome);
      if (c.fail) {
        EXPECT_EQ(LastSystemError(), EIO);
      }
      EXPECT_EQ(calls.Count, 2);
    }
    EXPECT_TRUE(SharedAt(copyPath, 0)) << "the first range was shared";
    EXPECT_FALSE(SharedAt(copyPath, middleAt)) << "the second was not";
    EXPECT_EQ(ReadAt(copyPath, 0, start.size()), start);
    EXPECT_EQ(ReadAt(copyPath, middleAt, middle.size()), c.fail ? middle : changed);
    EXPECT_EQ(ReadAt(keptPath, middleAt, middle.size()), middle);
  }
}

// Held through handles open for reading only, a copy's blocks are shared for
// its owner, even of a read-only copy, and for a user who may write it; one
// who may only read it is refused, and the copy is left.
TEST_P(SharingFileSystem, OnlyTheCopysOwnerOrAWriterMayShareItsBlocks) {
  constexpr uid_t User = 4321;
  struct Case {
    const char* what;
    uid_t copyOwner;
    gid_t copyGroup;  // the user's group is still root's
    mode_t mode;
    CloneOutcome outcome;
  } cases[] = {
      {"the user owns the copy", User, User, 0444, CloneShared},
      {"the copy is another's, but its group may write it", User + 1, 0, 0664, CloneShared},
      {"the copy is another's, only readable", User + 1, User + 1, 0644, CloneFailed},
  };
  const std::string content = RandomBytes(4 * MiB, 10);
  // A folder above the image closed to other users (a private root, as a
  // chroot made in a private temporary folder has) keeps the user out of it.
  ASSERT_EQ(seteuid(User), 0) << std::strerror(errno);
  bool reachable = faccessat(AT_FDCWD, At("").c_str(), X_OK, AT_EACCESS) == 0;  // as the effective user
  ASSERT_EQ(seteuid(0), 0);
  if (!reachable) GTEST_SKIP() << "another user cannot reach " << At("") << " here: a folder above it is closed";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path keptPath = At("kept"), copyPath = At("copy");
    fs::remove(keptPath);
    fs::remove(copyPath);
    WriteAt(keptPath, 0, content, content.size());
    WriteAt(copyPath, 0, content, content.size());
    ASSERT_EQ(chown(copyPath.c_str(), c.copyOwner, c.copyGroup), 0);
    ASSERT_EQ(chmod(copyPath.c_str(), c.mode), 0);
    struct stat before = StatOf(copyPath);
    {
      // Only this one thread runs: the whole process is the user meanwhile.
      ASSERT_EQ(seteuid(User), 0) << std::strerror(errno);
      HeldPair held;
      bool opened = held.Open(keptPath, copyPath);
      CloneOutcome outcome = opened ? CloneHeldFileFrom(held.Kept, held.Copy, content.size()) : CloneFailed;
      DWORD error = GetLastError();
      int number = LastSystemError();
      held.Close();
      ASSERT_EQ(seteuid(0), 0);
      ASSERT_TRUE(opened);
      EXPECT_EQ(outcome, c.outcome);
      if (c.outcome == CloneFailed) {
        EXPECT_EQ(error, ERROR_ACCESS_DENIED);
        EXPECT_EQ(number, EPERM);
      }
    }
    ExpectSameInode(before, StatOf(copyPath));
    EXPECT_TRUE(ReadWholeFile(copyPath) == content);
    EXPECT_EQ(SharedAt(copyPath, 0), c.outcome == CloneShared);
  }
}

INSTANTIATE_TEST_SUITE_P(HeldFilesClone, SharingFileSystem, ::testing::Values("btrfs", "xfs"), KindName);

// On btrfs a file with copy-on-write turned off shares no blocks with one
// that has it: the clone says the two are stored unlike.
TEST(HeldFilesClone, BtrfsSharesNothingBetweenFilesWithAndWithoutCopyOnWrite) {
  LoopMountedImage image("btrfs", "-q -f");
  if (!image.Mounted()) GTEST_SKIP() << "no btrfs image here: " << image.WhyNot();
  const std::string content = RandomBytes(4 * MiB, 8);
  fs::path keptPath = image.Root() / "kept", copyPath = image.Root() / "copy";
  WriteAt(keptPath, 0, content, content.size());
  {
    // Turned off while the file is still empty, as btrfs asks.
    int fd = open(copyPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    int flags = 0;
    ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
    flags |= FS_NOCOW_FL;
    ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << std::strerror(errno);
    close(fd);
  }
  WriteAt(copyPath, 0, content, content.size());
  struct stat before = StatOf(copyPath);
  {
    HeldPair held;
    ASSERT_TRUE(held.Open(keptPath, copyPath)) << "error " << GetLastError();
    EXPECT_EQ(CloneHeldFileFrom(held.Kept, held.Copy, content.size()), CloneUnlikeStorage);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(LastSystemError(), EINVAL);
  }
  ExpectSameInode(before, StatOf(copyPath));
  EXPECT_TRUE(ReadWholeFile(copyPath) == content);
  EXPECT_FALSE(SharedAt(copyPath, 0));
}

// Files of one btrfs are told apart by subvolume: a file and its snapshot's,
// or one in the top subvolume and one in another, lie on two subvolumes of
// one file system (their blocks may be shared); two in one subvolume do not,
// nor do files of two btrfs file systems.
TEST(HeldFilesClone, BtrfsSubvolumesOfOneFileSystemAreToldApart) {
  LoopMountedImage image("btrfs", "-q -f"), other("btrfs", "-q -f");
  if (!image.Mounted()) GTEST_SKIP() << "no btrfs image here: " << image.WhyNot();
  if (!other.Mounted()) GTEST_SKIP() << "no second btrfs image here: " << other.WhyNot();
  const fs::path root = image.Root();
  const std::string content = RandomBytes(256 * 1024, 3);
  if (std::system(("btrfs subvolume create '" + (root / "v").string() + "' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "btrfs subvolume create is refused here";
  }
  for (const fs::path& path : {root / "v/f", root / "v/g", root / "top", other.Root() / "elsewhere"}) {
    WriteAt(path, 0, content, content.size());
  }
  if (std::system(
          ("btrfs subvolume snapshot '" + (root / "v").string() + "' '" + (root / "s").string() + "' >/dev/null 2>&1")
              .c_str()) != 0) {
    GTEST_SKIP() << "btrfs subvolume snapshot is refused here";
  }
  struct Case {
    const char* what;
    fs::path a, b;
    bool two;
  } cases[] = {
      {"a file and its snapshot's", root / "v/f", root / "s/f", true},
      {"the top subvolume and another", root / "top", root / "v/g", true},
      {"one subvolume", root / "v/f", root / "v/g", false},
      {"two btrfs file systems", root / "v/f", other.Root() / "elsewhere", false},
  };
  // Where statx gives no subvolume id (kernels before 6.10), the btrfs ioctl
  // is asked: the same table, with statx's field taken away by the call hook.
  for (bool statxField : {true, false}) {
    CallPlan plan{.call = CallSubvolumeField, .fail = !statxField, .count = 1 << 20};
    InstalledPlan installed(plan);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (statxField ? ", by statx" : ", by the btrfs ioctl"));
      HeldPair held;
      ASSERT_TRUE(held.Open(c.a, c.b)) << "error " << GetLastError();
      EXPECT_EQ(HeldFilesOnTwoSubvolumes(held.Kept, held.Copy) != FALSE, c.two);
      EXPECT_EQ(HeldFilesOnTwoSubvolumes(held.Copy, held.Kept) != FALSE, c.two);
    }
    EXPECT_TRUE(plan.Reached());
  }
  std::system(("btrfs subvolume delete '" + (root / "s").string() + "' '" + (root / "v").string() + "' >/dev/null 2>&1")
                  .c_str());
}

namespace {

// A file system that shares no blocks: an image of a kind, or the in-memory
// folder.
struct PlainFileSystem {
  const char* Name;
  const char* Kind;  // null: tmpfs
  const char* Options;
};

void PrintTo(const PlainFileSystem& kind, std::ostream* out) { *out << kind.Name; }

class NonSharingFileSystem : public ::testing::TestWithParam<PlainFileSystem> {
 protected:
  void SetUp() override {
    const PlainFileSystem& kind = GetParam();
    if (kind.Kind != nullptr) {
      image_ = std::make_unique<LoopMountedImage>(kind.Kind, kind.Options);
      if (!image_->Mounted()) GTEST_SKIP() << "no " << kind.Name << " image here: " << image_->WhyNot();
      root_ = image_->Root();
      return;
    }
    fs::path memory = InMemoryFolder();
    if (memory.empty()) GTEST_SKIP() << "no tmpfs at /dev/shm";
    std::string pattern = (memory / "pomiruka-clone-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ownFolder_ = true;
  }
  void TearDown() override {
    std::error_code ignored;
    if (ownFolder_) fs::remove_all(root_, ignored);
    image_.reset();
  }

  std::unique_ptr<LoopMountedImage> image_;
  fs::path root_;
  bool ownFolder_ = false;
};

std::string PlainName(const ::testing::TestParamInfo<PlainFileSystem>& info) { return info.param.Name; }

}  // namespace

// Where no blocks can be shared, a dry run is told so beforehand, and the
// clone says so and leaves the copy as it was.
TEST_P(NonSharingFileSystem, TheCloneSaysItCannotAndLeavesTheCopy) {
  const std::string content = RandomBytes(2 * MiB + 5, 9);
  fs::path keptPath = root_ / "kept", copyPath = root_ / "copy";
  WriteAt(keptPath, 0, content, content.size());
  WriteAt(copyPath, 0, content, content.size());
  const timespec past[2] = {{1000000000, 0}, {1100000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, copyPath.c_str(), past, 0), 0);
  struct stat before = StatOf(copyPath);
  {
    HeldPair held;
    ASSERT_TRUE(held.Open(keptPath, copyPath)) << "error " << GetLastError();
    EXPECT_FALSE(VolumeCanShareBlocks(held.Copy));
    EXPECT_FALSE(VolumeCanShareBlocks(held.Kept));
    EXPECT_FALSE(HeldFilesShareAllExtents(held.Kept, held.Copy));
    EXPECT_EQ(CloneHeldFileFrom(held.Kept, held.Copy, content.size()), CloneNotSupported);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(LastSystemError(), EOPNOTSUPP);
  }
  ExpectSameInode(before, StatOf(copyPath));
  EXPECT_TRUE(ReadWholeFile(copyPath) == content);
}

INSTANTIATE_TEST_SUITE_P(HeldFilesClone, NonSharingFileSystem,
                         ::testing::Values(PlainFileSystem{"ext4", "ext4", "-q -F"},
                                           PlainFileSystem{"xfs_without_reflinks", "xfs", "-q -f -m reflink=0"},
                                           PlainFileSystem{"tmpfs", nullptr, nullptr}),
                         PlainName);
