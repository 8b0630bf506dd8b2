/*
 * Reports no volumes on Windows, dropping whatever the caller's list held.
 */
#include "platform/kernel_file_systems.h"

void ReadKernelFileSystemVolumes(std::vector<DWORD>& volumes) { volumes.clear(); }
