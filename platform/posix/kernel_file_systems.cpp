#include "platform/kernel_file_systems.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/internal.h"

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

// One line of mountinfo: "id parent major:minor root mount-point options
// [optional fields] - type source super-options". False when it says no device
// or no type.
bool ParseMount(char* line, unsigned& major, unsigned& minor, const char*& type) {
  char* fields = nullptr;
  char* id = strtok_r(line, " ", &fields);
  char* parent = strtok_r(nullptr, " ", &fields);
  char* device = strtok_r(nullptr, " ", &fields);
  if (id == nullptr || parent == nullptr || device == nullptr) return false;
  if (std::sscanf(device, "%u:%u", &major, &minor) != 2) return false;
  // The optional fields end at a lone hyphen; the type follows it.
  for (char* field = strtok_r(nullptr, " ", &fields); field != nullptr; field = strtok_r(nullptr, " ", &fields)) {
    if (std::strcmp(field, "-") == 0) {
      type = strtok_r(nullptr, " ", &fields);
      return type != nullptr;
    }
  }
  return false;
}

}  // namespace

void ReadKernelFileSystemVolumes(std::vector<DWORD>& volumes) {
  volumes.clear();
  FILE* table = std::fopen("/proc/self/mountinfo", "re");
  if (table == nullptr) return;
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, table) > 0) {
    unsigned major = 0, minor = 0;
    const char* type = nullptr;
    if (ParseMount(line, major, minor, type) && IsKernelType(type)) {
      volumes.push_back(VolumeNumber(makedev(major, minor)));
    }
  }
  std::free(line);
  std::fclose(table);
}
