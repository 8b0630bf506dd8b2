#include "platform/held_files.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <sstream>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/block_sharing.h"
#include "platform/posix/call_hooks.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/file_system_views.h"
#include "platform/posix/folder_handles.h"
#include "platform/posix/internal.h"
#include "platform/posix/mount_table.h"
#include "platform/posix/native_path.h"
#include "platform/posix/path_lookup.h"

namespace {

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

// Extended attributes, each name with its value, in name order.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// The names of fd's extended attributes, each ending in NUL, as flistxattr
// gives them; none where the file system keeps none (supported false then).
// False when they cannot be read.
bool ReadAttributeNames(int fd, std::string& names, bool& supported) {
  supported = true;
  names.clear();
  for (int attempt = 0; attempt < 4; ++attempt) {  // the list may grow between two calls
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
      supported = false;
      if (errno == ENOTSUP) return true;
      SetLastErrorFromErrno(errno);
      return false;
    }
    names.resize(static_cast<size_t>(size));
    size = size > 0 ? flistxattr(fd, names.data(), names.size()) : 0;
    if (size >= 0) {
      names.resize(static_cast<size_t>(size));
      return true;
    }
    if (errno != ERANGE || attempt == 3) break;
  }
  SetLastErrorFromErrno(errno);
  return false;
}

// One attribute's value; false when it is gone or changed size meanwhile.
bool ReadAttribute(int fd, const std::string& name, std::string& value) {
  ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
  if (size < 0) return false;
  value.assign(static_cast<size_t>(size), '\0');
  size = size > 0 ? fgetxattr(fd, name.c_str(), value.data(), value.size()) : 0;
  if (size < 0) return false;
  value.resize(static_cast<size_t>(size));
  return true;
}

template <typename Each>
void ForEachName(const std::string& names, Each each) {
  for (size_t start = 0; start < names.size();) {
    std::string name(names.c_str() + start);
    start += name.size() + 1;
    if (!name.empty()) each(name);
  }
}

// The attributes wanted picks, with their values. False when they cannot be
// read; none on a file system without extended attributes.
template <typename Wanted>
bool ReadAttributes(int fd, Wanted wanted, Attributes& attributes) {
  attributes.clear();
  std::string names;
  bool supported = true;
  if (!ReadAttributeNames(fd, names, supported)) return false;
  bool whole = true;
  ForEachName(names, [&](const std::string& name) {
    std::string value;
    if (!wanted(name)) return;
    if (!ReadAttribute(fd, name, value)) whole = false;  // changed meanwhile: not known to be equal
    attributes.emplace_back(name, value);
  });
  std::sort(attributes.begin(), attributes.end());
  return whole;
}

// What else a name gives its user the right to do: the ACLs and every
// security.* attribute (file capabilities, security labels).
bool IsAccessAttribute(const std::string& name) {
  return name.rfind("security.", 0) == 0 || name.rfind("system.posix_acl_", 0) == 0 || name == "system.nfs4_acl" ||
         name == "system.richacl";
}

constexpr long NtfsMagic = 0x5346544e;  // the kernel's NTFS drivers (ntfs, ntfs3)

// How a file's named streams can be read through its descriptor.
enum StreamView {
  StreamsAsAttributes,      // Samba's forms among its extended attributes, if any
  StreamsAsUserAttributes,  // NTFS through ntfs-3g: every user.* attribute is one
  StreamsHidden,            // NTFS through a driver that shows none
};

StreamView StreamViewOf(int fd) {
  struct statfs volume;
  if (fstatfs(fd, &volume) != 0) return StreamsHidden;
  if (volume.f_type == NtfsMagic) return StreamsHidden;
  if (volume.f_type != FuseMagic) return StreamsAsAttributes;
  // ntfs-3g answers for NTFS's own attributes of a file; no other FUSE file
  // system is known to.
  uint32_t ntfsAttributes = 0;
  if (fgetxattr(fd, "system.ntfs_attrib_be", &ntfsAttributes, sizeof ntfsAttributes) < 0) {
    return StreamsAsAttributes;
  }
  // Told to show streams otherwise, or none (streams_interface), it refuses
  // user attributes: whether a file has streams cannot be read then.
  if (fgetxattr(fd, "user.Zone.Identifier", nullptr, 0) < 0 && errno != ENODATA) return StreamsHidden;
  return StreamsAsUserAttributes;
}

