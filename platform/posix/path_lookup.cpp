#include "platform/posix/path_lookup.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/posix/internal.h"

// Each step goes through the folders of up to PATH_MAX - 1 bytes of the path
// at once, as a whole-path lookup would: links on the way are followed, ".."
// goes to the real parent. Only the folder of the last step stays open.
PathLookup::PathLookup(const std::string& native) : rest_(native.c_str()) {
  size_t at = 0;
  while (native.size() - at >= PATH_MAX) {
    size_t cut = native.rfind('/', at + PATH_MAX - 2);
    if (cut == std::string::npos || cut < at) {
      errno = ENAMETOOLONG;  // a single name longer than any file system holds
      break;
    }
    std::string step = cut == at ? std::string("/") : native.substr(at, cut - at);
    int next = RetryingFalseLoops([&] { return openat(folder_, step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    int error = errno;
    if (folder_ != AT_FDCWD) close(folder_);
    folder_ = next;
    if (next < 0) {
      folder_ = -1;
      errno = error;
      return;
    }
    at = cut + 1;
    while (at < native.size() && native[at] == '/') ++at;
    rest_ = at < native.size() ? native.c_str() + at : ".";
  }
  if (native.size() - at >= PATH_MAX) {
    if (folder_ >= 0) close(folder_);
    folder_ = -1;
  }
}

PathLookup::~PathLookup() {
  if (folder_ >= 0) close(folder_);
}

namespace {

bool KernelPath(int fd, std::string& path) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  path.assign(256, '\0');
  for (;;) {
    ssize_t read = readlink(link, path.data(), path.size());
    if (read < 0) return false;
    if (static_cast<size_t>(read) < path.size()) {
      path.resize(static_cast<size_t>(read));
      return true;
    }
    path.resize(path.size() * 2);
  }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name in folder parent of the folder `here` is: by the listing's inode
// numbers, each checked, and where here is the root of a mount (its device
// differs) by each subfolder's own identity.
bool NameIn(int parent, const struct stat& up, const struct stat& here, std::string& name) {
  int listed = openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    if (listed >= 0) close(listed);
    return false;
  }
  bool found = false;
  for (struct dirent* entry; !found && (entry = readdir(dir)) != nullptr;) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (up.st_dev == here.st_dev && entry->d_ino != here.st_ino) continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    struct stat st;
    found = fstatat(parent, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, here);
    if (found) name = entry->d_name;
  }
  closedir(dir);
  return found;
}

// A folder's path by walking up from it to the root, as getcwd does.
bool WalkedUpPath(int folder, std::string& path) {
  std::vector<std::string> names;
  int here = openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  bool known = here >= 0;
  while (known) {
    struct stat at, up;
    int parent = openat(here, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    known = parent >= 0 && fstat(here, &at) == 0 && fstat(parent, &up) == 0;
    close(here);
    here = parent;
    if (!known || SameFile(at, up)) break;  // "/.." is "/" itself
    names.emplace_back();
    known = NameIn(parent, up, at, names.back());
  }
  if (here >= 0) close(here);
  if (!known) return false;
  path.clear();
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on
  // a literal plus a string.
  for (size_t i = names.size(); i-- > 0;) {
    path += '/';
    path += names[i];
  }
  if (path.empty()) path.push_back('/');
  return true;
}

}  // namespace

bool DescriptorPath(int fd, int openedIn, const std::string& opened, std::string& path) {
  if (KernelPath(fd, path)) return true;
  if (errno != ENAMETOOLONG) return false;
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return WalkedUpPath(fd, path);
  size_t slash = opened.rfind('/');
  if (openedIn == -1 || opened.empty() || (slash != std::string::npos && slash + 1 == opened.size())) return false;
  std::string folderPath = slash == std::string::npos ? std::string(".")
                           : slash == 0               ? std::string("/")
                                                      : opened.substr(0, slash);
  const char* name = opened.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  static const std::string NoPath;
  PathLookup lookup(openedIn == AT_FDCWD ? folderPath : NoPath);
  int from = openedIn == AT_FDCWD ? lookup.Folder() : openedIn;
  const char* rest = openedIn == AT_FDCWD ? lookup.Rest() : folderPath.c_str();
  int folder = lookup.Reached() ? openat(from, rest, O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
  if (folder < 0) return false;
  // The name must still lead to the file itself, not through a link.
  struct stat named;
  bool known =
      fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, st) && WalkedUpPath(folder, path);
  close(folder);
  if (known) {
    if (path != "/") path += '/';
    path += name;
  }
  return known;
}
