// What the kernel would refuse of an act on a held copy, asked of the held
// descriptors before anything is done: the same calls in a dry run and a real
// run.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/act_barriers.h"
#include "platform/held_files.h"
#include "platform/posix/folder_handles.h"
#include "platform/trash.h"
#include "platform/posix/internal.h"
#include "platform/posix/mount_table.h"

namespace {

// The path by which the kernel reaches an open descriptor itself.
struct SelfPath {
  char Text[40];
  explicit SelfPath(int fd) { std::snprintf(Text, sizeof Text, "/proc/self/fd/%d", fd); }
};

bool HasCapability(int capability) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return (data[capability / 32].effective & (1u << (capability % 32))) != 0;
}

int InodeFlags(int fd) {
  int flags = 0;
  return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

// The immutable and append-only flags: asked of statx, which also answers
// for a folder held only to name what lies in it (O_PATH), where the flags'
// ioctl cannot.
void ReadLocks(int fd, bool& immutable, bool& appendOnly) {
  struct statx st = {};
  constexpr uint64_t Flags = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st) == 0 && (st.stx_attributes_mask & Flags) == Flags) {
    immutable = (st.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
    appendOnly = (st.stx_attributes & STATX_ATTR_APPEND) != 0;
    return;
  }
  int flags = InodeFlags(fd);
  immutable = (flags & FS_IMMUTABLE_FL) != 0;
  appendOnly = (flags & FS_APPEND_FL) != 0;
}

bool Locked(int fd) {
  bool immutable = false, appendOnly = false;
  ReadLocks(fd, immutable, appendOnly);
  return immutable || appendOnly;
}

// Whether this user, as the kernel judges it now (effective ids, the mount's
// read-only flag, a snapshot's), may write what fd holds; error says why not.
bool MayWrite(int fd, int mode, int& error) {
  SelfPath self(fd);
  if (faccessat(AT_FDCWD, self.Text, mode, AT_EACCESS) == 0) return true;
  error = errno;
  if (error == ENOENT && access("/proc/self/fd", F_OK) != 0) {
    // No /proc (a bare chroot): the descriptor itself, where the system can;
    // where it cannot, nothing is known to stand in the way.
    if (faccessat(fd, "", mode, AT_EACCESS | AT_EMPTY_PATH) == 0) return true;
    error = errno;
    return error == EINVAL || error == ENOSYS;
  }
  return false;
}

