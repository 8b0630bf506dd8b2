// Whether a folder's files sit on a rotating disk, where reading several files
// at once only adds seeks.
#pragma once

#include "platform/win32.h"

// True only when the folder exists and its volume is known to be on a rotating
// disk; false when it is not, or when nothing says (no block device behind the
// file system, a network share, a device that does not answer). A hypervisor's
// virtual disk is no rotating disk, whatever it reports: most say they rotate,
// while what lies beneath them serves many reads at once.
bool FolderIsOnRotatingDisk(LPCWSTR folder);

// What a disk says of itself: Linux's block device name, driver, and the
// vendor and model its device reports; Windows' vendor and product ids and
// whether its bus is a virtual one. A field not known is empty.
struct DiskNames {
  const char* Device;
  const char* Driver;
  const char* Vendor;
  const char* Model;
  bool VirtualBus;
};

// True when the names are those of a hypervisor's disk. Both builds ask this
// one table, so the two cannot drift apart.
bool IsVirtualDisk(const DiskNames& disk);
