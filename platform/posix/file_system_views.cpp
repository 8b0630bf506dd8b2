#include "platform/posix/file_system_views.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "platform/posix/call_hooks.h"
#include "platform/posix/mount_table.h"

namespace {

// The kinds that show files of other file systems, by statfs's magic number.
constexpr long FuseMagic = 0x65735546;
constexpr long Views[] = {
    FuseMagic,        0x794c7630 /* overlay */, 0x6969 /* NFS */,      0xFF534D42 /* CIFS */, 0xFE534D42 /* SMB2 */,
    0x517B /* SMB */, 0x01021997 /* 9p */,      0x00c36400 /* Ceph */, 0x61756673 /* aufs */, 0xf15f /* eCryptfs */,
};

// statx's subvolume id (STATX_SUBVOL, stx_subvol), which headers before
// Linux 6.10 do not name.
constexpr unsigned StatxSubvolume = 0x8000;
constexpr size_t SubvolumeAt = 0xa0;
static_assert(sizeof(struct statx) >= SubvolumeAt + sizeof(uint64_t), "statx has room for stx_subvol");

struct BtrfsPlace {
  unsigned char FileSystem[BTRFS_FSID_SIZE];
  uint64_t Subvolume;
};

bool ReadBtrfsPlace(int fd, BtrfsPlace& place) {
  struct statfs volume;
  if (fstatfs(fd, &volume) != 0 || volume.f_type != static_cast<long>(BTRFS_SUPER_MAGIC)) return false;
  btrfs_ioctl_fs_info_args info = {};
  if (ioctl(fd, BTRFS_IOC_FS_INFO, &info) != 0) return false;
  std::memcpy(place.FileSystem, info.fsid, sizeof place.FileSystem);
  struct statx st = {};
  if (!PlatformCallFails(CallSubvolumeField, fd) && statx(fd, "", AT_EMPTY_PATH, StatxSubvolume, &st) == 0 &&
      (st.stx_mask & StatxSubvolume) != 0) {
    std::memcpy(&place.Subvolume, reinterpret_cast<const unsigned char*>(&st) + SubvolumeAt, sizeof place.Subvolume);
    return true;
  }
  // Asked of the subvolume's first inode, the look-up answers with the
  // subvolume's own id and needs no privilege.
  btrfs_ioctl_ino_lookup_args lookup = {};
  lookup.objectid = 256;  // BTRFS_FIRST_FREE_OBJECTID
  if (ioctl(fd, BTRFS_IOC_INO_LOOKUP, &lookup) != 0) return false;
  place.Subvolume = lookup.treeid;
  return true;
}

bool Listed(int folder, const std::string& name) {
  int fresh = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fresh < 0) return false;
  DIR* listing = fdopendir(fresh);
  if (listing == nullptr) {
    close(fresh);
    return false;
  }
  bool found = false;
  while (const dirent* entry = readdir(listing)) {
    if (name == entry->d_name) {
      found = true;
      break;
    }
  }
  closedir(listing);
  return found;
}

bool SameFileAndSize(const struct statx& a, const struct statx& b) {
  return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor && a.stx_ino == b.stx_ino &&
         a.stx_size == b.stx_size;
}

}  // namespace

bool ShowsOtherFiles(int fd) {
  struct statfs volume;
  struct stat st;
  if (fstatfs(fd, &volume) != 0 || fstat(fd, &st) != 0) return true;
  // FUSE over a block device (ntfs-3g, exFAT) numbers its device as that
  // device: its files are its own.
  if (volume.f_type == FuseMagic && major(st.st_dev) != 0) return false;
  for (long kind : Views) {
    if (volume.f_type == kind) return true;
  }
  return false;
}

bool OpenOnlyHere(int fd) {
  // A lease broken by an open meanwhile signals this process: with a signal
  // whose default is to be ignored, not SIGIO's, which would end it.
  if (fcntl(fd, F_SETSIG, SIGURG) != 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
  fcntl(fd, F_SETLEASE, F_UNLCK);
  return true;
}

bool OnTwoSubvolumesOfOne(int a, int b) {
  BtrfsPlace first, second;
  return ReadBtrfsPlace(a, first) && ReadBtrfsPlace(b, second) &&
         std::memcmp(first.FileSystem, second.FileSystem, sizeof first.FileSystem) == 0 &&
         first.Subvolume != second.Subvolume;
}

bool NameHoldsAfresh(int folder, const std::string& name, int file) {
  bool mayRemember = ShowsOtherFiles(folder);
  if (mayRemember && !Listed(folder, name)) return false;
  // Forced through to the file system: a FUSE view asks its program, which
  // looks the name up beneath it again.
  const int sync = mayRemember ? AT_STATX_FORCE_SYNC : 0;
  struct statx named = {}, held = {};
  return statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | sync, STATX_BASIC_STATS, &named) == 0 &&
         statx(file, "", AT_EMPTY_PATH | sync, STATX_BASIC_STATS, &held) == 0 && S_ISREG(named.stx_mode) &&
         SameFileAndSize(named, held);
}

bool InOverlayLowerLayer(int fd) {
  struct statfs volume;
  if (fstatfs(fd, &volume) != 0 || volume.f_type != static_cast<long>(OVERLAYFS_SUPER_MAGIC)) return false;
  MountEntry mount;
  std::string path, rest;
  if (!ReadMountOf(fd, mount, path) || !BelowMountPoint(path, mount.MountPoint, rest)) return true;
  std::string upper;
  std::istringstream options(mount.Options);
  for (std::string option; std::getline(options, option, ',');) {
    if (option.rfind("upperdir=", 0) == 0) upper = option.substr(9);
  }
  struct stat folder, st;
  if (upper.empty() || stat(upper.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return true;
  std::string inside = mount.Root == "/" ? rest : mount.Root + rest;
  return lstat((upper + inside).c_str(), &st) != 0 || !S_ISREG(st.st_mode);
}
