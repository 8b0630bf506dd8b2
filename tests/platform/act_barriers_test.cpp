// What stops an act, judged from what the system says: the table of the
// judgement over each fact, the file system kinds without hard links, and
// Windows' attributes (read-only, cloud files) as its documentation gives
// them, which Wine cannot make.
#include "platform/act_barriers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

constexpr uint32_t ReadOnly = 0x00000001;      // FILE_ATTRIBUTE_READONLY
constexpr uint32_t Archive = 0x00000020;       // FILE_ATTRIBUTE_ARCHIVE
constexpr uint32_t ReparsePoint = 0x00000400;  // FILE_ATTRIBUTE_REPARSE_POINT
constexpr uint32_t Pinned = 0x00080000;        // FILE_ATTRIBUTE_PINNED
constexpr uint32_t CloudTag = 0x9000001A;      // IO_REPARSE_TAG_CLOUD
constexpr uint32_t Cloud3Tag = 0x9000301A;     // IO_REPARSE_TAG_CLOUD_3
constexpr uint32_t SymlinkTag = 0xA000000C;    // IO_REPARSE_TAG_SYMLINK
constexpr uint32_t DedupTag = 0x80000013;      // IO_REPARSE_TAG_DEDUP

}  // namespace

// Each fact alone stops exactly the acts it concerns, with the system's
// number where it gave one; a clone never asks about the folder.
TEST(ActBarriers, EachFactStopsTheActsItConcerns) {
  struct Case {
    const char* what;
    std::function<void(CopyFacts&)> set;
    ActBarrier del, link, clone;
    int error;
  } cases[] = {
      {"nothing in the way", [](CopyFacts&) {}, BarrierNone, BarrierNone, BarrierNone, 0},
      {"folder not writable",
       [](CopyFacts& f) {
         f.FolderWritable = false;
         f.FolderWriteError = EROFS;
       },
       BarrierFolderNotWritable, BarrierFolderNotWritable, BarrierNone, EROFS},
      {"copy immutable",
       [](CopyFacts& f) {
         f.CopyLocked = true;
         f.CopyImmutable = true;
       },
       BarrierFileLocked, BarrierFileLocked, BarrierFileLocked, 0},
      // Its names stay, but its blocks may be shared: the data stays the same.
      {"copy append-only", [](CopyFacts& f) { f.CopyLocked = true; }, BarrierFileLocked, BarrierFileLocked, BarrierNone,
       0},
      {"folder locked", [](CopyFacts& f) { f.FolderLocked = true; }, BarrierFolderLocked, BarrierFolderLocked,
       BarrierNone, 0},
      {"sticky folder", [](CopyFacts& f) { f.StickyForbids = true; }, BarrierStickyFolder, BarrierStickyFolder,
       BarrierNone, 0},
      {"another mount", [](CopyFacts& f) { f.SameMount = false; }, BarrierNone, BarrierOtherMount, BarrierNone, 0},
      {"no inodes", [](CopyFacts& f) { f.InodesLeft = false; }, BarrierNone, BarrierNoInodes, BarrierNone, 0},
      {"no hard links", [](CopyFacts& f) { f.HardLinks = false; }, BarrierNone, BarrierNoHardLinks, BarrierNone, 0},
      {"may not share",
       [](CopyFacts& f) {
         f.MayShareCopy = false;
         f.MayShareError = EACCES;
       },
       BarrierNone, BarrierNone, BarrierNotOwner, EACCES},
      {"copy-on-write unlike", [](CopyFacts& f) { f.SameCopyOnWrite = false; }, BarrierNone, BarrierNone,
       BarrierUnlikeStorage, 0},
      {"read-only", [](CopyFacts& f) { f.ReadOnly = true; }, BarrierReadOnly, BarrierReadOnly, BarrierReadOnly, 0},
      {"cloud file", [](CopyFacts& f) { f.CloudFile = true; }, BarrierNone, BarrierCloudFile, BarrierNone, 0},
      {"a mount point", [](CopyFacts& f) { f.MountPoint = true; }, BarrierMountPoint, BarrierMountPoint,
       BarrierMountPoint, 0},
      // Mounted on its name, it is that before anything else.
      {"a mount point, read-only and locked",
       [](CopyFacts& f) {
         f.MountPoint = true;
         f.ReadOnly = true;
         f.CopyLocked = true;
       },
       BarrierMountPoint, BarrierMountPoint, BarrierMountPoint, 0},
      // A locked folder also refuses writing: the flag is the reason said.
      {"locked and so not writable",
       [](CopyFacts& f) {
         f.FolderLocked = true;
         f.FolderWritable = false;
         f.FolderWriteError = EPERM;
       },
       BarrierFolderLocked, BarrierFolderLocked, BarrierNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyFacts facts;
    c.set(facts);
    const std::pair<HeldAct, ActBarrier> expected[] = {
        {HeldActDelete, c.del}, {HeldActLink, c.link}, {HeldActClone, c.clone}};
    for (const auto& [act, barrier] : expected) {
      SCOPED_TRACE(static_cast<int>(act));
      int error = -1;
      EXPECT_EQ(JudgeAct(act, facts, error), barrier);
      EXPECT_EQ(error, barrier == BarrierNone ? 0 : c.error);
    }
  }
}

// FAT and exFAT, in the kernel or through FUSE, have no hard links; FUSE for
// a block device is judged by what its device holds.
TEST(ActBarriers, FileSystemKindsWithoutHardLinks) {
  struct Case {
    const char* type;
    const char* device;
    bool links;
  } cases[] = {
      {"ext4", "", true},           {"btrfs", "", true},         {"tmpfs", "", true},
      {"vfat", "", false},          {"exfat", "", false},        {"msdos", "", false},
      {"fuse.exfat", "", false},    {"fusefat", "", false},      {"fuse.fusefat", "", false},
      {"fuseblk.exfat", "", false}, {"fuseblk", "exfat", false}, {"fuseblk", "vfat", false},
      {"fuseblk", "", true},        {"fuseblk", "ntfs", true},   {"fuse.sshfs", "", true},
      {"fuse.bindfs", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.device);
    EXPECT_EQ(MountTypeHasHardLinks(c.type, c.device), c.links);
  }
}

// Windows: a read-only copy is neither deleted, renamed over nor written; a
// placeholder of a cloud file (any of the cloud tags, as a reparse point)
// takes no hard link, on either side; other reparse points are files.
TEST(ActBarriers, WindowsAttributesAsDocumented) {
  struct Case {
    const char* what;
    uint32_t copyAttributes, copyTag, keptAttributes, keptTag;
    ActBarrier del, link, clone;
  } cases[] = {
      {"plain files", Archive, 0, Archive, 0, BarrierNone, BarrierNone, BarrierNone},
      {"read-only copy", ReadOnly | Archive, 0, Archive, 0, BarrierReadOnly, BarrierReadOnly, BarrierReadOnly},
      {"read-only kept file", Archive, 0, ReadOnly, 0, BarrierNone, BarrierNone, BarrierNone},
      {"cloud copy", ReparsePoint | Pinned, CloudTag, Archive, 0, BarrierNone, BarrierCloudFile, BarrierNone},
      {"cloud kept file", Archive, 0, ReparsePoint, Cloud3Tag, BarrierNone, BarrierCloudFile, BarrierNone},
      {"cloud tag without the attribute", Archive, CloudTag, Archive, 0, BarrierNone, BarrierNone, BarrierNone},
      {"deduplicated file", ReparsePoint, DedupTag, Archive, 0, BarrierNone, BarrierNone, BarrierNone},
      {"symbolic link's tag", ReparsePoint, SymlinkTag, Archive, 0, BarrierNone, BarrierNone, BarrierNone},
      {"read-only cloud copy", ReadOnly | ReparsePoint, CloudTag, Archive, 0, BarrierReadOnly, BarrierReadOnly,
       BarrierReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::pair<HeldAct, ActBarrier> expected[] = {
        {HeldActDelete, c.del}, {HeldActLink, c.link}, {HeldActClone, c.clone}};
    for (const auto& [act, barrier] : expected) {
      CopyFacts facts;
      AddAttributeFacts(act, c.copyAttributes, c.copyTag, c.keptAttributes, c.keptTag, facts);
      int error = -1;
      EXPECT_EQ(JudgeAct(act, facts, error), barrier) << "act " << act;
    }
  }
}
