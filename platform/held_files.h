// Files held for an act. Each is opened together with the folder its name was
// found in, and both stay open until the act is done: checking the name and
// acting on it go through that folder and the file's own handle, never through
// a path looked up again, which another program could meanwhile swap for a
// link to somewhere else.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct HeldFile {
  HANDLE File = INVALID_HANDLE_VALUE;    // reads; shares only what the opener asked
  HANDLE Folder = INVALID_HANDLE_VALUE;  // the folder its name is in
  WCHAR Name[MAX_PATH] = {};             // its name in that folder
};

// What the acts check of a held file, read anew at every call.
struct HeldFileState {
  DWORD Volume;
  DWORD IndexHigh;
  DWORD IndexLow;
  uint64_t Size;
  uint32_t Links;       // 0 once its last name is gone
  uint64_t WriteTime;   // of its contents; compared only for equality
  uint64_t ChangeTime;  // of its contents or its names and attributes; compared only for equality
};

// The error of an open whose path ends in a symbolic link, which is never
// followed here (Win32's own code for it).
constexpr DWORD ErrorSymbolicLink = 681;  // ERROR_STOPPED_ON_SYMLINK
// The error of an act whose name no longer names the held file.
constexpr DWORD ErrorNameMoved = 1006;  // ERROR_FILE_INVALID

// Opens path for reading as the comparison opens files (alsoAccess added,
// sharing only share), and the folder it lies in. A path that ends in a
// symbolic link fails with ErrorSymbolicLink; links on the way to it are
// followed, so the folder held is the one the file really lies in. On failure
// nothing stays open and the last error says why.
BOOL OpenHeldFile(LPCWSTR path, DWORD alsoAccess, DWORD share, HeldFile& held);
// Closes what is still open of it; harmless on a closed one.
void CloseHeldFile(HeldFile& held);

BOOL ReadHeldFileState(const HeldFile& held, HeldFileState& state);
// TRUE when the name in the held folder still names the held file itself (no
// link to it); FALSE otherwise, ErrorNameMoved when it names something else.
BOOL HeldNameNamesFile(const HeldFile& held);
// TRUE when both have the same owner and permissions (POSIX: owner, group and
// mode bits; Windows: owner and the read-only, hidden and system attributes).
BOOL SameOwnerAndPermissions(const HeldFile& a, const HeldFile& b);
// FALSE only when the held file's file system is known to have no hard links.
BOOL VolumeHasHardLinks(const HeldFile& held);
// Whether the last part of path is a symbolic link (not followed).
BOOL PathIsSymbolicLink(LPCWSTR path);

// Removes the held file's name from its folder, only while that name still
// names the held file; opened with DELETE among alsoAccess. Closes the file's
// handle; on TRUE its name is gone.
BOOL DeleteHeldFile(HeldFile& held);

// Puts a new name of kept's file in copy's place: made from kept's handle as
// temporaryName in copy's folder, then renamed over copy's name, which must
// still name copy's file. On Windows copy's file handle is closed before the
// rename (a file held open cannot be replaced there); it stays held on POSIX.
// ERROR_ALREADY_EXISTS: temporaryName is taken (nothing done; try another).
// ErrorNameMoved: copy's name no longer names it (the temporary name is gone
// again). On any failure nothing is left under temporaryName. On POSIX the
// signals that end a process are held off from the new name to the rename.
BOOL LinkHeldFileOver(const HeldFile& kept, HeldFile& copy, LPCWSTR temporaryName);

// The system's own number for the last failure on this thread: POSIX errno
// (0 when the failure had none), Windows GetLastError.
int LastSystemError();
