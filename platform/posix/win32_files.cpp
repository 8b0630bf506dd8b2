#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/held_files.h"
#include "platform/posix/call_hooks.h"
#include "platform/posix/mount_table.h"
#include "platform/posix/internal.h"
#include "platform/posix/native_path.h"
#include "platform/posix/path_lookup.h"

namespace {

thread_local DWORD LastError = NO_ERROR;
thread_local int LastErrno = 0;  // of the last failure that had one

struct FileHandle {
  int kind = HandleFile;
  int fd = -1;
  std::pair<dev_t, ino_t> id;
  bool exclusive = false;
  bool sharesDelete = false;  // granted FILE_SHARE_DELETE
  bool admitted = false;      // counted among the holders of its file
  bool writable = false;      // may have changed the file since it was opened
  struct stat opened;         // what the file was when it was opened
  uint64_t position = 0;      // where reads and writes through this handle stand
  std::string deletablePath;  // set when opened with DELETE access
  // How it was opened, where the kernel may not give its path: relative to a
  // folder (a duplicate of its descriptor, closed with it), or by a whole
  // path too long for the kernel to give back (AT_FDCWD); else -1.
  int openedIn = -1;
  std::string openedBy;
};

// Who holds each file open through CreateFileW in this process, by device and
// inode, so that a file reached under a second path (a hard or symbolic link)
// is the same file. Other processes are kept out by an advisory lock.
struct Holders {
  int count = 0;
  bool exclusive = false;
  int keepingNames = 0;  // holders that did not grant FILE_SHARE_DELETE
};

// The table in parts, each with its own lock, so that threads opening many
// small files at once seldom wait for each other.
struct OpenFilesPart {
  std::mutex Lock;
  std::map<std::pair<dev_t, ino_t>, Holders> Files;
};
constexpr size_t OpenFilesParts = 64;
OpenFilesPart OpenFiles[OpenFilesParts];

OpenFilesPart& PartOf(const std::pair<dev_t, ino_t>& id) {
  return OpenFiles[(static_cast<uint64_t>(id.second) ^ (static_cast<uint64_t>(id.first) * 0x9E3779B97F4A7C15u)) %
                   OpenFilesParts];
}

FileHandle* AsFile(HANDLE h) {
  auto* f = static_cast<FileHandle*>(h);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || f->kind != HandleFile) return nullptr;
  return f;
}

// Registers the open; false when the sharing rules forbid it. The advisory
// lock that keeps other processes out is taken outside the lock of this
// process's table, so that opens on several threads do not wait on each other.
// An open that lets others read, write and delete keeps nobody out of
// anything an advisory lock could guard, so it takes none: the table alone
// keeps this process's own exclusive opens from meeting it.
bool Admit(int fd, const struct stat& st, bool exclusive, bool sharesDelete, bool locked) {
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  OpenFilesPart& part = PartOf(id);
  {
    std::lock_guard<std::mutex> lock(part.Lock);
    Holders& h = part.Files[id];
    if (h.count > 0 && (exclusive || h.exclusive)) return false;
    h.count += 1;
    h.exclusive = exclusive;
    h.keepingNames += sharesDelete ? 0 : 1;
  }
  if (!locked) return true;
  if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    std::lock_guard<std::mutex> lock(part.Lock);
    auto it = part.Files.find(id);
    it->second.keepingNames -= sharesDelete ? 0 : 1;
    if (--it->second.count == 0) part.Files.erase(it);
    return false;
  }
  return true;
}

void Release(const FileHandle& f) {
  OpenFilesPart& part = PartOf(f.id);
  std::lock_guard<std::mutex> lock(part.Lock);
  auto it = part.Files.find(f.id);
  if (it == part.Files.end()) return;
  it->second.keepingNames -= f.sharesDelete ? 0 : 1;
  if (--it->second.count == 0) part.Files.erase(it);
}

// A name of a file held open can be renamed or deleted only when every holder
// granted FILE_SHARE_DELETE, as on Windows.
bool NamesHeld(const struct stat& st) {
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  OpenFilesPart& part = PartOf(id);
  std::lock_guard<std::mutex> lock(part.Lock);
  auto it = part.Files.find(id);
  return it != part.Files.end() && it->second.keepingNames > 0;
}

}  // namespace

DWORD GetLastError() { return LastError; }
void SetLastError(DWORD error) {
  LastError = error;
  LastErrno = 0;
}
int LastErrnoOfThread() { return LastErrno; }

void SetLastErrors(DWORD error, int number) {
  LastError = error;
  LastErrno = number;
}

namespace {
DWORD Win32ErrorOf(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EWOULDBLOCK:
      return ERROR_SHARING_VIOLATION;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EMLINK:
      return ERROR_TOO_MANY_LINKS;
    default:
      return ERROR_GEN_FAILURE;
  }
}
}  // namespace

void SetLastErrorFromErrno(int error) { SetLastErrors(Win32ErrorOf(error), error); }

