// Whether a folder given on the command line can be searched, and if not,
// why: what the user is told before anything is searched.
#pragma once

#include "cli/command_line.h"

enum FolderRefusal {
  FolderSearchable,
  FolderNotFound,
  FolderNotAFolder,  // a file, or anything else that is no directory
  FolderPathTooLong,
  FolderUnreadable,
};

// error: set to the system's number (POSIX errno, Windows error code) when
// the folder cannot be read, else 0.
FolderRefusal CheckSearchFolder(const CliString& folder, int* error);
