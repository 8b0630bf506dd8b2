#include "platform/posix/mount_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// mountinfo writes a space, tab, newline and backslash in a path as \ooo.
std::string Unescaped(const std::string& field) {
  std::string plain;
  for (size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      plain += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      plain += field[i];
    }
  }
  return plain;
}

// One line of mountinfo: "id parent major:minor root point options [tags] -
// type source superoptions".
bool ParseMountLine(const std::string& line, MountEntry& mount) {
  std::istringstream fields(line);
  std::string parent, device, root, point, options, field;
  if (!(fields >> mount.Id >> parent >> device >> root >> point >> options)) return false;
  while (fields >> field && field != "-") {
  }
  if (field != "-") return false;
  std::string type, source, superOptions;
  if (!(fields >> type >> source)) return false;
  fields >> superOptions;
  if (std::sscanf(device.c_str(), "%u:%u", &mount.Major, &mount.Minor) != 2) return false;
  mount.Root = Unescaped(root);
  mount.MountPoint = Unescaped(point);
  mount.Type = Unescaped(type);
  mount.Source = Unescaped(source);
  mount.Options = Unescaped(superOptions);
  return true;
}

int MountIdOf(int fd) {
  char name[48];
  std::snprintf(name, sizeof name, "/proc/self/fdinfo/%d", fd);
  std::ifstream info(name);
  std::string line;
  while (std::getline(info, line)) {
    int id = -1;
    if (std::sscanf(line.c_str(), "mnt_id: %d", &id) == 1) return id;
  }
  return -1;
}

bool PathOf(int fd, std::string& path) {
  char link[48];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string target(256, '\0');
  for (;;) {
    ssize_t read = readlink(link, target.data(), target.size());
    if (read < 0) return false;
    if (static_cast<size_t>(read) < target.size()) {
      target.resize(static_cast<size_t>(read));
      break;
    }
    target.resize(target.size() * 2);
  }
  // Only a path the kernel can still give, from this process's root.
  struct stat st;
  if (target.empty() || target[0] != '/' || fstat(fd, &st) != 0 || st.st_nlink == 0) return false;
  path = target;
  return true;
}

bool IsLocalHost(const std::string& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

void AddDeviceOf(const std::string& path, std::vector<dev_t>& devices) {
  struct stat st;
  if (!path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0) devices.push_back(st.st_dev);
}

std::string PlaceText(unsigned major, unsigned minor, const std::string& inside) {
  return "//" + std::to_string(major) + ":" + std::to_string(minor) + inside;
}

// Under a chroot into a folder of a file system, the mount that holds the
// root lies outside it and the table leaves it out. Its files' paths from the
// root then name them uniquely, but only while no mount of the same device is
// in sight: a bind mount of it would give the same file a second place.
bool PlaceBelowHiddenRoot(int fd, std::string& place) {
  struct stat st;
  std::string path;
  if (!PathOf(fd, path) || fstat(fd, &st) != 0) return false;
  for (const MountEntry& mount : ReadMountTable()) {
    if (makedev(mount.Major, mount.Minor) == st.st_dev) return false;
  }
  place = PlaceText(major(st.st_dev), minor(st.st_dev), path);
  return true;
}

bool PlaceOf(int fd, std::string& place, int depth) {
  MountEntry mount;
  std::string path, rest;
  if (!ReadMountOf(fd, mount, path)) return PlaceBelowHiddenRoot(fd, place);
  if (!BelowMountPoint(path, mount.MountPoint, rest)) return false;
  // A FUSE view of a local folder: what is acted on through it lies there.
  // One whose source is no path (a union of several folders, a remote
  // host's), or a path that no longer opens (renamed since), may show any
  // folder: its place is not known. A source that opens but is no folder
  // (a block device, an archive) holds the files itself.
  if (mount.Type == "fuse" || mount.Type.rfind("fuse.", 0) == 0) {
    if (depth >= 4 || mount.Source.empty() || mount.Source[0] != '/') return false;
    int beneath = open(mount.Source.c_str(), O_PATH | O_CLOEXEC);
    if (beneath < 0) return false;
    struct stat source;
    bool folder = fstat(beneath, &source) == 0 && S_ISDIR(source.st_mode);
    std::string under;
    bool known = folder && PlaceOf(beneath, under, depth + 1);
    close(beneath);
    if (folder) {
      if (!known) return false;
      place = !rest.empty() && under.back() == '/' ? under + rest.substr(1) : under + rest;
      return true;
    }
  }
  std::string inside = mount.Root == "/" ? (rest.empty() ? "/" : rest) : mount.Root + rest;
  place = PlaceText(mount.Major, mount.Minor, inside);
  return true;
}

}  // namespace

std::vector<MountEntry> ReadMountTable() {
  std::vector<MountEntry> mounts;
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  MountEntry mount;
  while (std::getline(table, line)) {
    if (ParseMountLine(line, mount)) mounts.push_back(mount);
  }
  return mounts;
}

bool FindMount(int id, MountEntry& mount) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    if (ParseMountLine(line, mount) && mount.Id == id) return true;
  }
  return false;
}

bool ReadMountOf(int fd, MountEntry& mount, std::string& path) {
  int id = MountIdOf(fd);
  return id >= 0 && PathOf(fd, path) && FindMount(id, mount);
}

bool ReadPlaceOf(int fd, std::string& place) { return PlaceOf(fd, place, 0); }

bool BelowMountPoint(const std::string& path, const std::string& point, std::string& rest) {
  if (point == "/") {
    rest = path == "/" ? "" : path;
    return true;
  }
  if (path.compare(0, point.size(), point) != 0) return false;
  if (path.size() > point.size() && path[point.size()] != '/') return false;
  rest = path.substr(point.size());
  return true;
}

bool ShowsOtherFileSystems(const std::string& type) {
  static const char* const kinds[] = {"overlay", "fuse", "nfs", "nfs4", "cifs", "smb3", "9p", "virtiofs"};
  for (const char* kind : kinds) {
    if (type == kind) return true;
  }
  return type.rfind("fuse.", 0) == 0;
}

std::vector<dev_t> DevicesBeneath(const MountEntry& mount) {
  std::vector<dev_t> devices;
  if (mount.Type == "overlay") {
    std::istringstream options(mount.Options);
    for (std::string option; std::getline(options, option, ',');) {
      size_t equals = option.find('=');
      if (equals == std::string::npos) continue;
      std::string key = option.substr(0, equals), value = option.substr(equals + 1);
      if (key == "upperdir" || key == "lowerdir+" || key == "datadir+") AddDeviceOf(value, devices);
      if (key == "lowerdir") {
        std::istringstream layers(value);
        for (std::string layer; std::getline(layers, layer, ':');) AddDeviceOf(layer, devices);
      }
    }
  } else if (mount.Type.rfind("fuse", 0) == 0) {
    AddDeviceOf(mount.Source, devices);
  } else if (mount.Type.rfind("nfs", 0) == 0) {
    size_t colon = mount.Source.rfind(':');
    if (colon != std::string::npos && IsLocalHost(mount.Source.substr(0, colon))) {
      AddDeviceOf(mount.Source.substr(colon + 1), devices);
    }
  }
  return devices;
}
