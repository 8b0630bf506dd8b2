// For tests only: a hook that is asked before each file, enumeration and memory
// call and may make it fail as the system would, and counts of what is held.
#pragma once

#include <string>

#include "platform/win32.h"

enum PlatformCall {
  CallFindFirstFile,
  CallFindNextFile,
  CallCreateFile,
  CallReadFile,
  // One read(2) inside ReadFile; "failing" it makes it take only half of what
  // is left, as a network or FUSE file system or a signal may.
  CallReadPart,
  CallWriteFile,
  CallSetFilePointer,
  CallVirtualAlloc,
  CallHeapAlloc,
  CallCreateThread,
  CallSetFileInformation,
  CallCreateHardLink,
  CallMoveFile,
  // Inside the acts on held files, after the name was checked: just before it
  // is removed (CallRemoveName), or a new name renamed over it (CallMoveFile).
  CallRemoveName,
  // Inside a delete, after the name was renamed to its temporary one and
  // before that is checked and removed; "failing" it fails the removal.
  CallRemoveTemporaryName,
  // Each time the kernel is asked to share a range of a copy's blocks with
  // the kept file's; "failing" it stops the clone there, as an I/O error would.
  CallShareBlocks,
  // Each time a file's index is told (GetFileInformationByHandle, and the
  // acts' state of a held file); "failing" it gives 0, as a file system
  // without file ids does.
  CallFileIndex,
  // Each time statx is asked for a btrfs file's subvolume id; "failing" it
  // makes statx seem not to give it, as kernels before 6.10 do, so the btrfs
  // ioctl is asked instead.
  CallSubvolumeField,
};

// Returns nonzero to make the call fail. Runs on the calling thread.
typedef int (*PlatformCallHook)(PlatformCall call, void* context);
void SetPlatformCallHook(PlatformCallHook hook, void* context);

// Asked by the calls themselves: nonzero when the hook wants this one to fail.
// What the call is on, so a hook can tell one call of a kind from another:
// name in the folder open as folder (AT_FDCWD: name as it is), or with no
// name the file open as folder itself.
int PlatformCallFails(PlatformCall call, int folder = -1, const char* name = nullptr);

// For a hook, while it is asked: the path of what the call is on, as the
// kernel names it (absolute, no link in it) where the call is on an open file
// or in an open folder, else as the call was given it; empty when the call
// is on no file.
std::string PlatformCallPath();

// For tests: FindFirstFileW and FindNextFileW add attributes to each entry of
// one name, as Windows gives a cloud-synced file's placeholder; null: none.
// Set only while no other thread enumerates.
void SetPlatformFindAttributes(LPCWSTR name, DWORD attributes);
DWORD PlatformFindAttributes(LPCWSTR name);  // asked by the enumeration calls

int PlatformOpenHandleCount();      // files and enumerations not yet closed
int PlatformLiveAllocationCount();  // VirtualAlloc regions and heap blocks not yet released
