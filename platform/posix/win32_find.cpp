#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_links.h"
#include "platform/posix/call_hooks.h"
#include "platform/posix/internal.h"
#include "platform/posix/native_path.h"
#include "platform/posix/path_lookup.h"

namespace {

// A folder's names, read whole and put in order, so that every file system
// lists a folder alike (ext4 gives hash order, tmpfs the newest first): the
// first of a group is the same file on each, as on NTFS, which keeps its
// names in order. Kept in one block, the order beside it.
struct SortedNames {
  std::string Names;  // each name and its zero
  struct Entry {
    uint32_t Name;       // where it starts in Names
    unsigned char Type;  // the listing's d_type
  };
  std::vector<Entry> Entries;
  size_t Next = 0;
};

struct FindHandle {
  int kind = HandleFind;
  DIR* dir = nullptr;
  int dotsLeft = 2;  // "." and ".." come first, as Windows gives them
  SortedNames names;
  int error = 0;  // errno of an entry that could not be asked about; 0: the folder ended
};

unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// NTFS's order: a to z as A to Z, the rest by character (UTF-8's bytes order
// characters as their numbers); names alike but for case, by their bytes.
bool ComesBefore(const char* a, const char* b) {
  size_t i = 0;
  for (; a[i] != 0 && Upper(static_cast<unsigned char>(a[i])) == Upper(static_cast<unsigned char>(b[i])); ++i) {
  }
  unsigned char x = Upper(static_cast<unsigned char>(a[i])), y = Upper(static_cast<unsigned char>(b[i]));
  if (x != y) return x < y;
  return std::strcmp(a, b) < 0;
}

// Every name of the folder but "." and "..", in order; errno when the
// reading failed, else 0.
int ReadSortedNames(DIR* dir, SortedNames& sorted) {
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    sorted.Entries.push_back({static_cast<uint32_t>(sorted.Names.size()), entry->d_type});
    sorted.Names.append(name, std::strlen(name) + 1);
  }
  if (errno != 0) return errno;
  const char* names = sorted.Names.data();
  std::sort(sorted.Entries.begin(), sorted.Entries.end(),
            [names](const SortedNames::Entry& a, const SortedNames::Entry& b) {
              return ComesBefore(names + a.Name, names + b.Name);
            });
  return 0;
}

// link: a symbolic link, or mountRoot: the root of a mount; each given a
// reparse point's tag, as Windows gives a link's or a mounted volume's.
void Fill(LPWIN32_FIND_DATAW data, const struct stat& st, bool link, bool mountRoot = false) {
  std::memset(data, 0, sizeof *data);
  if (S_ISDIR(st.st_mode)) {
    data->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISREG(st.st_mode)) {
    data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  } else {
    // Pipes, sockets, devices and dangling links: nothing a file could be a copy of.
    data->dwFileAttributes = FILE_ATTRIBUTE_DEVICE;
  }
  if (link || mountRoot) data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  if (link || mountRoot) data->dwReserved0 = link ? SymbolicLinkTag : MountPointTag;
  if (S_ISREG(st.st_mode)) {
    auto size = static_cast<uint64_t>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  }
}

// The root of a mount is where Windows would have a mount point: a reparse
// point, so a bind mount of a folder inside itself ends like a link loop.
bool IsMountRoot(int fd, const char* name) {
  struct statx st;
  if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0) return false;
  return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// The next entry into data; false when the folder has no more, or when an
