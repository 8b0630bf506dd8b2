// Shared by the POSIX implementations of the Win32 calls.
#pragma once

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

// CloseHandle of a thread's handle.
bool CloseThreadHandle(HANDLE handle);
