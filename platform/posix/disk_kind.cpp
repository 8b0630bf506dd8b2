#include "platform/disk_kind.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/native_path.h"
#include "platform/posix/path_lookup.h"

namespace {

// Device-mapper over md over a disk is three levels; more is a loop.
constexpr int MaxStackDepth = 8;

// The first line of a small sysfs file, or empty when it cannot be read.
std::string ReadLine(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return "";
  char line[256];
  std::string text;
  if (std::fgets(line, sizeof line, file) != nullptr) text = line;
  std::fclose(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Where a link leads, as a full path; empty when it leads nowhere.
std::string Resolve(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string text(resolved);
  std::free(resolved);
  return text;
}

std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A partition's block device folder is inside its disk's.
std::string WholeDisk(const std::string& device) {
  struct stat info;
  if (stat((device + "/partition").c_str(), &info) == 0) return device.substr(0, device.rfind('/'));
  return device;
}

std::vector<std::string> Slaves(const std::string& disk) {
  std::vector<std::string> slaves;
  DIR* dir = opendir((disk + "/slaves").c_str());
  if (dir == nullptr) return slaves;
  while (struct dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string slave = Resolve(disk + "/slaves/" + entry->d_name);
    if (!slave.empty()) slaves.push_back(WholeDisk(slave));
  }
  closedir(dir);
  return slaves;
}

// disk: the block device's folder in sysfs, a whole disk. A device-mapper or
// md device is rotating when a disk beneath it is; a disk is when it is no
// hypervisor's and the block layer says it rotates.
bool DiskIsRotating(const std::string& disk, int depth) {
  std::vector<std::string> slaves = Slaves(disk);
  if (!slaves.empty()) {
    if (depth >= MaxStackDepth) return false;
    for (const std::string& slave : slaves) {
      if (DiskIsRotating(slave, depth + 1)) return true;
    }
    return false;
  }
  std::string device = LastPart(disk);
  std::string driver = LastPart(Resolve(disk + "/device/driver"));
  std::string vendor = ReadLine(disk + "/device/vendor");
  std::string model = ReadLine(disk + "/device/model");
  if (IsVirtualDisk({device.c_str(), driver.c_str(), vendor.c_str(), model.c_str(), false})) return false;
  return ReadLine(disk + "/queue/rotational") == "1";
}

}  // namespace

bool FolderIsOnRotatingDisk(LPCWSTR folder) {
  struct stat info;
  std::string native = WideToNative(folder);
  PathLookup lookup(native);
  if (!lookup.Reached() || fstatat(lookup.Folder(), lookup.Rest(), &info, 0) != 0 || !S_ISDIR(info.st_mode)) {
    return false;
  }
  // Major 0 is a file system with no block device of its own: tmpfs, overlay,
  // a network mount.
  if (major(info.st_dev) == 0) return false;
  std::string device =
      Resolve("/sys/dev/block/" + std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev)));
  if (device.empty()) return false;
  return DiskIsRotating(WholeDisk(device), 0);
}
