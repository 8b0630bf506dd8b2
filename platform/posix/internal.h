// Shared by the POSIX implementations of the Win32 calls.
#pragma once

#include <dirent.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cerrno>
#include <string>

#include "platform/win32.h"

// A lookup of a path through many links may be refused with ELOOP though it
// holds no loop: when the kernel falls back from its lock-free walk it goes
// on counting from the links the first try met (40 in all), so a path through
// 21 links can fail now and then. Such a call is made again; a real loop is
// refused every time.
inline bool Failed(int result) { return result < 0; }
inline bool Failed(const DIR* result) { return result == nullptr; }

template <typename Call>
auto RetryingFalseLoops(Call call) {
  auto result = call();
  for (int retry = 0; retry < 2 && Failed(result) && errno == ELOOP; ++retry) result = call();
  return result;
}

// Sets the thread's last error from errno, as Windows would report it, and
// keeps errno itself for LastSystemError.
void SetLastErrorFromErrno(int error);
// Both at once: a Win32 code that says more than errno's, and errno.
void SetLastErrors(DWORD error, int number);
int LastErrnoOfThread();

// CreateFileW's open, of a name relative to the folder open as folder
// (AT_FDCWD: the current directory, or an absolute path). With noFollow a
// link at the name's end is refused with ErrorSymbolicLink. A new file gets
// newMode, less the umask.
HANDLE OpenFileIn(int folder, const std::string& native, DWORD access, DWORD shareMode, DWORD disposition,
                  DWORD flagsAndAttributes, bool noFollow, unsigned newMode = 0666);
// The descriptor behind a file or folder handle; -1 for anything else.
int FileDescriptor(HANDLE file);

// Counts what is held, for the tests' leak checks.
void NoteHandleOpened();
void NoteHandleClosed();
void NoteAllocation(int delta);

// A handle is one of these; the first field tells which.
enum HandleKind : int { HandleFile = 0x46494C45, HandleFind = 0x46494E44, HandleThread = 0x54485244 };

// The volume number of a device, as GetFileInformationByHandle gives it and
// the mount table is matched against.
inline DWORD VolumeNumber(dev_t device) { return static_cast<DWORD>((major(device) << 20) ^ minor(device)); }

// statfs's type of every FUSE file system (FUSE_SUPER_MAGIC, which
// linux/magic.h does not give everywhere).
constexpr long FuseMagic = 0x65735546;

// CloseHandle of a thread's handle.
bool CloseThreadHandle(HANDLE handle);
