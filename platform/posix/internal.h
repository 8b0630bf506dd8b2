// Shared by the POSIX implementations of the Win32 calls.
#pragma once

#include <sys/sysmacros.h>
#include <sys/types.h>

#include <string>

#include "platform/win32.h"

// Sets the thread's last error from errno, as Windows would report it.
void SetLastErrorFromErrno(int error);

// Counts what is held, for the tests' leak checks.
void NoteHandleOpened();
void NoteHandleClosed();
void NoteAllocation(int delta);

// A handle is one of these; the first field tells which.
enum HandleKind : int { HandleFile = 0x46494C45, HandleFind = 0x46494E44, HandleThread = 0x54485244 };

// The volume number of a device, as GetFileInformationByHandle gives it and
// the mount table is matched against.
inline DWORD VolumeNumber(dev_t device) { return static_cast<DWORD>((major(device) << 20) ^ minor(device)); }

// CloseHandle of a thread's handle.
bool CloseThreadHandle(HANDLE handle);
