// The desktops' trash: a copy on the home's file system goes to the home
// trash, $XDG_DATA_HOME/Trash; on another file system to its mount's top-dir
// trash, $topdir/.Trash/$uid when $topdir/.Trash is a sticky folder of its
// own, else $topdir/.Trash-$uid. Each trash holds files/NAME and, made first
// and exclusively, info/NAME.trashinfo, the record of where NAME was, which
// the desktops and the trash tools read to list and restore it. Every folder
// below the home's data folder and the top dir is opened through the one
// above it and never through a link, so no other user can send the copy, or
// its record, elsewhere.

#include "platform/trash.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/numbered_name.h"
#include "platform/posix/call_hooks.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/folder_handles.h"
#include "platform/posix/internal.h"
#include "platform/posix/mount_table.h"
#include "platform/posix/native_path.h"

namespace {

constexpr long FuseMagic = 0x65735546;  // FUSE_SUPER_MAGIC

// Tries at most this many names for one copy in one trash.
constexpr int TrashNameTries = 1000;

class OwnedFolder {
 public:
  OwnedFolder() = default;
  explicit OwnedFolder(int fd) : fd_(fd) {}
  ~OwnedFolder() { Reset(-1); }
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;
  OwnedFolder(OwnedFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OwnedFolder& operator=(OwnedFolder&& other) noexcept {
    if (this != &other) {
      Reset(other.fd_);
      other.fd_ = -1;
    }
    return *this;
  }
  int Fd() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The folder name in parent, never reached through a link; with make, made
// (mode, exactly) when missing. Without make a missing one is no failure when
// parent lets this user make it: out stays closed. False, error set, when it
// cannot be had; also when it is not this user's own (ownedByMe).
bool ReachFolder(int parent, const char* name, bool make, mode_t mode, bool ownedByMe, OwnedFolder& out, int& error) {
  out.Reset(OpenFolderAt(parent, name));
  if (out.Fd() < 0 && errno == ENOENT) {
    if (!make) return MayMakeNamesIn(parent, error);
    if (mkdirat(parent, name, mode) != 0 && errno != EEXIST) {
      error = errno;
      return false;
    }
    out.Reset(OpenFolderAt(parent, name));
    // Made by us now, or by another meanwhile: the owner check below tells.
    if (out.Fd() >= 0) {
      struct stat st;
      if (fstat(out.Fd(), &st) == 0 && st.st_uid == geteuid()) fchmod(out.Fd(), mode);
    }
  }
  if (out.Fd() < 0) {
    // A link in its place ends the open with ELOOP or ENOTDIR.
    error = errno;
    return false;
  }
  struct stat st;
  if (fstat(out.Fd(), &st) != 0 || (ownedByMe && st.st_uid != geteuid())) {
    error = EPERM;
    out.Reset(-1);
    return false;
  }
  return true;
}

// A trash as found for one copy.
struct TrashPlace {
  OwnedFolder Files;  // closed in a dry run where it is yet to be made
  OwnedFolder Info;
  std::string Path;  // the trash folder's own path, for the report
  std::string Top;   // empty for the home trash; else the top dir, which Path= is relative to
};

// The home's data folder: $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string DataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  std::string base;
  if (home != nullptr && home[0] == '/') {
    base = home;
  } else if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_dir != nullptr) {
    base = user->pw_dir;
  }
  return base.empty() ? std::string() : base + "/.local/share";
}

// The deepest folder of path that exists, opened (links followed: the path
// is this user's own choice), and the names below it still to be made, in order.
OwnedFolder DeepestExisting(std::string path, std::vector<std::string>& missing) {
  missing.clear();
  while (path.size() > 1) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) return OwnedFolder(fd);
    if (errno != ENOENT) return OwnedFolder();
    size_t slash = path.find_last_of('/');
    if (slash + 1 < path.size()) missing.insert(missing.begin(), path.substr(slash + 1));
    path.resize(slash == 0 ? 1 : slash);
  }
  return OwnedFolder(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// files and info inside the trash folder open as trash.
bool ReachFilesAndInfo(int trash, bool make, TrashPlace& place, int& error) {
  return ReachFolder(trash, "files", make, 0700, true, place.Files, error) &&
         ReachFolder(trash, "info", make, 0700, true, place.Info, error);
}

// The home trash, when the copy's folder lies on the home's mount. False
// with error 0 when it lies elsewhere.
bool HomeTrash(int copyFolder, bool make, TrashPlace& place, int& error) {
  std::string data = DataHome();
  if (data.empty()) return false;
  std::vector<std::string> missing;
  OwnedFolder folder = DeepestExisting(data, missing);
  if (folder.Fd() < 0 || !OnSameMount(folder.Fd(), copyFolder)) return false;
  place.Path = data + "/Trash";
  // The data folder's missing parts are made as any program makes them; the
  // trash and its two folders are the user's alone.
  for (const std::string& name : missing) {
    OwnedFolder next;
    if (!ReachFolder(folder.Fd(), name.c_str(), make, 0755, false, next, error)) return true;
    if (next.Fd() < 0) return true;  // a dry run: the rest can be made
    folder = std::move(next);
  }
  OwnedFolder trash;
  if (ReachFolder(folder.Fd(), "Trash", make, 0700, true, trash, error) && trash.Fd() >= 0) {
    ReachFilesAndInfo(trash.Fd(), make, place, error);
  }
  return true;
}

// The top dir's trash: $topdir/.Trash/$uid when .Trash is a sticky folder
// and no link, else $topdir/.Trash-$uid. False, error set, when neither can
// be had.
bool TopTrash(int copyFolder, bool make, TrashPlace& place, int& error) {
  MountEntry mount;
  std::string folderPath;
  if (!ReadMountOf(copyFolder, mount, folderPath)) {
    error = errno != 0 ? errno : ENOENT;
    return false;
  }
  OwnedFolder top(open(mount.MountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (top.Fd() < 0 || !OnSameMount(top.Fd(), copyFolder)) {
    error = top.Fd() < 0 ? errno : EXDEV;
    return false;
  }
  place.Top = mount.MountPoint;
  std::string uid = std::to_string(geteuid());
  OwnedFolder shared(OpenFolderAt(top.Fd(), ".Trash"));
  struct stat st;
  if (shared.Fd() >= 0 && fstat(shared.Fd(), &st) == 0 && (st.st_mode & S_ISVTX) != 0) {
    OwnedFolder own;
    int ownError = 0;
    if (ReachFolder(shared.Fd(), uid.c_str(), make, 0700, true, own, ownError)) {
      place.Path = mount.MountPoint + "/.Trash/" + uid;
      if (own.Fd() < 0 || ReachFilesAndInfo(own.Fd(), make, place, error)) return true;
      place.Files.Reset(-1);
      place.Info.Reset(-1);
    }
  }
  std::string name = ".Trash-" + uid;
  OwnedFolder own;
  if (!ReachFolder(top.Fd(), name.c_str(), make, 0700, true, own, error)) return false;
  place.Path = mount.MountPoint + "/" + name;
  return own.Fd() < 0 || ReachFilesAndInfo(own.Fd(), make, place, error);
}

// The trash for a copy in the folder open as copyFolder; with make, every
// folder of it made that is missing. BarrierNone when it can be used.
ActBarrier FindTrash(int copyFolder, bool make, TrashPlace& place, int& error) {
  error = 0;
  struct statfs volume;
  if (fstatfs(copyFolder, &volume) == 0 && volume.f_type == FuseMagic) return BarrierTrashView;
  struct statvfs flags;
  if (fstatvfs(copyFolder, &flags) == 0 && (flags.f_flag & ST_RDONLY) != 0) {
    error = EROFS;
    return BarrierFolderNotWritable;
  }
  bool home = HomeTrash(copyFolder, make, place, error);
  if (!home) {
    place = TrashPlace();
    error = 0;
    home = TopTrash(copyFolder, make, place, error);
    if (!home) return BarrierNoTrash;
  }
  return error == 0 ? BarrierNone : BarrierNoTrash;
}

// Percent-encoded as a URI's path: every byte but the unreserved ones and '/'.
std::string Escaped(const std::string& path) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += Hex[c >> 4];
      out += Hex[c & 15];
    }
  }
  return out;
}

