#include "platform/disk_kind.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <string>

#include "platform/posix/native_path.h"

namespace {

// The block layer's flag: 1 or 0, or -1 when the file is missing or says neither.
int ReadFlag(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  int c = std::fgetc(file);
  std::fclose(file);
  return c == '1' ? 1 : c == '0' ? 0 : -1;
}

}  // namespace

bool FolderIsOnRotatingDisk(LPCWSTR folder) {
  struct stat info;
  if (stat(WideToNative(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // Major 0 is a file system with no block device of its own: tmpfs, overlay,
  // a network mount.
  if (major(info.st_dev) == 0) return false;
  std::string device =
      "/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  int rotational = ReadFlag(device + "/queue/rotational");
  // A partition has no queue; its disk, the folder above it, has.
  if (rotational < 0) rotational = ReadFlag(device + "/../queue/rotational");
  return rotational == 1;
}
