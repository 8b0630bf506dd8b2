// Where one file system is shown in more than one place: a bind mount shows a
// folder of a file system that another mount may show too. The walk asks so
// that no folder is walked twice through such mounts.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

// The mounts of the system as a search starts; Windows has none of this kind.
struct MountTable {
  struct Mount {
    int Id;
    unsigned Major, Minor;  // its file system's device
    std::string Root;       // the folder of its file system it shows ("/" for the whole)
    std::string Point;      // where it is mounted
  };
  std::vector<Mount> Mounts;  // in the order mounted
};

#ifdef _WIN32
// A volume mounted in a folder is a volume of its own: no folder is shown twice.
inline void ReadMountTable(MountTable& table) { table.Mounts.clear(); }
#else
void ReadMountTable(MountTable& table);
#endif

// When the folder of real path `real` (as GetFinalPathNameByHandleW gives it)
// lies in a mount that shows a folder another mount shows more wholly (a
// shorter root; of two alike, the one mounted first), and there it is not
// hidden by a mount over it: its path there, into plain. False when it has no
// such other path.
#ifdef _WIN32
inline bool PlainPathOf(const MountTable&, const std::vector<WCHAR>&, std::vector<WCHAR>& plain) {
  plain.clear();
  return false;
}
#else
bool PlainPathOf(const MountTable& table, const std::vector<WCHAR>& real, std::vector<WCHAR>& plain);
#endif
