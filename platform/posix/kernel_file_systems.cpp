#include "platform/kernel_file_systems.h"

#include <sys/sysmacros.h>

#include <cstring>

#include "platform/posix/internal.h"
#include "platform/posix/mount_table.h"

namespace {

// The file systems the kernel makes up from its own state, none of them a store of files.
const char* const KernelTypes[] = {
    "proc",        "sysfs",   "devtmpfs",  "devpts",     "debugfs",  "tracefs",  "securityfs",
    "cgroup",      "cgroup2", "pstore",    "bpf",        "configfs", "efivarfs", "fusectl",
    "binfmt_misc", "mqueue",  "hugetlbfs", "rpc_pipefs", "nsfs",
};

bool IsKernelType(const char* type) {
  for (const char* kernel : KernelTypes) {
    if (std::strcmp(type, kernel) == 0) return true;
  }
  return false;
}

}  // namespace

void ReadKernelFileSystemVolumes(std::vector<DWORD>& volumes) {
  volumes.clear();
  for (const MountEntry& mount : ReadMountTable()) {
    if (IsKernelType(mount.Type.c_str())) volumes.push_back(VolumeNumber(makedev(mount.Major, mount.Minor)));
  }
}