// Whether fd's file has named streams other than Zone.Identifier (or may
// have, where none can be seen), and the attribute that holds its
// Zone.Identifier (empty: none). False when its attributes cannot be read.
bool ReadStreamAttributes(int fd, bool& other, std::string& zoneName) {
  other = false;
  zoneName.clear();
  StreamView view = StreamViewOf(fd);
  if (view == StreamsHidden) {
    other = true;
    return true;
  }
  std::string names;
  bool supported = true;
  if (!ReadAttributeNames(fd, names, supported)) return false;
  ForEachName(names, [&](const std::string& name) {
    switch (StreamAttributeOf(name, view == StreamsAsUserAttributes)) {
      case StreamAttributeZone:
        zoneName = name;
        break;
      case StreamAttributeOther:
        other = true;
        break;
      case StreamAttributeNone:
        break;
    }
  });
  return true;
}

// Whether both have the same inode flags a user can set (append-only,
// immutable, no-dump, no copy-on-write, ...); alike when neither has any.
bool SameInodeFlags(int a, int b) {
  constexpr int Settable = FS_FL_USER_MODIFIABLE | FS_NOCOW_FL | FS_NOCOMP_FL;
  int first = 0, second = 0;
  bool firstKnown = ioctl(a, FS_IOC_GETFLAGS, &first) == 0;
  bool secondKnown = ioctl(b, FS_IOC_GETFLAGS, &second) == 0;
  if (firstKnown != secondKnown) return false;
  return !firstKnown || (first & Settable) == (second & Settable);
}

// Where a file moved aside came from, recorded on the file itself before
// the move, so that a run cut short between the move and the removal leaves
// a file the next run can put back. In trusted.*, which only a privileged
// user can write, where this user may; else in user.*, believed only of a
// file that no one else may write. Never on a file with other names, which
// would all show it, nor where user attributes are named streams (ntfs-3g).
constexpr char TrustedOrigin[] = "trusted.pomiruka.origin";
constexpr char UserOrigin[] = "user.pomiruka.origin";

bool IsOriginMark(const std::string& name) { return name == TrustedOrigin || name == UserOrigin; }

void MarkOrigin(int fd, const struct stat& file, const std::string& name) {
  if (file.st_nlink != 1) return;
  if (fsetxattr(fd, TrustedOrigin, name.data(), name.size(), 0) == 0) return;
  if (StreamViewOf(fd) == StreamsAsAttributes) fsetxattr(fd, UserOrigin, name.data(), name.size(), 0);
}

void UnmarkOrigin(int fd) {
  fremovexattr(fd, TrustedOrigin);
  fremovexattr(fd, UserOrigin);
}

// The name a mark says the file had, when the mark can be believed: a
// trusted one, or a user one on a file of this user's that only it may
// write (no write bits for others, no ACL).
bool ReadOrigin(int fd, const struct stat& file, std::string& name) {
  if (ReadAttribute(fd, TrustedOrigin, name)) return true;
  std::string acl;
  if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0 || file.st_uid != geteuid() ||
      ReadAttribute(fd, "system.posix_acl_access", acl)) {
    return false;
  }
  return ReadAttribute(fd, UserOrigin, name);
}

