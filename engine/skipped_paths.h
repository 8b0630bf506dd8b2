// The paths a search passed over for a reason of the system's, each with
// that reason: a folder that could not be listed, a file that could not be
// opened or read. The counts stay in PassedOver; this names what they count.
// The walk notes its folders; the comparison's threads note their files, so
// the list takes a lock. A front end reads it once the worker has ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

enum SkippedKind { SkippedFolder, SkippedFile };

struct SkippedPath {
  std::basic_string<WCHAR> Path;
  SkippedKind Kind;
  DWORD Code;       // the Win32 error, as GetLastError gave it
  int SystemError;  // the system's own number (errno on Linux), as LastSystemError gave it
  uint64_t Order;   // where it was met: the walk's order, or after the walk the file's record
};

// Where the comparison's notes sort: after all of the walk's, by record.
constexpr uint64_t SkippedAfterWalk = uint64_t{1} << 62;

// Why, as a front end tells it.
enum SkippedReason {
  SkippedPermissionDenied,  // no right to list or read it
  SkippedLocked,            // Linux: another program holds a lock (flock) on it, which a comparison waits for
  SkippedInUse,             // Windows: another program has it open without sharing, or holds a lock in it
  SkippedGone,              // no longer there when it was read
  SkippedReadError,         // any other failure: the system's own number says which
};
SkippedReason ReasonOf(const SkippedPath& skipped);

void ClearSkippedPaths();
// path: zero-terminated; the errors as they stand on this thread right after the failure.
void NoteSkippedPath(LPCWSTR path, SkippedKind kind, DWORD code, int systemError, uint64_t order);
// In the order met: the walk's first, as it met them, then the files in list order.
const std::vector<SkippedPath>& SkippedPaths();
