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

// Why the --move-to folder cannot take the copies of these searched folders
// (each a full path): ProblemMoveToInSearched when it lies in one of them,
// ProblemSearchedInMoveTo when one lies in it, by their paths as given and
// as they really lie; ProblemMoveToNoFolder when its real path cannot be
// read. ProblemNone otherwise. offending: the folder that met it.
UsageProblem CheckMoveToFolder(const CliString& moveTo, const std::vector<CliString>& searched, CliString& offending);