// A name of a file in a folder, not a path: no slash, no NUL, not . or ..
bool PlainName(const std::string& name) {
  return !name.empty() && name.size() < MAX_PATH && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

enum RemovalStep { RemovalDone, RemovalFailed, RemovalTemporaryNameTaken };

// The kept file that must survive a removal: its name still naming it,
// looked up afresh through its own folder, once the copy's name is aside.
struct Survivor {
  const HeldFile* Kept;  // null: nothing to prove
  bool Proven() const { return Kept == nullptr || HeldNameHoldsAfresh(*Kept); }
};

// Whether a removal without a name aside first would leave the kept file's
// survival unproven: the copy, in folder, and the kept file lie on two file
// systems, one of which may show the other's files.
bool NeedsProof(int folder, const struct stat& file, const Survivor& survivor) {
  if (survivor.Kept == nullptr) return false;
  struct stat kept;
  int keptFd = FileDescriptor(survivor.Kept->File);
  if (fstat(keptFd, &kept) != 0) return true;
  return kept.st_dev != file.st_dev && (ShowsOtherFiles(keptFd) || ShowsOtherFiles(folder));
}

bool NoRenameThatRefuses(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Where a file system has no rename that refuses to replace (FUSE views):
// a rename to a name just found free, a random one no other program can
// have meant to take meanwhile. Sets the last error as a refused rename would.
bool MoveToFreeName(int folder, const std::string& from, const std::string& to) {
  struct stat st;
  if (fstatat(folder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    SetLastErrors(ERROR_ALREADY_EXISTS, EEXIST);
    return false;
  }
  if (errno != ENOENT || renameat(folder, from.c_str(), folder, to.c_str()) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

// Removes name, which must be file's, from folder: renamed, never over
// another name, to aside first, and removed only once aside is checked to
// hold file and the survivor still to be there. Another file given the name
// just before the rename goes back under its name, untouched; if that name is
// taken again meanwhile, it stays under aside and the last error says so.
RemovalStep RemoveName(int folder, const std::string& name, const std::string& aside, int fd, const struct stat& file,
                       const Survivor& survivor) {
  if (!NameIs(folder, name, file)) return RemovalFailed;
  if (PlatformCallFails(CallRemoveName, folder, name.c_str())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return RemovalFailed;
  }
  MarkOrigin(fd, file, name);
  if (renameat2(folder, name.c_str(), folder, aside.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) {
      SetLastErrors(ERROR_ALREADY_EXISTS, errno);
      return RemovalTemporaryNameTaken;
    }
    // No rename that refuses to replace here, or no room for one more name
    // in the folder (a full disk or quota, a folder at its most entries),
    // where a removal needs none: the name is checked once more right before
    // its removal, the smallest window there can be.
    const int refusal = errno;
    const bool noRename = NoRenameThatRefuses(refusal);
    const bool noRoom = refusal == ENOSPC || refusal == EDQUOT || refusal == EMLINK;
    if (!noRename && !noRoom) {
      SetLastErrorFromErrno(refusal);
      return RemovalFailed;
    }
    // Across a view the kept file's survival is shown only with the copy's
    // name aside, where it can still be given back.
    if (!NeedsProof(folder, file, survivor)) {
      if (!NameIs(folder, name, file)) return RemovalFailed;
      if (unlinkat(folder, name.c_str(), 0) == 0) return RemovalDone;
      SetLastErrorFromErrno(errno);
      return RemovalFailed;
    }
    if (!noRename) {
      SetLastErrorFromErrno(refusal);
      return RemovalFailed;
    }
    if (!MoveToFreeName(folder, name, aside)) {
      return GetLastError() == ERROR_ALREADY_EXISTS ? RemovalTemporaryNameTaken : RemovalFailed;
    }
  }
  bool refused = PlatformCallFails(CallRemoveTemporaryName, folder, aside.c_str()) != 0;
  if (NameIs(folder, aside, file)) {
    if (!survivor.Proven()) {
      SetLastError(ErrorKeptNameLost);
    } else if (refused) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else if (unlinkat(folder, aside.c_str(), 0) == 0) {
      return RemovalDone;
    } else {
      SetLastErrorFromErrno(errno);
    }
  }
  DWORD error = GetLastError();
  int number = LastErrnoOfThread();
  // Whatever keeps it from going back (its name taken again, or any other
  // refusal), it is told as left under the temporary name.
  if (!GiveNameBack(folder, aside, folder, name)) {
    SetLastErrors(ErrorLeftUnderTemporaryName, errno);
    return RemovalFailed;
  }
  SetLastErrors(error, number);
  return RemovalFailed;
}

// XFS's geometry as its oldest call gives it (XFS_IOC_FSGEOMETRY_V1), whose
// flags say whether the file system was made with reflinks.
struct XfsGeometry {
  uint32_t BlockSize, RealtimeExtentSize, GroupBlocks, GroupCount, LogBlocks, SectorSize, InodeSize, InodePercent;
  uint64_t DataBlocks, RealtimeBlocks, RealtimeExtents, LogStart;
  unsigned char Uuid[16];
  uint32_t StripeUnit, StripeWidth;
  int32_t Version;
  uint32_t Flags, LogSectorSize, RealtimeSectorSize, DirectoryBlockSize;
};
static_assert(sizeof(XfsGeometry) == 112, "the layout the call's number was made for");
constexpr unsigned long XfsGeometryCall = _IOR('X', 100, XfsGeometry);
constexpr uint32_t XfsReflinks = 1u << 20;

// One range of the kept file to share with the same range of one copy: the
// request and the one copy's part after it.
struct DedupeRequest {
  alignas(file_dedupe_range) unsigned char Room[sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info)] = {};
  file_dedupe_range& Range() { return *reinterpret_cast<file_dedupe_range*>(Room); }
  file_dedupe_range_info& Copy() { return Range().info[0]; }
};

// Where FIEMAP gives no place on the volume that two files could share.
constexpr uint32_t NoSharedPlace = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_DATA_INLINE |
                                   FIEMAP_EXTENT_DATA_TAIL | FIEMAP_EXTENT_NOT_ALIGNED;

// A file's map of blocks over [0, size), its data written out first so that
// every extent has its place: every extent, and those the file system marks
// as shared with another file. False when the file system cannot give it.
struct ExtentMap {
  std::vector<FileExtent> All;
  std::vector<FileExtent> Shared;
  bool Shareable = true;
};

bool ReadExtents(int fd, uint64_t size, ExtentMap& extents) {
  constexpr unsigned Batch = 128;
  alignas(fiemap) unsigned char room[sizeof(fiemap) + Batch * sizeof(fiemap_extent)];
  auto* map = reinterpret_cast<fiemap*>(room);
  extents = ExtentMap();
  uint64_t start = 0;
  while (start < size) {
    std::memset(room, 0, sizeof room);
    map->fm_start = start;
    map->fm_length = size - start;
    map->fm_flags = start == 0 ? FIEMAP_FLAG_SYNC : 0;
    map->fm_extent_count = Batch;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) return false;
    uint32_t mapped = map->fm_mapped_extents < Batch ? map->fm_mapped_extents : Batch;
    uint64_t from = start;
    for (uint32_t i = 0; i < mapped; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      FileExtent piece = {extent.fe_logical, extent.fe_physical, extent.fe_length};
      extents.All.push_back(piece);
      if ((extent.fe_flags & NoSharedPlace) != 0) {
        extents.Shareable = false;
      } else if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0) {
        extents.Shared.push_back(piece);
      }
      if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) return true;
      start = extent.fe_logical + extent.fe_length;
    }
    // Fewer than room was made for: the rest of the range is holes.
    if (mapped < Batch) return true;
    if (start <= from) return false;
  }
  return true;
}

bool SameNoCopyOnWrite(int a, int b) {
  int first = 0, second = 0;
  if (ioctl(a, FS_IOC_GETFLAGS, &first) != 0 || ioctl(b, FS_IOC_GETFLAGS, &second) != 0) return true;
  return (first & FS_NOCOW_FL) == (second & FS_NOCOW_FL);
}

// What a refusal of the kernel's, errno error, makes of a clone.
CloneOutcome RefusedClone(int error, int kept, int copy, uint64_t size) {
  if (error == EINVAL) {
    // Also what the kernel says of a range past the end: a file cut short meanwhile.
    struct stat keptFile, copyFile;
    if (fstat(kept, &keptFile) == 0 && fstat(copy, &copyFile) == 0 &&
        (static_cast<uint64_t>(keptFile.st_size) != size || static_cast<uint64_t>(copyFile.st_size) != size)) {
      return CloneDiffers;
    }
    // btrfs shares nothing between a file with copy-on-write and one without.
    if (!SameNoCopyOnWrite(kept, copy)) {
      SetLastErrors(ERROR_NOT_SUPPORTED, error);
      return CloneUnlikeStorage;
    }
  }
  if (error == EOPNOTSUPP || error == EINVAL || error == EXDEV || error == ETXTBSY) {
    SetLastErrors(ERROR_NOT_SUPPORTED, error);
    return CloneNotSupported;
  }
  SetLastErrorFromErrno(error);
  return CloneFailed;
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

BOOL ReadHeldFileState(const HeldFile& held, HeldFileState& state) {
  int fd = FileDescriptor(held.File);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Asked of the file system itself, not of what the kernel keeps of it: a
  // FUSE or network file system's kept times may be older than an act just
  // made through another name, and would then read as a change later.
  struct statx st = {};
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &st) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  auto nanoseconds = [](const struct statx_timestamp& t) {
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
  };
  // Numbered as GetFileInformationByHandle numbers it, a file system without
  // ids (the call hook's) alike.
  FileId identity{VolumeNumber(makedev(st.stx_dev_major, st.stx_dev_minor)), {}};
  uint64_t inode = PlatformCallFails(CallFileIndex, fd) ? uint64_t{0} : uint64_t{st.stx_ino};
  for (int i = 0; i < 8; ++i) identity.Id[i] = static_cast<BYTE>(inode >> (8 * i));
  state = {identity, static_cast<uint64_t>(st.stx_size), static_cast<uint32_t>(st.stx_nlink), nanoseconds(st.stx_mtime),
           nanoseconds(st.stx_ctime)};
  return TRUE;
}

BOOL HeldNameNamesFile(const HeldFile& held) {
  struct stat file;
  if (!StatOf(held.File, file)) return FALSE;
  return NameIs(FileDescriptor(held.Folder), WideToNative(held.Name), file) ? TRUE : FALSE;
}

BOOL HeldNameHoldsAfresh(const HeldFile& held) {
  return NameHoldsAfresh(FileDescriptor(held.Folder), WideToNative(held.Name), FileDescriptor(held.File)) ? TRUE
                                                                                                          : FALSE;
}

BOOL SameOwnerAndPermissions(const HeldFile& a, const HeldFile& b) {
  struct stat first, second;
  if (!StatOf(a.File, first) || !StatOf(b.File, second)) return FALSE;
  if (first.st_uid != second.st_uid || first.st_gid != second.st_gid ||
      (first.st_mode & 07777) != (second.st_mode & 07777)) {
    return FALSE;
  }
  int one = FileDescriptor(a.File), other = FileDescriptor(b.File);
  Attributes own, others;
  if (!ReadAttributes(one, IsAccessAttribute, own) || !ReadAttributes(other, IsAccessAttribute, others) ||
      own != others) {
    return FALSE;
  }
  return SameInodeFlags(one, other) ? TRUE : FALSE;
}

namespace {

// Who owns a file as far as its file system can vouch: on a FUSE mount that
// a user other than root made, whatever owner its program shows is that
// user's word, and the file theirs to take away by unmounting; -1 when the
// mount cannot be read.
uid_t VouchedOwner(const HeldFile& held, const struct stat& st) {
  struct statfs volume;
  int fd = FileDescriptor(held.File);
  if (fstatfs(fd, &volume) != 0 || volume.f_type != FuseMagic) return st.st_uid;
  MountEntry mount;
  std::string path;
  if (!ReadMountOf(fd, mount, path)) return static_cast<uid_t>(-1);
  std::istringstream options(mount.Options);
  for (std::string option; std::getline(options, option, ',');) {
    if (option.rfind("user_id=", 0) != 0) continue;
    uid_t maker = static_cast<uid_t>(std::strtoul(option.c_str() + 8, nullptr, 10));
    return maker == 0 ? st.st_uid : maker;
  }
  return static_cast<uid_t>(-1);
}

}  // namespace

BOOL SameOwner(const HeldFile& a, const HeldFile& b) {
  struct stat first, second;
  if (!StatOf(a.File, first) || !StatOf(b.File, second)) return FALSE;
  uid_t owner = VouchedOwner(a, first);
  return owner != static_cast<uid_t>(-1) && owner == VouchedOwner(b, second) ? TRUE : FALSE;
}

namespace {

// Whether an access ACL of fd gives more than the three entries its mode
// bits show: each entry is 8 bytes after a 4-byte header.
bool HasExtendedAcl(int fd) {
  ssize_t size = fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
  return size > static_cast<ssize_t>(4 + 3 * 8);
}

}  // namespace

BOOL HeldFolderOpenToOthers(const HeldFile& held) {
  struct stat file, folder;
  int folderFd = FileDescriptor(held.Folder);
  if (!StatOf(held.File, file) || folderFd < 0 || fstat(folderFd, &folder) != 0) return TRUE;
  if (folder.st_uid != 0 && folder.st_uid != file.st_uid) return TRUE;
  // In a sticky folder only a name's owner, the folder's and root may move it.
  bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0;
  return othersWrite || HasExtendedAcl(folderFd) ? TRUE : FALSE;
}

BOOL ReadFolderReach(LPCWSTR folder, FolderReach& reach) {
  std::string native = WideToNative(folder);
  PathLookup lookup(native);
  int fd = lookup.Reached() ? openat(lookup.Folder(), lookup.Rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    SetLastErrorFromErrno(errno);
    if (fd >= 0) close(fd);
    return FALSE;
  }
  reach.Owner = st.st_uid;
  reach.Group = st.st_gid;
  reach.GroupPasses = (st.st_mode & S_IXGRP) != 0;
  reach.OthersPass = (st.st_mode & S_IXOTH) != 0;
  reach.Extended = HasExtendedAcl(fd);
  close(fd);
  return TRUE;
}

BOOL HeldFilesOnStackedVolumes(const HeldFile& a, const HeldFile& b) {
  struct stat first, second;
  if (!StatOf(a.File, first) || !StatOf(b.File, second) || first.st_dev == second.st_dev) return FALSE;
  const struct stat* states[2] = {&first, &second};
  const HeldFile* files[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    MountEntry mount;
    std::string path;
    if (!ReadMountOf(FileDescriptor(files[i]->File), mount, path) || !ShowsOtherFileSystems(mount.Type)) continue;
    for (dev_t beneath : DevicesBeneath(mount)) {
      if (beneath == states[1 - i]->st_dev) return TRUE;
    }
  }
  // A view that numbers its files anew (a union of folders, a FUSE file
  // system over a folder not named as its source) cannot be matched with
  // what lies beneath it. What it has open, though, its program has open
  // beneath: the other file, open here and nowhere else, cannot be what this
  // view shows. Two views have nothing to prove it by.
  bool firstShows = ShowsOtherFiles(FileDescriptor(a.File)), secondShows = ShowsOtherFiles(FileDescriptor(b.File));
  if (!firstShows && !secondShows) return FALSE;
  if (firstShows && secondShows) return TRUE;
  return OpenOnlyHere(FileDescriptor(firstShows ? b.File : a.File)) ? FALSE : TRUE;
}

BOOL HeldFilesOnTwoSubvolumes(const HeldFile& a, const HeldFile& b) {
  return OnTwoSubvolumesOfOne(FileDescriptor(a.File), FileDescriptor(b.File)) ? TRUE : FALSE;
}

BOOL HeldFileInLowerLayer(const HeldFile& held) {
  return InOverlayLowerLayer(FileDescriptor(held.File)) ? TRUE : FALSE;
}

BOOL PathIsSymbolicLink(LPCWSTR path) {
  struct stat st;
  std::string native = WideToNative(path);
  PathLookup lookup(native);
  return lookup.Reached() && fstatat(lookup.Folder(), lookup.Rest(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(st.st_mode);
}

namespace {

BOOL DeleteHeldFileSurviving(HeldFile& held, LPCWSTR temporaryName, const Survivor& survivor) {
  struct stat file;
  std::string name = WideToNative(held.Name);
  std::string aside = WideToNative(temporaryName);
  int folder = FileDescriptor(held.Folder);
  // A name half moved stays so till the end of this call, whatever signal comes.
  EndingSignalsHeld signals;
  int fd = FileDescriptor(held.File);
  RemovalStep step = StatOf(held.File, file) ? RemoveName(folder, name, aside, fd, file, survivor) : RemovalFailed;
  DWORD error = GetLastError();
  int number = LastErrnoOfThread();
  // A file still under its own name carries no mark; one left under the
  // temporary name keeps it, to tell where it came from.
  if (step != RemovalDone && error != ErrorLeftUnderTemporaryName) UnmarkOrigin(fd);
  if (step == RemovalTemporaryNameTaken) {
    SetLastErrors(error, number);
    return FALSE;
  }
  CloseHandle(held.File);
  held.File = INVALID_HANDLE_VALUE;
  if (step != RemovalDone) SetLastErrors(error, number);
  return step == RemovalDone ? TRUE : FALSE;
}

}  // namespace

BOOL DeleteHeldFile(HeldFile& held, LPCWSTR temporaryName) { return DeleteHeldFileSurviving(held, temporaryName, {}); }

BOOL DeleteHeldFileKeeping(HeldFile& held, const HeldFile& kept, LPCWSTR temporaryName) {
  return DeleteHeldFileSurviving(held, temporaryName, {&kept});
}

BOOL LinkHeldFileOver(const HeldFile& kept, HeldFile& copy, LPCWSTR temporaryName) {
  struct stat keptFile, copyFile;
  if (!StatOf(kept.File, keptFile) || !StatOf(copy.File, copyFile)) return FALSE;
  int folder = FileDescriptor(copy.Folder);
  std::string temporary = WideToNative(temporaryName);
  std::string name = WideToNative(copy.Name);
  EndingSignalsHeld held;
  if (PlatformCallFails(CallCreateHardLink, folder, temporary.c_str())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (LinkDescriptor(FileDescriptor(kept.File), folder, temporary.c_str()) != 0) {
    SetLinkError(errno, copy);
    return FALSE;
  }
  bool moved = false;
  if (NameIs(folder, temporary, keptFile) && NameIs(folder, name, copyFile)) {
    // The swap puts the copy under the temporary name for a moment.
    MarkOrigin(FileDescriptor(copy.File), copyFile, name);
    moved = !PlatformCallFails(CallMoveFile, folder, name.c_str()) && TakePlace(folder, temporary, name, copyFile);
    if (!moved && GetLastError() == NO_ERROR) SetLastError(ERROR_ACCESS_DENIED);
  }
  if (!moved) {
    DWORD error = GetLastError();
    int number = LastErrnoOfThread();
    UnmarkOrigin(FileDescriptor(copy.File));
    // Only the new name goes: it is checked to be the kept file's.
    struct stat st;
    if (StatOfName(folder, temporary, st) && SameFile(st, keptFile) && unlinkat(folder, temporary.c_str(), 0) != 0) {
      SetLastErrors(ErrorTemporaryNameStays, errno);
      return FALSE;
    }
    SetLastErrors(error, number);
    return FALSE;
  }
  return TRUE;
}

CloneOutcome CloneHeldFileFrom(const HeldFile& kept, const HeldFile& copy, uint64_t size) {
  struct stat keptFile, copyFile;
  if (!StatOf(kept.File, keptFile) || !StatOf(copy.File, copyFile)) return CloneFailed;
  if (static_cast<uint64_t>(keptFile.st_size) != size || static_cast<uint64_t>(copyFile.st_size) != size) {
    return CloneDiffers;
  }
  // Asked again even where the blocks seem shared already: only the
  // kernel's comparison, or the acts' own, shows that the two are equal.
  int from = FileDescriptor(kept.File);
  int to = FileDescriptor(copy.File);
  // Nothing needs holding off: each range the kernel takes is shared whole or
  // not at all, and only where it found the two equal. An empty file still
  // asks once, with nothing to share, to learn whether the file system can.
  uint64_t done = 0;
  do {
    if (PlatformCallFails(CallShareBlocks, to)) {
      SetLastErrorFromErrno(EIO);
      return CloneFailed;
    }
    DedupeRequest request;
    file_dedupe_range_info& result = request.Copy();
    request.Range().src_offset = done;
    request.Range().src_length = size - done;
    request.Range().dest_count = 1;
    result.dest_fd = to;
    result.dest_offset = done;
    int answer;
    do {
      answer = ioctl(from, FIDEDUPERANGE, request.Room);
    } while (answer != 0 && errno == EINTR);
    int error = answer != 0 ? errno : result.status < 0 ? -result.status : 0;
    if (error != 0) return RefusedClone(error, from, to, size);
    if (result.status == FILE_DEDUPE_RANGE_DIFFERS) return CloneDiffers;
    // The kernel may take less than asked (1 GiB a call here); it goes on from there.
    if (result.bytes_deduped == 0 && done < size) {
      SetLastError(ERROR_GEN_FAILURE);
      return CloneFailed;
    }
    done += result.bytes_deduped;
  } while (done < size);
  return CloneShared;
}

BOOL ReadHeldSharing(const HeldFile& kept, const HeldFile& copy, HeldSharing& sharing) {
  sharing = HeldSharing();
  struct stat first, second;
  if (!StatOf(kept.File, first) || !StatOf(copy.File, second)) return FALSE;
  auto size = static_cast<uint64_t>(second.st_size);
  ExtentMap own, other;
  if (!ReadExtents(FileDescriptor(kept.File), size, own) || !ReadExtents(FileDescriptor(copy.File), size, other)) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  sharing.DataBytes = DataBytes(other.All.data(), other.All.size(), size);
  sharing.Shareable = own.Shareable && other.Shareable;
  // Places on the volume are the same place only on the same volume, or on
  // two subvolumes of one btrfs.
  if (first.st_dev == second.st_dev || OnTwoSubvolumesOfOne(FileDescriptor(kept.File), FileDescriptor(copy.File))) {
    sharing.SharedBytes =
        SharedBytes(own.Shared.data(), own.Shared.size(), other.Shared.data(), other.Shared.size(), size);
  }
  return TRUE;
}

BOOL HeldFilesShareAllExtents(const HeldFile& a, const HeldFile& b) {
  HeldSharing sharing;
  HeldFileState first, second;
  return ReadHeldFileState(a, first) && ReadHeldFileState(b, second) && first.Size == second.Size &&
                 ReadHeldSharing(a, b, sharing) && sharing.Shareable && sharing.DataBytes > 0 &&
                 sharing.SharedBytes == sharing.DataBytes
             ? TRUE
             : FALSE;
}

BOOL VolumeCanShareBlocks(const HeldFile& held) {
  int fd = FileDescriptor(held.File);
  struct statfs volume;
  if (fstatfs(fd, &volume) != 0) return FALSE;
  switch (volume.f_type) {
    case BTRFS_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
      return TRUE;
    case XFS_SUPER_MAGIC: {
      // Reflinks are chosen when XFS is made.
      XfsGeometry geometry = {};
      return ioctl(fd, XfsGeometryCall, &geometry) == 0 && (geometry.Flags & XfsReflinks) != 0 ? TRUE : FALSE;
    }
    default:
      // ext4, tmpfs, FAT, NFS and the rest; bcachefs and ZFS make clones of
      // files anew but refuse to share the blocks of two files written apart.
      return FALSE;
  }
}

int LastSystemError() { return LastErrnoOfThread(); }

BOOL ReadRandomBytes(void* bytes, DWORD size) {
  for (DWORD done = 0; done < size;) {
    ssize_t got = getrandom(static_cast<char*>(bytes) + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      SetLastErrorFromErrno(got < 0 ? errno : EIO);
      return FALSE;
    }
    done += static_cast<DWORD>(got);
  }
  return TRUE;
}

BOOL ReadHeldFileMarks(const HeldFile& held, HeldFileMarks& marks) {
  marks = {};
  std::string zone;
  int fd = FileDescriptor(held.File);
  if (fd < 0 || !ReadStreamAttributes(fd, marks.OtherStreams, zone)) return FALSE;
  marks.ZoneIdentifier = !zone.empty();
  return TRUE;
}

BOOL SameZoneIdentifiers(const HeldFile& a, const HeldFile& b) {
  // More than a download mark holds is no mark to compare.
  constexpr size_t Largest = 4096;
  std::string values[2];
  const HeldFile* files[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    int fd = FileDescriptor(files[i]->File);
    bool other = false;
    std::string zone;
    if (fd < 0 || !ReadStreamAttributes(fd, other, zone) || zone.empty() || !ReadAttribute(fd, zone, values[i]) ||
        values[i].size() > Largest) {
      return FALSE;
    }
  }
  return values[0] == values[1] ? TRUE : FALSE;
}

BOOL SameExtendedAttributes(const HeldFile& a, const HeldFile& b) {
  // A mark a run cut short left on a file under its own name is no attribute of its own.
  auto every = [](const std::string& name) { return !IsOriginMark(name); };
  Attributes own, others;
  return ReadAttributes(FileDescriptor(a.File), every, own) && ReadAttributes(FileDescriptor(b.File), every, others) &&
                 own == others
             ? TRUE
             : FALSE;
}

LeftoverKind ReadLeftover(const HeldFile& held, WCHAR (&origin)[MAX_PATH]) {
  origin[0] = 0;
  struct stat file;
  if (!StatOf(held.File, file) || !S_ISREG(file.st_mode)) return LeftoverUnknown;
  std::string name;
  if (ReadOrigin(FileDescriptor(held.File), file, name)) {
    if (!PlainName(name) || !NativeToWide(name.data(), name.size(), origin, MAX_PATH)) {
      origin[0] = 0;
      return LeftoverUnknown;
    }
    struct stat there;
    if (fstatat(FileDescriptor(held.Folder), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? LeftoverMovedAside : LeftoverOriginTaken;
    }
    // Cut short with a second name made aside and its own still there.
    if (SameFile(there, file) && file.st_nlink >= 2) {
      origin[0] = 0;
      return LeftoverOtherName;
    }
    return LeftoverOriginTaken;
  }
  return file.st_nlink >= 2 ? LeftoverOtherName : LeftoverUnknown;
}

BOOL RestoreLeftover(HeldFile& held, LPCWSTR origin) {
  struct stat file;
  if (!StatOf(held.File, file)) return FALSE;
  int folder = FileDescriptor(held.Folder);
  std::string name = WideToNative(held.Name), back = WideToNative(origin);
  if (!PlainName(back)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  EndingSignalsHeld signals;
  if (!NameIs(folder, name, file)) return FALSE;
  if (renameat2(folder, name.c_str(), folder, back.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) {
      SetLastErrors(ERROR_ALREADY_EXISTS, errno);
    } else {
      SetLastErrorFromErrno(errno);
    }
    return FALSE;
  }
  UnmarkOrigin(FileDescriptor(held.File));
  lstrcpynW(held.Name, origin, MAX_PATH);
  return TRUE;
}