// Whether the file open as fd is the root of a mount of its own (a file
// bind-mounted onto its name): as statx says, else by its mount against its
// folder's.
bool IsMountRoot(int fd, int folderFd) {
  struct statx st = {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &st) == 0 && (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
    return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  uint64_t own = 0, folder = 0;
  return MountIdOf(fd, own) && MountIdOf(folderFd, folder) && own != folder;
}

// The kind of file system a block device holds, read from its first sector:
// empty when it cannot be read or is none of these.
void DeviceKind(const char* device, char* kind, size_t room) {
  kind[0] = 0;
  int fd = open(device, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char sector[512];
  bool read = pread(fd, sector, sizeof sector, 0) == static_cast<ssize_t>(sizeof sector);
  close(fd);
  if (!read) return;
  const char* found = "";
  if (std::memcmp(sector + 3, "EXFAT   ", 8) == 0) {
    found = "exfat";
  } else if (std::memcmp(sector + 54, "FAT1", 4) == 0 || std::memcmp(sector + 82, "FAT32", 5) == 0) {
    found = "vfat";
  }
  std::snprintf(kind, room, "%s", found);
}

// Whether the FUSE mount of this id has hard links, by its type and source
// in the mount table; true when it cannot be found.
bool FuseMountHasHardLinks(uint64_t mountId) {
  MountEntry mount;
  if (mountId > INT32_MAX || !FindMount(static_cast<int>(mountId), mount)) return true;
  char kind[16] = "";
  if (mount.Type == "fuseblk") DeviceKind(mount.Source.c_str(), kind, sizeof kind);
  return MountTypeHasHardLinks(mount.Type.c_str(), kind);
}

bool HasHardLinks(int fd) {
  struct statfs volume;
  if (fstatfs(fd, &volume) != 0) return true;
  if (volume.f_type == MSDOS_SUPER_MAGIC || volume.f_type == 0x2011BAB0 /* exFAT */) return false;
  uint64_t mount = 0;
  if (volume.f_type == FuseMagic && MountIdOf(fd, mount)) return FuseMountHasHardLinks(mount);
  return true;
}

// The sticky rule: in a sticky folder a name goes only at the hands of its
// file's owner, the folder's owner, or one with CAP_FOWNER.
bool StickyForbids(const struct stat& folder, const struct stat& file) {
  if ((folder.st_mode & S_ISVTX) == 0) return false;
  uid_t self = geteuid();
  return self != file.st_uid && self != folder.st_uid && !HasCapability(CAP_FOWNER);
}

}  // namespace

BOOL VolumeHasHardLinks(const HeldFile& held) { return HasHardLinks(FileDescriptor(held.File)) ? TRUE : FALSE; }

ActBarrier CheckHeldAct(const HeldFile& kept, const HeldFile& copy, HeldAct act, int& error) {
  int keptFd = FileDescriptor(kept.File);
  int copyFd = FileDescriptor(copy.File);
  int folderFd = FileDescriptor(copy.Folder);
  CopyFacts facts;
  struct stat keptFile, copyFile, folder;
  if (fstat(keptFd, &keptFile) != 0 || fstat(copyFd, &copyFile) != 0 || fstat(folderFd, &folder) != 0) {
    error = errno;
    return BarrierFolderNotWritable;
  }
  facts.MountPoint = IsMountRoot(copyFd, folderFd);
  bool appendOnly = false;
  ReadLocks(copyFd, facts.CopyImmutable, appendOnly);
  facts.CopyLocked = facts.CopyImmutable || appendOnly;
  if (act == HeldActClone) {
    int copyFlags = InodeFlags(copyFd), keptFlags = InodeFlags(keptFd);
    facts.SameCopyOnWrite = (copyFlags & FS_NOCOW_FL) == (keptFlags & FS_NOCOW_FL);
    // The kernel lets a user share a copy's blocks who owns it or may write
    // it; a read-only mount lets no one.
    struct statvfs volume;
    if (fstatvfs(copyFd, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) {
      facts.MayShareCopy = false;
      facts.MayShareError = EROFS;
    } else if (geteuid() != copyFile.st_uid && !HasCapability(CAP_FOWNER) && !HasCapability(CAP_SYS_ADMIN)) {
      facts.MayShareCopy = MayWrite(copyFd, W_OK, facts.MayShareError);
    }
    return JudgeAct(act, facts, error);
  }
  facts.FolderLocked = Locked(folderFd);
  facts.FolderWritable = MayWrite(folderFd, W_OK | X_OK, facts.FolderWriteError);
  // A link's temporary name is the kept file's and goes again in the same folder.
  facts.StickyForbids = StickyForbids(folder, copyFile) || (act == HeldActLink && StickyForbids(folder, keptFile));
  if (act == HeldActLink) {
    facts.HardLinks = HasHardLinks(copyFd);
    uint64_t keptMount = 0, folderMount = 0;
    if (MountIdOf(keptFd, keptMount) && MountIdOf(folderFd, folderMount)) facts.SameMount = keptMount == folderMount;
    // Where the system counts inodes, a file system with none free may refuse
    // the temporary name (tmpfs takes one for each link).
    struct statvfs volume;
    if (fstatvfs(folderFd, &volume) == 0 && volume.f_files > 0 && volume.f_favail == 0) facts.InodesLeft = false;
  }
  ActBarrier barrier = JudgeAct(act, facts, error);
  // The trash of the copy's file system is a place the act needs as much as its folder.
  if (barrier == BarrierNone && act == HeldActTrash) barrier = CheckHeldTrash(copy, error);
  return barrier;
}