HANDLE OpenFileIn(int folder, const std::string& native, DWORD access, DWORD shareMode, DWORD disposition,
                  DWORD flagsAndAttributes, bool noFollow, unsigned newMode) {
  if (PlatformCallFails(CallCreateFile, folder, native.c_str())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0);
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) {
    flags |= O_RDWR;
  } else if (access & GENERIC_WRITE) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (disposition != OPEN_EXISTING && disposition != CREATE_NEW) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Non-blocking so that a FIFO in the tree cannot hang the open. A new file
  // is never made through a link: O_EXCL refuses any name that exists, a
  // dangling link included.
  if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  // A whole path, of any length; a name in a folder already fits.
  const bool wholePath = folder == AT_FDCWD;
  static const std::string NoPath;
  PathLookup lookup(wholePath ? native : NoPath);
  if (!lookup.Reached()) {
    SetLastErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  if (wholePath) folder = lookup.Folder();
  const char* name = wholePath ? lookup.Rest() : native.c_str();
  int fd = RetryingFalseLoops([&] { return openat(folder, name, flags, static_cast<mode_t>(newMode)); });
  // Opened only to ask about it or to name what lies in it, a folder one may
  // only pass through opens too, for that alone: its flags and listing stay
  // unread. (With noFollow, O_PATH would open a link itself.)
  if (fd < 0 && errno == EACCES && access == 0 && (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) && !noFollow &&
      disposition == OPEN_EXISTING) {
    fd = RetryingFalseLoops([&] { return openat(folder, name, O_PATH | O_CLOEXEC); });
  }
  if (fd < 0) {
    if (noFollow && errno == ELOOP) {
      SetLastErrors(ErrorSymbolicLink, errno);
    } else {
      SetLastErrorFromErrno(errno);
    }
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  // A folder opens only for what can be asked of it, as on Windows.
  bool folderOpen = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) && access == 0;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (folderOpen && S_ISDIR(st.st_mode)))) {
    // Devices and pipes are not files that can be compared or written.
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Sharing neither reading nor writing keeps every other reader and writer out.
  bool exclusive = (shareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0;
  bool sharesDelete = (shareMode & FILE_SHARE_DELETE) != 0;
  // An open for no access only asks about the file: as on Windows, no sharing
  // mode refuses it, and it refuses none.
  bool admitted = S_ISREG(st.st_mode) && access != 0;
  constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (admitted && !Admit(fd, st, exclusive, sharesDelete, (shareMode & ShareAll) != ShareAll)) {
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  // O_NONBLOCK may stay: reads and writes of regular files never block short.
  auto* f = new FileHandle;
  f->fd = fd;
  f->id = {st.st_dev, st.st_ino};
  f->exclusive = exclusive;
  f->sharesDelete = sharesDelete;
  f->admitted = admitted;
  if ((access & DELETE) && wholePath) f->deletablePath = native;
  if (!wholePath) {
    f->openedIn = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (f->openedIn >= 0) f->openedBy = native;
  } else if (native.size() >= PATH_MAX) {
    f->openedIn = AT_FDCWD;
    f->openedBy = native;
  }
  f->writable = (access & GENERIC_WRITE) != 0;
  f->opened = st;
  NoteHandleOpened();
  SetLastError(NO_ERROR);
  return f;
}

int FileDescriptor(HANDLE file) {
  FileHandle* f = AsFile(file);
  return f != nullptr ? f->fd : -1;
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
  return OpenFileIn(AT_FDCWD, WideToNative(path), access, shareMode, disposition, flagsAndAttributes, false);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
  FileHandle* f = AsFile(file);
  if (read) *read = 0;
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (PlatformCallFails(CallReadFile, f->fd)) {
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  // As Windows' synchronous read of a local file: all that was asked unless the
  // file ends first. Network and FUSE file systems, and a signal, may hand back
  // less before the end, so only a read of nothing is taken for the end, or,
  // through a handle that writes nothing, a short read that reaches the size
  // the file had when it was opened: that saves each small file a second read.
  DWORD done = 0;
  while (done < toRead) {
    DWORD ask = toRead - done;
    if (ask > 1 && PlatformCallFails(CallReadPart, f->fd)) ask /= 2;
    ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, ask);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      f->position += done;
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
    if (!f->writable && static_cast<DWORD>(n) < ask && f->position + done >= static_cast<uint64_t>(f->opened.st_size)) {
      break;
    }
  }
  f->position += done;
  if (read) *read = done;
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
  FileHandle* f = AsFile(file);
  if (written) *written = 0;
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (PlatformCallFails(CallWriteFile, f->fd)) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  DWORD done = 0;
  while (done < toWrite) {
    ssize_t n = ::write(f->fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      f->position += done;
      if (written) *written = done;
      SetLastErrorFromErrno(n < 0 ? errno : ENOSPC);
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  f->position += done;
  if (written) *written = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  FileHandle* f = AsFile(file);
  if (f == nullptr || method > FILE_END) {
    SetLastError(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  if (PlatformCallFails(CallSetFilePointer, f->fd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t move = distanceHigh
                     ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                            static_cast<uint32_t>(distance))
                     : distance;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t base = whence == SEEK_SET ? 0 : lseek(f->fd, 0, whence);
  if (base < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t target = static_cast<int64_t>(base) + move;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high part only positions that fit 32 bits can be reported.
  if (distanceHigh == nullptr && target >= static_cast<int64_t>(INVALID_SET_FILE_POINTER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  f->position = static_cast<uint64_t>(target);
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(static_cast<uint64_t>(target) & 0xFFFFFFFFu);
}

BOOL CloseHandle(HANDLE handle) {
  if (CloseThreadHandle(handle)) return TRUE;
  FileHandle* f = AsFile(handle);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (f->admitted) Release(*f);
  close(f->fd);  // also lets go of the advisory lock
  if (f->openedIn >= 0) close(f->openedIn);
  delete f;
  NoteHandleClosed();
  return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  FileHandle* f = AsFile(file);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // For a handle that only reads, what its open was told: which file it is
  // cannot change, and its size and links are those of the open. One that
  // writes asks again, for the size it has written.
  struct stat st = f->opened;
  if (f->writable && fstat(f->fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  std::memset(information, 0, sizeof *information);
  information->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  // Device and inode are what make a file or folder the same one.
  information->dwVolumeSerialNumber = VolumeNumber(st.st_dev);
  auto size = static_cast<uint64_t>(st.st_size);
  information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  information->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  information->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  auto inode = PlatformCallFails(CallFileIndex, f->fd) ? uint64_t{0} : static_cast<uint64_t>(st.st_ino);
  information->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
  information->nFileIndexLow = static_cast<DWORD>(inode & 0xFFFFFFFFu);
  // Windows counts 100 ns steps from 1601; times before it read as its start.
  constexpr int64_t SecondsFrom1601 = 11644473600;
  int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec) + SecondsFrom1601;
  uint64_t written =
      seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100u;
  information->ftLastWriteTime = {static_cast<DWORD>(written & 0xFFFFFFFFu), static_cast<DWORD>(written >> 32)};
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  std::string native = WideToNative(path);
  PathLookup lookup(native);
  struct stat st;
  if (!lookup.Reached() ||
      RetryingFalseLoops([&] { return fstatat(lookup.Folder(), lookup.Rest(), &st, AT_SYMLINK_NOFOLLOW); }) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (NamesHeld(st)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (unlinkat(lookup.Folder(), lookup.Rest(), 0) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS infoClass, LPVOID information, DWORD size) {
  FileHandle* f = AsFile(file);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (infoClass != FileDispositionInfo || information == nullptr || size < sizeof(FILE_DISPOSITION_INFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (f->deletablePath.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (PlatformCallFails(CallSetFileInformation, f->fd)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!static_cast<const FILE_DISPOSITION_INFO*>(information)->DeleteFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The handle deletes its own file: if its name now belongs to another one,
  // that other file is left alone.
  struct stat st;
  PathLookup lookup(f->deletablePath);
  if (!lookup.Reached() ||
      RetryingFalseLoops([&] { return fstatat(lookup.Folder(), lookup.Rest(), &st, AT_SYMLINK_NOFOLLOW); }) != 0 ||
      st.st_dev != f->id.first || st.st_ino != f->id.second) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlinkat(lookup.Folder(), lookup.Rest(), 0) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  f->deletablePath.clear();
  return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD length, LPWSTR buffer) {
  std::string cwd(256, '\0');
  while (getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) {
      SetLastErrorFromErrno(errno);
      return 0;
    }
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  std::u16string wide = NativeToWide(cwd);
  DWORD needed = static_cast<DWORD>(wide.size() + 1);
  if (buffer == nullptr || length < needed) return needed;  // the size it needs, as Windows tells it
  lstrcpyW(buffer, wide.c_str());
  return needed - 1;
}

BOOL PathIsDirectoryW(LPCWSTR path) {
  struct stat st;
  const std::string native = WideToNative(path);
  PathLookup lookup(native);
  if (!lookup.Reached() || RetryingFalseLoops([&] { return fstatat(lookup.Folder(), lookup.Rest(), &st, 0); }) != 0 ||
      !S_ISDIR(st.st_mode)) {
    return FALSE;
  }
  return FILE_ATTRIBUTE_DIRECTORY;
}

void GetLocalTime(SYSTEMTIME* time) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR buffer, DWORD length, DWORD flags) {
  FileHandle* f = AsFile(file);
  if (f == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (flags != VOLUME_NAME_DOS && flags != VOLUME_NAME_GUID) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string target;
  if (flags == VOLUME_NAME_GUID) {
    if (!ReadPlaceOf(f->fd, target)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return 0;
    }
  } else {
    // The kernel's name of the open file: links resolved, as it reached it.
    if (!DescriptorPath(f->fd, f->openedIn, f->openedBy, target)) {
      SetLastErrorFromErrno(errno);
      return 0;
    }
  }
  std::u16string wide = NativeToWide(target);
  DWORD needed = static_cast<DWORD>(wide.size() + 1);
  if (buffer == nullptr || length < needed) return needed;  // the size it needs, as Windows tells it
  lstrcpyW(buffer, wide.c_str());
  return needed - 1;
}