// entry could not be asked about (find->error says so).
bool NextEntry(FindHandle* find, LPWIN32_FIND_DATAW data) {
  int fd = dirfd(find->dir);
  if (find->dotsLeft > 0) {
    const char* name = find->dotsLeft == 2 ? "." : "..";
    find->dotsLeft -= 1;
    struct stat st;  // only that they are folders matters
    std::memset(&st, 0, sizeof st);
    st.st_mode = S_IFDIR;
    Fill(data, st, false);
    NativeToWide(name, std::strlen(name), data->cFileName, MAX_PATH);
    return true;
  }
  SortedNames& sorted = find->names;
  while (sorted.Next < sorted.Entries.size()) {
    const SortedNames::Entry& entry = sorted.Entries[sorted.Next++];
    const char* name = sorted.Names.data() + entry.Name;
    // Links are followed, so a link to a folder is walked like the folder; a
    // dangling link is reported as itself, which is no file.
    struct stat st;
    bool link = false;
    if (entry.Type == DT_DIR) {
      // A folder's size is never asked for: what the listing says is enough.
      std::memset(&st, 0, sizeof st);
      st.st_mode = S_IFDIR;
    } else if (RetryingFalseLoops([&] { return fstatat(fd, name, &st, 0); }) != 0) {
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone meanwhile
        // A folder that may be listed but not entered (r--) names its
        // entries and tells nothing of them: its listing fails, as one that
        // cannot be read at all, rather than leaving them out unsaid.
        find->error = errno;
        return false;
      }
      link = true;
    } else if (entry.Type == DT_LNK || entry.Type == DT_UNKNOWN) {
      struct stat own;
      link = fstatat(fd, name, &own, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(own.st_mode);
    }
    bool mountRoot = S_ISDIR(st.st_mode) && !link && IsMountRoot(fd, name);
    Fill(data, st, link, mountRoot);
    if (!NativeToWide(name, std::strlen(name), data->cFileName, MAX_PATH)) continue;
    data->dwFileAttributes |= PlatformFindAttributes(data->cFileName);
    return true;
  }
  return false;
}

}  // namespace

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (PlatformCallFails(CallFindFirstFile)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Only the form "folder/*" is known: every entry of one folder.
  int length = lstrlenW(pattern);
  if (length < 2 || pattern[length - 1] != u'*' || pattern[length - 2] != u'/') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string folder = WideToNative(pattern);
  folder.pop_back();  // keeps the separator, so "/*" opens the root
  PathLookup lookup(folder);
  DIR* dir = nullptr;
  if (lookup.Reached()) {
    int fd = RetryingFalseLoops(
        [&] { return openat(lookup.Folder(), lookup.Rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY); });
    dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (fd >= 0 && dir == nullptr) {
      int error = errno;
      close(fd);
      errno = error;
    }
  }
  if (dir == nullptr) {
    // A missing folder, as Windows tells it: "not found" alone means an empty root.
    if (errno == ENOENT) {
      SetLastError(ERROR_PATH_NOT_FOUND);
    } else {
      SetLastErrorFromErrno(errno);
    }
    return INVALID_HANDLE_VALUE;
  }
  auto* find = new FindHandle;
  find->dir = dir;
  // The root of a drive lists neither "." nor "..".
  static const struct stat root = [] {
    struct stat st {};
    stat("/", &st);
    return st;
  }();
  struct stat here;
  if (fstat(dirfd(dir), &here) == 0 && here.st_dev == root.st_dev && here.st_ino == root.st_ino) {
    find->dotsLeft = 0;
  }
  int error = ReadSortedNames(dir, find->names);
  bool first = error == 0 && NextEntry(find, data);
  if (!first) {
    if (error == 0) error = find->error;
    closedir(dir);
    delete find;
    if (error != 0) {
      SetLastErrorFromErrno(error);
    } else {
      SetLastError(ERROR_FILE_NOT_FOUND);
    }
    return INVALID_HANDLE_VALUE;
  }
  NoteHandleOpened();
  return find;
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
  auto* find = static_cast<FindHandle*>(handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || find->kind != HandleFind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A failure is told apart from the end of the folder, as on Windows.
  if (PlatformCallFails(CallFindNextFile, find->dir != nullptr ? dirfd(find->dir) : -1)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!NextEntry(find, data)) {
    if (find->error != 0) {
      SetLastErrorFromErrno(find->error);
    } else {
      SetLastError(ERROR_NO_MORE_FILES);
    }
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  auto* find = static_cast<FindHandle*>(handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || find->kind != HandleFind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  closedir(find->dir);
  delete find;
  NoteHandleClosed();
  return TRUE;
}
