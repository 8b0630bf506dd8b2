#include "platform/held_files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/posix/call_hooks.h"
#include "platform/posix/internal.h"
#include "platform/posix/native_path.h"

namespace {

#ifndef EXFAT_SUPER_MAGIC
constexpr long ExfatMagic = 0x2011BAB0;
#else
constexpr long ExfatMagic = EXFAT_SUPER_MAGIC;
#endif

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool StatOf(HANDLE file, struct stat& st) {
  int fd = FileDescriptor(file);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (fstat(fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

// The name in the held folder, as it stands now, without following it.
bool StatOfName(int folder, const std::string& name, struct stat& st) {
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

// Whether the name in folder is the regular file st describes; sets the last
// error when it is not.
bool NameIs(int folder, const std::string& name, const struct stat& file) {
  struct stat now;
  if (!StatOfName(folder, name, now)) return false;
  if (!S_ISREG(now.st_mode) || !SameFile(now, file)) {
    SetLastError(ErrorNameMoved);
    return false;
  }
  return true;
}

// Holds off the signals that end a process while a name is half made.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// A new name for the file open as fd, in folder: through /proc, which any
// user may link from; AT_EMPTY_PATH needs a privilege most users lack.
int LinkDescriptor(int fd, int folder, const char* name) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  int result = linkat(AT_FDCWD, self, folder, name, AT_SYMLINK_FOLLOW);
  if (result != 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) {
    result = linkat(fd, "", folder, name, AT_EMPTY_PATH);
  }
  return result;
}

void SetLinkError(int error, const HeldFile& held) {
  if (error == EEXIST) {
    SetLastErrors(ERROR_ALREADY_EXISTS, error);
    return;
  }
  // EPERM is both a file system without hard links (FAT) and a link refused
  // (an immutable folder, protected hard links): only the first is "none".
  if (error == EOPNOTSUPP || (error == EPERM && !VolumeHasHardLinks(held))) {
    SetLastErrors(ERROR_NOT_SUPPORTED, error);
    return;
  }
  SetLastErrorFromErrno(error);
}

// Renames the new name over name, which must still be the copy's. Where the
// file system can swap two names at once, the swap is made first and what it
// took out is looked at: anything but the copy goes back unharmed, so no
// moment is left in which another file given the name could be replaced.
bool TakePlace(int folder, const std::string& temporary, const std::string& name, const struct stat& copy) {
  SetLastError(NO_ERROR);
  if (renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
    // Only the copy's old name is left to go; the copy's place holds the link.
    bool tookCopy = NameIs(folder, temporary, copy);
    if (tookCopy && unlinkat(folder, temporary.c_str(), 0) == 0) return true;
    int number = tookCopy ? errno : 0;
    renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
    if (tookCopy) {
      SetLastErrorFromErrno(number);
    } else {
      SetLastError(ErrorNameMoved);
    }
    return false;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  if (renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

}  // namespace

BOOL OpenHeldFile(LPCWSTR path, DWORD alsoAccess, DWORD share, HeldFile& held) {
  CloseHeldFile(held);
  int length = lstrlenW(path);
  int nameStart = length;
  while (nameStart > 0 && path[nameStart - 1] != u'/') --nameStart;
  LPCWSTR wideName = path + nameStart;
  int nameLength = length - nameStart;
  if (nameLength == 0 || lstrcmpW(wideName, TEXT(".")) == 0 || lstrcmpW(wideName, TEXT("..")) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (nameLength >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  std::string native = WideToNative(path);
  std::string name = WideToNative(wideName);
  std::string folder = nameStart == 0 ? std::string(".") : native.substr(0, native.size() - name.size());
  constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  held.Folder = OpenFileIn(AT_FDCWD, folder, 0, ShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false);
  if (held.Folder == INVALID_HANDLE_VALUE) return FALSE;
  held.File = OpenFileIn(FileDescriptor(held.Folder), name, GENERIC_READ | alsoAccess, share, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, true);
  if (held.File == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    int number = LastErrnoOfThread();
    CloseHeldFile(held);
    SetLastErrors(error, number);
    return FALSE;
  }
  lstrcpynW(held.Name, wideName, nameLength + 1);
  return TRUE;
}

void CloseHeldFile(HeldFile& held) {
  if (held.File != INVALID_HANDLE_VALUE) CloseHandle(held.File);
  if (held.Folder != INVALID_HANDLE_VALUE) CloseHandle(held.Folder);
  held.File = INVALID_HANDLE_VALUE;
  held.Folder = INVALID_HANDLE_VALUE;
}

BOOL ReadHeldFileState(const HeldFile& held, HeldFileState& state) {
  struct stat st;
  if (!StatOf(held.File, st)) return FALSE;
  auto inode = static_cast<uint64_t>(st.st_ino);
  auto nanoseconds = [](const struct timespec& t) {
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
  };
  state = {VolumeNumber(st.st_dev),
           static_cast<DWORD>(inode >> 32),
           static_cast<DWORD>(inode & 0xFFFFFFFFu),
           static_cast<uint64_t>(st.st_size),
           static_cast<uint32_t>(st.st_nlink),
           nanoseconds(st.st_mtim),
           nanoseconds(st.st_ctim)};
  return TRUE;
}

BOOL HeldNameNamesFile(const HeldFile& held) {
  struct stat file;
  if (!StatOf(held.File, file)) return FALSE;
  return NameIs(FileDescriptor(held.Folder), WideToNative(held.Name), file) ? TRUE : FALSE;
}

BOOL SameOwnerAndPermissions(const HeldFile& a, const HeldFile& b) {
  struct stat first, second;
  if (!StatOf(a.File, first) || !StatOf(b.File, second)) return FALSE;
  return first.st_uid == second.st_uid && first.st_gid == second.st_gid &&
         (first.st_mode & 07777) == (second.st_mode & 07777);
}

BOOL VolumeHasHardLinks(const HeldFile& held) {
  struct statfs volume;
  if (fstatfs(FileDescriptor(held.File), &volume) != 0) return TRUE;
  return volume.f_type != MSDOS_SUPER_MAGIC && volume.f_type != ExfatMagic;
}

BOOL PathIsSymbolicLink(LPCWSTR path) {
  struct stat st;
  return lstat(WideToNative(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

BOOL DeleteHeldFile(HeldFile& held) {
  struct stat file;
  BOOL deleted = FALSE;
  std::string name = WideToNative(held.Name);
  int folder = FileDescriptor(held.Folder);
  // Between this check and the removal only a rename inside the held folder
  // could give the name to another file; no link swapped in can send it elsewhere.
  if (StatOf(held.File, file) && NameIs(folder, name, file)) {
    if (PlatformCallFails(CallRemoveName)) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else if (unlinkat(folder, name.c_str(), 0) != 0) {
      SetLastErrorFromErrno(errno);
    } else {
      deleted = TRUE;
    }
  }
  DWORD error = GetLastError();
  int number = LastErrnoOfThread();
  CloseHandle(held.File);
  held.File = INVALID_HANDLE_VALUE;
  if (!deleted) SetLastErrors(error, number);
  return deleted;
}

BOOL LinkHeldFileOver(const HeldFile& kept, HeldFile& copy, LPCWSTR temporaryName) {
  struct stat keptFile, copyFile;
  if (!StatOf(kept.File, keptFile) || !StatOf(copy.File, copyFile)) return FALSE;
  int folder = FileDescriptor(copy.Folder);
  std::string temporary = WideToNative(temporaryName);
  std::string name = WideToNative(copy.Name);
  EndingSignalsHeld held;
  if (PlatformCallFails(CallCreateHardLink)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (LinkDescriptor(FileDescriptor(kept.File), folder, temporary.c_str()) != 0) {
    SetLinkError(errno, copy);
    return FALSE;
  }
  bool moved = false;
  if (NameIs(folder, temporary, keptFile) && NameIs(folder, name, copyFile)) {
    moved = !PlatformCallFails(CallMoveFile) && TakePlace(folder, temporary, name, copyFile);
    if (!moved && GetLastError() == NO_ERROR) SetLastError(ERROR_ACCESS_DENIED);
  }
  if (!moved) {
    DWORD error = GetLastError();
    int number = LastErrnoOfThread();
    // Only the new name goes: it is checked to be the kept file's.
    struct stat st;
    if (StatOfName(folder, temporary, st) && SameFile(st, keptFile)) unlinkat(folder, temporary.c_str(), 0);
    SetLastErrors(error, number);
    return FALSE;
  }
  return TRUE;
}

int LastSystemError() { return LastErrnoOfThread(); }