// The path of the folder open as fd, as this process sees it.
bool FolderPath(int fd, std::string& path) {
  char self[40], target[PATH_MAX];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(self, target, sizeof target - 1);
  if (length <= 0 || target[0] != '/') return false;
  path.assign(target, static_cast<size_t>(length));
  return true;
}

// The name the copy gets in the trash, numbered as the number'th try, cut so
// that it and ".trashinfo" fit a name's 255 bytes.
std::string TrashName(LPCWSTR name, uint32_t number) {
  WCHAR numbered[MAX_PATH];
  std::string native;
  for (size_t room = 245; room > 0; --room) {
    NumberedName(name, number, room, numbered);
    native = WideToNative(numbered);
    if (native.size() <= 245) break;
  }
  return native;
}

std::string DeletionDate() {
  time_t now = time(nullptr);
  struct tm local = {};
  char text[32] = "";
  if (localtime_r(&now, &local) != nullptr) strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

enum TrashStep { TrashDone, TrashNameTaken, TrashFailed };

// One try under one name: the record, made exclusively, then the rename.
TrashStep TrashUnder(int folder, const std::string& name, const struct stat& file, TrashPlace& place,
                     const std::string& record, const std::string& trashName, const HeldFile* kept) {
  std::string infoName = trashName + ".trashinfo";
  int info = openat(place.Info.Fd(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (info < 0) {
    if (errno == EEXIST) return TrashNameTaken;
    SetLastErrors(ErrorNoTrash, errno);
    return TrashFailed;
  }
  auto dropRecord = [&](DWORD error, int number) {
    unlinkat(place.Info.Fd(), infoName.c_str(), 0);
    SetLastErrors(error, number);
  };
  bool written = WriteAll(info, record) && fsync(info) == 0;
  int number = errno;
  close(info);
  if (!written) {
    dropRecord(ErrorNoTrash, number);
    return TrashFailed;
  }
  struct stat there;
  if (fstatat(place.Files.Fd(), trashName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
    dropRecord(NO_ERROR, 0);
    return TrashNameTaken;
  }
  if (!NameIsFile(folder, name, file)) {
    dropRecord(ErrorNameMoved, 0);
    return TrashFailed;
  }
  if (PlatformCallFails(CallMoveFile)) {
    dropRecord(ERROR_ACCESS_DENIED, EACCES);
    return TrashFailed;
  }
  int moved = renameat2(folder, name.c_str(), place.Files.Fd(), trashName.c_str(), RENAME_NOREPLACE);
  if (moved != 0 && errno == EINVAL && fstatat(place.Files.Fd(), trashName.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    // No rename that refuses to replace here: the free name was just seen.
    moved = renameat(folder, name.c_str(), place.Files.Fd(), trashName.c_str());
  }
  if (moved != 0) {
    number = errno;
    dropRecord(number == EEXIST ? NO_ERROR : ErrorNoTrash, number);
    if (number == EEXIST) return TrashNameTaken;
    if (number != EXDEV) SetLastErrorFromErrno(number);
    return TrashFailed;
  }
  // Another file given the name just before the rename goes back untouched.
  if (!NameIsFile(place.Files.Fd(), trashName, file)) {
    if (renameat2(place.Files.Fd(), trashName.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
      dropRecord(ErrorNameMoved, 0);
    } else {
      // It keeps its record, which names its place right.
      SetLastErrors(ErrorNameMoved, errno);
    }
    return TrashFailed;
  }
  // One file seen through two file systems loses the kept file's name with
  // the copy's: the copy goes back. Should its name be taken meanwhile, it
  // stays in the trash with its record, from where its user can put it back.
  if (kept != nullptr && !HeldNameHoldsAfresh(*kept) && GiveNameBack(place.Files.Fd(), trashName, folder, name)) {
    dropRecord(ErrorKeptNameLost, 0);
    return TrashFailed;
  }
  fsync(place.Files.Fd());
  fsync(place.Info.Fd());
  return TrashDone;
}

}  // namespace

ActBarrier CheckHeldTrash(const HeldFile& copy, int& error) {
  TrashPlace place;
  return FindTrash(FileDescriptor(copy.Folder), false, place, error);
}

BOOL TrashHeldFile(HeldFile& copy, WCHAR* trashedPath, size_t room, const HeldFile* kept) {
  if (room > 0) trashedPath[0] = 0;
  int folder = FileDescriptor(copy.Folder);
  struct stat file;
  if (fstat(FileDescriptor(copy.File), &file) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  TrashPlace place;
  int error = 0;
  ActBarrier barrier = FindTrash(folder, true, place, error);
  if (barrier != BarrierNone) {
    SetLastErrors(ErrorNoTrash, error);
    return FALSE;
  }
  std::string name = WideToNative(copy.Name);
  std::string folderPath;
  if (!FolderPath(folder, folderPath)) {
    SetLastErrors(ErrorNameMoved, 0);
    return FALSE;
  }
  std::string original = folderPath == "/" ? "/" + name : folderPath + "/" + name;
  std::string where = original;
  if (!place.Top.empty()) {
    std::string rest;
    if (!BelowMountPoint(original, place.Top, rest) || rest.size() < 2) {
      SetLastErrors(ErrorNoTrash, EXDEV);
      return FALSE;
    }
    where = rest.substr(1);
  }
  std::string record = "[Trash Info]\nPath=" + Escaped(where) + "\nDeletionDate=" + DeletionDate() + "\n";
  EndingSignalsHeld signals;
  for (int number = 1; number <= TrashNameTries; ++number) {
    std::string trashName = TrashName(copy.Name, static_cast<uint32_t>(number));
    TrashStep step = TrashUnder(folder, name, file, place, record, trashName, kept);
    if (step == TrashNameTaken) continue;
    if (step == TrashFailed) return FALSE;
    std::u16string lies = NativeToWide(place.Path + "/files/" + trashName);
    if (lies.size() < room) {
      std::memcpy(trashedPath, lies.c_str(), (lies.size() + 1) * sizeof(WCHAR));
    }
    CloseHandle(copy.File);
    copy.File = INVALID_HANDLE_VALUE;
    return TRUE;
  }
  SetLastErrors(ErrorNoTrash, EEXIST);
  return FALSE;
}
