#include "platform/bind_mounts.h"

// A volume mounted in a folder is a volume of its own: no folder is shown twice.
void ReadMountTable(MountTable& table) { table.Mounts.clear(); }

bool PlainPathOf(const MountTable&, const std::vector<WCHAR>&, std::vector<WCHAR>& plain) {
  plain.clear();
  return false;
}
