// For tests only: a hook that is asked before each file, enumeration and memory
// call and may make it fail as the system would, and counts of what is held.
#pragma once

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
};

// Returns nonzero to make the call fail. Runs on the calling thread.
typedef int (*PlatformCallHook)(PlatformCall call, void* context);
void SetPlatformCallHook(PlatformCallHook hook, void* context);

// Asked by the calls themselves: nonzero when the hook wants this one to fail.
int PlatformCallFails(PlatformCall call);

int PlatformOpenHandleCount();      // files and enumerations not yet closed
int PlatformLiveAllocationCount();  // VirtualAlloc regions and heap blocks not yet released
