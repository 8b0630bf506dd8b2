/*
 * Asks and acts on folders through open descriptors, so the answers concern the folder held even
 * if its path has since changed. The descriptors passed in stay open and remain the caller's to
 * close.
 */
#include "platform/posix/folder_handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int OpenFolderAt(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool MayMakeNamesIn(int fd, int& error) {
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (faccessat(AT_FDCWD, self, W_OK | X_OK, AT_EACCESS) == 0) return true;
  error = errno;
  return false;
}

bool MountIdOf(int fd, uint64_t& id) {
  struct statx st = {};
  // statx can succeed without filling in the mount id, so the returned mask must be checked too.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &st) != 0 || (st.stx_mask & STATX_MNT_ID) == 0) return false;
  id = st.stx_mnt_id;
  return true;
}

bool OnSameMount(int a, int b) {
  uint64_t first = 0, second = 0;
  return MountIdOf(a, first) && MountIdOf(b, second) && first == second;
}

bool NameIsFile(int folder, const std::string& name, const struct stat& file) {
  struct stat now;
  return fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(now.st_mode) &&
         now.st_dev == file.st_dev && now.st_ino == file.st_ino;
}

bool GiveNameBack(int from, const std::string& aside, int folder, const std::string& name) {
  if (renameat2(from, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These errors can mean that the flag is not supported; another one, such as EEXIST, ends the
  // attempt with errno kept.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  if (linkat(from, aside.c_str(), folder, name.c_str(), 0) == 0) {
    unlinkat(from, aside.c_str(), 0);
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat there;
  if (fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  // errno now comes from fstatat, not linkat: ENOENT means the name was found free, while another
  // error stops the rename.
  return errno == ENOENT && renameat(from, aside.c_str(), folder, name.c_str()) == 0;
}
