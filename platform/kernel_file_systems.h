// Which volumes hold the kernel's own file systems (proc, sysfs and their
// kind): their files hold no stored data, and some block or never end.
#pragma once

#include <vector>

#include "platform/win32.h"

// The volumes of every kernel file system mounted now, numbered as
// GetFileInformationByHandle numbers them (dwVolumeSerialNumber), read from the
// system's mount table at each call. Windows has none: the list is left empty.
#ifdef _WIN32
inline void ReadKernelFileSystemVolumes(std::vector<DWORD>& volumes) { volumes.clear(); }
#else
void ReadKernelFileSystemVolumes(std::vector<DWORD>& volumes);
#endif
