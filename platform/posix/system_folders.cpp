/*
 * Answers folder and volume questions for UTF-16 paths. The two volume checks turn the path into
 * native bytes and reach it through PathLookup, so length is no obstacle, and a failed lookup
 * answers FALSE. The home trash path comes from the environment alone, without touching the disk.
 */
#include "platform/system_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix/mount_table.h"
#include "platform/posix/native_path.h"
#include "platform/posix/path_lookup.h"

// Works on the text alone: "/a//" becomes "/a", "/" stays, and a relative path stays relative.
std::basic_string<WCHAR> FullFolderPath(const std::basic_string<WCHAR>& given) {
  std::basic_string<WCHAR> folder = given;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

BOOL PathIsFolder(LPCWSTR path) { return PathIsDirectoryW(path) != FALSE ? TRUE : FALSE; }

BOOL FolderIsVolumeRoot(LPCWSTR path) {
  std::string native = WideToNative(path);
  PathLookup lookup(native);
  struct stat here = {}, above = {};
  // Both calls follow links, so a link to a mount point is compared with the real parent of its
  // target.
  if (!lookup.Reached() || fstatat(lookup.Folder(), lookup.Rest(), &here, 0) != 0 ||
      fstatat(lookup.Folder(), (std::string(lookup.Rest()) + "/..").c_str(), &above, 0) != 0) {
    return FALSE;
  }
  // "/.." is "/" itself.
  return here.st_dev != above.st_dev || here.st_ino == above.st_ino;
}

BOOL VolumeIgnoresCase(LPCWSTR folder) {
  constexpr long Vfat = 0x4d44, Exfat = 0x2011BAB0, Ntfs = 0x5346544e, Fuse = 0x65735546;
  std::string native = WideToNative(folder);
  PathLookup lookup(native);
  // O_PATH needs no read permission on the folder, and fstatfs accepts such a descriptor.
  int fd = lookup.Reached() ? openat(lookup.Folder(), lookup.Rest(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
  struct statfs volume;
  bool known = fd >= 0 && fstatfs(fd, &volume) == 0;
  bool ignores = known && (volume.f_type == Vfat || volume.f_type == Exfat || volume.f_type == Ntfs);
  // A FUSE file system on a block device of its own: ntfs-3g's, or exFAT's.
  MountEntry mount;
  std::string at;
  if (known && volume.f_type == Fuse) ignores = ReadMountOf(fd, mount, at) && mount.Type == "fuseblk";
  if (fd >= 0) close(fd);
  return ignores ? TRUE : FALSE;
}

// path must have room for MAX_PATH units. Returns the length without the terminating zero, or 0
// with path empty; HOME=/home/u alone gives 26.
int HomeTrashPath(WCHAR* path) {
  path[0] = 0;
  std::string trash;
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is to be ignored, as its convention says.
  if (data != nullptr && data[0] == '/') {
    trash = std::string(data) + "/Trash";
  } else if (home != nullptr && home[0] == '/') {
    trash = std::string(home) + "/.local/share/Trash";
  } else {
    return 0;
  }
  if (!NativeToWide(trash.data(), trash.size(), path, MAX_PATH)) return 0;
  return lstrlenW(path);
}
