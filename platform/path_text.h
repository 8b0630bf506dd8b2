// Path text, one rule for each system wherever a path is read or put
// together, and the handle opened only to ask about what a path names.
#pragma once

#include <vector>

#include "platform/exact_paths.h"
#include "platform/win32.h"

// Windows takes '/' as well as '\\': a folder typed with slashes keeps them
// in front of the walk's backslashes. POSIX: '/' only.
inline bool IsSeparator(WCHAR c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Whether the first length units of path end in the separator the walk
// writes: a root given as the search folder ("C:\\", "/") keeps it, and the
// names below it get no second one.
inline bool EndsInSeparator(LPCWSTR path, int length) { return length > 0 && path[length - 1] == PATH_SEPARATOR[0]; }

// Opened only to ask about a file or folder (its identity, times, real path):
// no access, which no sharing mode refuses, links followed; by its exact
// name (OpenName).
inline HANDLE OpenToAsk(LPCWSTR path) {
  return CreateFileW(OpenName(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The path GetFinalPathNameByHandleW gives of an open file or folder (flags as
// it takes them), however long, into real without its terminating zero and
// without a separator at its end (a root's only one goes too). False, real
// empty, when the system gives none.
bool ReadFinalPath(HANDLE file, DWORD flags, std::vector<WCHAR>& real);
