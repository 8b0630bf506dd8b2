#include "platform/lasting_keys.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdio>
#include <cstring>

#include "platform/posix/internal.h"

namespace {

// The file system's UUID as the kernel keeps it (Linux 6.8 and later), which
// headers before then do not name.
struct FileSystemUuid {
  uint8_t Length;
  uint8_t Bytes[16];
};
constexpr unsigned long GetFileSystemUuid = _IOR(0x15, 0, FileSystemUuid);

void WriteHex(char* out, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
}

// ext2/3/4 and btrfs make statfs's f_fsid of their UUID (btrfs with the
// subvolume's id mixed in, whose inode numbers are its own); XFS makes it of
// the device number, so there only the kernel's UUID will do.
bool ReadVolumeId(int fd, char (&volume)[40]) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  const char* kind = nullptr;
  switch (fs.f_type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
      kind = "ext";
      break;
    case BTRFS_SUPER_MAGIC:
      kind = "btrfs";
      break;
    case XFS_SUPER_MAGIC: {
      FileSystemUuid uuid{};
      uuid.Length = sizeof uuid.Bytes;
      if (ioctl(fd, GetFileSystemUuid, &uuid) != 0 || uuid.Length != sizeof uuid.Bytes) return false;
      std::memcpy(volume, "xfs:", 4);
      WriteHex(volume + 4, uuid.Bytes, sizeof uuid.Bytes);
      return true;
    }
    default:
      return false;
  }
  uint8_t id[sizeof fs.f_fsid];
  std::memcpy(id, &fs.f_fsid, sizeof id);
  static const uint8_t none[sizeof fs.f_fsid] = {};
  if (std::memcmp(id, none, sizeof id) == 0) return false;
  size_t length = std::strlen(kind);
  std::memcpy(volume, kind, length);
  volume[length] = ':';
  WriteHex(volume + length + 1, id, sizeof id);
  return true;
}

}  // namespace

bool ReadLastingKey(HANDLE file, LastingKey& key) {
  int fd = FileDescriptor(file);
  if (fd < 0) return false;
  std::memset(&key, 0, sizeof key);
  if (!ReadVolumeId(fd, key.Volume)) return false;
  struct statx st;
  constexpr unsigned wanted = STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_TYPE;
  if (statx(fd, "", AT_EMPTY_PATH, wanted, &st) != 0 || (st.stx_mask & wanted) != wanted) return false;
  if (!S_ISREG(st.stx_mode) || st.stx_ino == 0) return false;
  auto nanoseconds = [](const struct statx_timestamp& t) { return t.tv_sec * 1000000000LL + t.tv_nsec; };
  key.Inode = st.stx_ino;
  key.Size = st.stx_size;
  key.Modified = nanoseconds(st.stx_mtime);
  key.Changed = nanoseconds(st.stx_ctime);
  return true;
}
