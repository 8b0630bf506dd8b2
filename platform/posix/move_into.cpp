#include "platform/move_into.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/numbered_name.h"
#include "platform/posix/call_hooks.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/folder_handles.h"
#include "platform/posix/internal.h"
#include "platform/posix/mount_table.h"
#include "platform/posix/native_path.h"

namespace {

constexpr uint32_t NameTries = 1000;
constexpr size_t Chunk = 1 << 16;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::vector<std::string> Parts(LPCWSTR relative) {
  std::vector<std::string> parts;
  std::string path = WideToNative(relative);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Walks from the folder open as fd up to the system's root, each folder
// through the one below it, never by a path; false when one cannot be had.
template <typename Each>
bool EachFolderUp(int fd, Each each) {
  int at = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  struct stat st;
  while (at >= 0 && fstat(at, &st) == 0) {
    each(st);
    int up = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat above;
    bool top = up >= 0 && fstat(up, &above) == 0 && above.st_dev == st.st_dev && above.st_ino == st.st_ino;
    close(at);
    if (top) {
      close(up);
      return true;
    }
    at = up;
  }
  if (at >= 0) close(at);
  return false;
}

// Whether a file moved from the folder open as from into the one open as to
// stays out of reach of every user who could not reach it where it lay:
// every user could pass to from, or only this user (and root) may pass one
// of the folders to lies in. Mode bits tell it whole: with an ACL its group
// bits are the most any named user or group gets.
bool ReachNoWider(int from, int to) {
  bool allPass = true, shut = false;
  if (!EachFolderUp(from, [&](const struct stat& st) { allPass = allPass && (st.st_mode & S_IXOTH) != 0; })) {
    allPass = false;
  }
  if (allPass) return true;
  uid_t self = geteuid();
  return EachFolderUp(to,
                      [&](const struct stat& st) {
                        shut =
                            shut || ((st.st_uid == self || st.st_uid == 0) && (st.st_mode & (S_IXGRP | S_IXOTH)) == 0);
                      }) &&
         shut;
}

// Whether a folder made on the file system of fd shows the mode it is made
// with: FAT, exFAT and NTFS (the kernel's, or a FUSE driver's for a block
// device) show every folder the one their mount options give.
bool KeepsModes(int fd) {
  struct statfs volume;
  if (fstatfs(fd, &volume) != 0) return false;
  constexpr long ExfatMagic = 0x2011BAB0, NtfsMagic = 0x5346544e;
  if (volume.f_type == FuseMagic) {
    MountEntry mount;
    std::string path;
    return ReadMountOf(fd, mount, path) && mount.Type.rfind("fuseblk", 0) != 0;
  }
  return volume.f_type != MSDOS_SUPER_MAGIC && volume.f_type != ExfatMagic && volume.f_type != NtfsMagic;
}

// The deepest folder of relative below root that exists, as a descriptor of
// its own; missing: whether a part below it is still to be made (with make,
// made). -1 and errno on failure.
int Deepest(HANDLE root, LPCWSTR relative, bool make, bool& missing) {
  missing = false;
  int fd = fcntl(FileDescriptor(root), F_DUPFD_CLOEXEC, 0);
  for (const std::string& part : Parts(relative)) {
    if (fd < 0) return -1;
    if (part == "." || part == "..") {
      close(fd);
      errno = EINVAL;
      return -1;
    }
    int next = OpenFolderAt(fd, part.c_str());
    if (next < 0 && errno == ENOENT && make) {
      // Its own user's alone: what comes into it is out of every other's reach.
      if (mkdirat(fd, part.c_str(), 0700) != 0 && errno != EEXIST) {
        int number = errno;
        close(fd);
        errno = number;
        return -1;
      }
      next = OpenFolderAt(fd, part.c_str());
    }
    if (next < 0) {
      int number = errno;
      if (number == ENOENT) {
        missing = true;
        return fd;
      }
      close(fd);
      errno = number;
      return -1;
    }
    close(fd);
    fd = next;
  }
  return fd;
}

// Renames from's name in fromFolder to name, or its first free numbered
// form, in folder; never over another name. The chosen name into finalName.
// errno set on failure.
bool RenameToFreeName(int fromFolder, const std::string& from, int folder, LPCWSTR name, WCHAR (&finalName)[MAX_PATH]) {
  for (uint32_t number = 1; number <= NameTries; ++number) {
    NumberedName(name, number, MAX_PATH - 1, finalName);
    std::string target = WideToNative(finalName);
    if (renameat2(fromFolder, from.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool WriteAll(int fd, const BYTE* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t wrote = write(fd, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Reads up to size bytes at offset; the count read, -1 on failure.
ssize_t ReadAt(int fd, BYTE* data, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Copies from's bytes to to, checking stop between two chunks. The last
// error says why not.
bool CopyBytes(int from, int to, const std::atomic<uint32_t>& stop) {
  std::vector<BYTE> buffer(Chunk);
  for (uint64_t offset = 0;; offset += Chunk) {
    if (stop.load(std::memory_order_acquire) != 0) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return false;
    }
    ssize_t got = ReadAt(from, buffer.data(), Chunk, offset);
    if (got < 0) {
      SetLastErrorFromErrno(errno);
      return false;
    }
    if (got == 0) return true;
    bool refused = PlatformCallFails(CallWriteFile) != 0;
    if (refused || !WriteAll(to, buffer.data(), static_cast<size_t>(got))) {
      int number = refused ? ENOSPC : errno;
      SetLastErrors(number == ENOSPC || number == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT, number);
      return false;
    }
  }
}

// Whether the two hold the same bytes, read anew from the file system.
bool SameBytes(int a, int b) {
  std::vector<BYTE> first(Chunk), second(Chunk);
  for (uint64_t offset = 0;; offset += Chunk) {
    ssize_t one = ReadAt(a, first.data(), Chunk, offset);
    ssize_t other = ReadAt(b, second.data(), Chunk, offset);
    if (one < 0 || one != other) return false;
    if (one == 0) return true;
    if (std::memcmp(first.data(), second.data(), static_cast<size_t>(one)) != 0) return false;
  }
}

}  // namespace

BOOL ReachMoveFolder(HANDLE root, LPCWSTR relative, bool make, HANDLE& folder) {
  folder = INVALID_HANDLE_VALUE;
  bool missing = false;
  int fd = Deepest(root, relative, make, missing);
  if (fd < 0) {
    SetLastErrors(errno == ELOOP || errno == ENOTDIR ? ErrorSymbolicLink : ERROR_PATH_NOT_FOUND, errno);
    return FALSE;
  }
  if (missing) {
    int error = 0;
    bool may = MayMakeNamesIn(fd, error);
    close(fd);
    if (!may) SetLastErrors(ERROR_ACCESS_DENIED, error);
    return may ? TRUE : FALSE;
  }
  folder = OpenFileIn(fd, ".", 0, ShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false);
  close(fd);
  return folder != INVALID_HANDLE_VALUE ? TRUE : FALSE;
}

ActBarrier CheckMoveInto(const HeldFile& copy, uint64_t size, HANDLE root, LPCWSTR relative, bool& across, int& error) {
  error = 0;
  across = false;
  bool missing = false;
  int fd = Deepest(root, relative, false, missing);
  if (fd < 0) {
    error = errno;
    return BarrierTargetNotWritable;
  }
  ActBarrier barrier = BarrierNone;
  if (!MayMakeNamesIn(fd, error)) barrier = BarrierTargetNotWritable;
  // A folder still to be made is made this user's alone, where the file
  // system keeps that; else it shows as the one it is made in does.
  if (barrier == BarrierNone && !(missing && KeepsModes(fd)) && !ReachNoWider(FileDescriptor(copy.Folder), fd)) {
    barrier = BarrierTargetOpenToOthers;
  }
  across = !OnSameMount(fd, FileDescriptor(copy.Folder));
  struct statvfs room;
  if (barrier == BarrierNone && across && fstatvfs(fd, &room) == 0 &&
      static_cast<uint64_t>(room.f_bavail) * room.f_frsize < size) {
    barrier = BarrierNoRoom;
  }
  close(fd);
  return barrier;
}

void PlannedMoveName(HANDLE root, LPCWSTR relative, LPCWSTR name, WCHAR (&planned)[MAX_PATH]) {
  NumberedName(name, 1, MAX_PATH - 1, planned);
  bool missing = false;
  int fd = Deepest(root, relative, false, missing);
  if (fd < 0) return;
  struct stat st;
  for (uint32_t number = 1; !missing && number <= NameTries; ++number) {
    NumberedName(name, number, MAX_PATH - 1, planned);
    if (fstatat(fd, WideToNative(planned).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) break;
  }
  close(fd);
}

BOOL MoveHeldFileInto(HeldFile& copy, HANDLE folder, LPCWSTR name, WCHAR (&finalName)[MAX_PATH], const HeldFile* kept) {
  int from = FileDescriptor(copy.Folder), to = FileDescriptor(folder);
  struct stat file;
  if (fstat(FileDescriptor(copy.File), &file) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (!OnSameMount(from, to)) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
  }
  std::string own = WideToNative(copy.Name);
  EndingSignalsHeld signals;
  if (!NameIsFile(from, own, file) || !ReachNoWider(from, to)) {
    SetLastError(ErrorNameMoved);
    return FALSE;
  }
  if (PlatformCallFails(CallMoveFile)) {
    SetLastErrors(ERROR_ACCESS_DENIED, EACCES);
    return FALSE;
  }
  if (!RenameToFreeName(from, own, to, name, finalName)) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  std::string moved = WideToNative(finalName);
  // Another file given the name just before the rename goes back untouched.
  if (!NameIsFile(to, moved, file)) {
    renameat2(to, moved.c_str(), from, own.c_str(), RENAME_NOREPLACE);
    SetLastError(ErrorNameMoved);
    return FALSE;
  }
  // One file seen through two file systems loses the kept file's name with
  // the copy's: the copy goes back.
  if (kept != nullptr && !HeldNameHoldsAfresh(*kept) && GiveNameBack(to, moved, from, own)) {
    SetLastError(ErrorKeptNameLost);
    return FALSE;
  }
  fsync(to);
  CloseHandle(copy.File);
  copy.File = INVALID_HANDLE_VALUE;
  return TRUE;
}

BOOL PlaceCopyInto(const HeldFile& kept, const HeldFile& copy, HANDLE folder, LPCWSTR name, LPCWSTR temporaryName,
                   const std::atomic<uint32_t>& stop, HeldFile& placed) {
  CloseHeldFile(placed);
  int to = FileDescriptor(folder);
  std::string temporary = WideToNative(temporaryName);
  struct stat file;
  if (fstat(FileDescriptor(copy.File), &file) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // Open to this user alone till it has the copy's mode: no other user can
  // open it halfway and read on through that.
  placed.File =
      OpenFileIn(to, temporary, GENERIC_READ | GENERIC_WRITE, ShareAll, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, true, 0600);
  if (placed.File == INVALID_HANDLE_VALUE) return FALSE;
  int made = FileDescriptor(placed.File);
  auto dropMade = [&]() {
    DWORD error = GetLastError();
    int number = LastErrnoOfThread();
    struct stat own;
    if (fstat(made, &own) == 0 && NameIsFile(to, temporary, own)) unlinkat(to, temporary.c_str(), 0);
    CloseHeldFile(placed);
    SetLastErrors(error, number);
    return FALSE;
  };
  if (!CopyBytes(FileDescriptor(copy.File), made, stop)) return dropMade();
  // Its group's rights go with its group and its ACL (whose group bits are
  // the most its named users get, not what the group itself gets), or not
  // at all: never to the group this user or the folder gives a new file.
  mode_t mode = file.st_mode & 0777;
  struct stat own;
  if (fchown(made, geteuid() == 0 ? file.st_uid : static_cast<uid_t>(-1), file.st_gid) != 0 || fstat(made, &own) != 0 ||
      own.st_gid != file.st_gid) {
    mode &= ~static_cast<mode_t>(070);
  }
  fchmod(made, mode);
  std::vector<char> acl(8192);
  ssize_t aclSize = fgetxattr(FileDescriptor(copy.File), "system.posix_acl_access", acl.data(), acl.size());
  if ((aclSize < 0 && errno != ENODATA && errno != ENOTSUP) ||
      (aclSize > 0 && fsetxattr(made, "system.posix_acl_access", acl.data(), static_cast<size_t>(aclSize), 0) != 0)) {
    fchmod(made, mode & ~static_cast<mode_t>(070));
  }
  const struct timespec times[2] = {file.st_atim, file.st_mtim};
  futimens(made, times);
  if (fsync(made) != 0) {
    SetLastErrors(errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT, errno);
    return dropMade();
  }
  if (!SameBytes(FileDescriptor(kept.File), made)) {
    SetLastErrors(ErrorPlacedDiffers, 0);
    return dropMade();
  }
  EndingSignalsHeld signals;
  if (!ReachNoWider(FileDescriptor(copy.Folder), to)) {
    SetLastErrors(ErrorNameMoved, 0);
    return dropMade();
  }
  if (!RenameToFreeName(to, temporary, to, name, placed.Name)) {
    SetLastErrorFromErrno(errno);
    return dropMade();
  }
  fsync(to);
  placed.Folder = OpenFileIn(to, ".", 0, ShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false);
  if (placed.Folder == INVALID_HANDLE_VALUE) {
    // Its folder cannot be held for a removal: it goes now, by its new name.
    std::string moved = WideToNative(placed.Name);
    struct stat own;
    if (fstat(made, &own) == 0 && NameIsFile(to, moved, own)) unlinkat(to, moved.c_str(), 0);
    DWORD error = GetLastError();
    CloseHeldFile(placed);
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
