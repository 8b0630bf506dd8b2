// What tells a file unchanged since an earlier search, even across a reboot:
// its file system's own lasting id (never the device number, which a reboot
// or another order of mounts gives to another), its inode, size, and times.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct LastingKey {
  char Volume[40];  // the file system's kind and id, as text ending in NUL
  uint64_t Inode;
  uint64_t Size;
  int64_t Modified;  // nanoseconds since 1970
  int64_t Changed;   // the change time: set by every write, and by no program at will
};

// The key of an open file. False where a key would not last or not say the
// file is unchanged: file systems other than ext2/3/4, btrfs and XFS (FUSE,
// network, FAT and exFAT, tmpfs, overlays), a file system whose id cannot be
// read, and on Windows, which keeps nothing.
#ifdef _WIN32
inline bool ReadLastingKey(HANDLE, LastingKey&) { return false; }
#else
bool ReadLastingKey(HANDLE file, LastingKey& key);
#endif
