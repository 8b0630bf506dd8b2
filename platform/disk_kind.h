// Whether a folder's files sit on a rotating disk, where reading several files
// at once only adds seeks.
#pragma once

#include "platform/win32.h"

// True only when the folder exists and its volume is known to be on a rotating
// disk; false when it is not, or when nothing says (no block device behind the
// file system, a network share, a device that does not answer).
bool FolderIsOnRotatingDisk(LPCWSTR folder);
