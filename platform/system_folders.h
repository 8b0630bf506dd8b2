// What the system says of a folder: its full path, whether it is a volume's
// root, and where the desktop's trash of the user's own files lies.
#pragma once

#include <string>

#include "platform/win32.h"

// A folder as a search and its keep rules use it, made once before the walk:
// on Windows a drive-relative one ("D:", "D:photos") is made absolute
// (GetFullPathNameW: that drive's current folder, as cmd means it), for it
// names one folder only while that drive's current folder stays; any other
// is left as given. Separators at its end go, but for a root's ("C:\", "/").
// Empty when it cannot be made.
std::basic_string<WCHAR> FullFolderPath(const std::basic_string<WCHAR>& given);

#ifdef _WIN32
// The window's search folder: made absolute whatever its spelling
// (GetFullPathNameW, as cmd means "." or "..", a "\\?\" path as it is), for
// its rows name one folder only while the current folder stays; then as
// FullFolderPath. Empty when it cannot be made.
std::basic_string<WCHAR> AbsoluteFolderPath(const std::basic_string<WCHAR>& given);
#endif

// Whether path names an existing folder, as typed (Win32's rules).
BOOL PathIsFolder(LPCWSTR path);

// Whether path names the root of a volume (Windows: a drive, a share or a
// volume mounted in a folder; POSIX: the root of a mount).
BOOL FolderIsVolumeRoot(LPCWSTR path);

// Whether the volume the folder lies on ignores the case of names: every
// volume on Windows (NTFS, FAT, exFAT); on Linux vfat, exFAT and NTFS (the
// kernel's, or ntfs-3g's and exFAT's FUSE file systems on a block device).
BOOL VolumeIgnoresCase(LPCWSTR folder);

// The trash folder of the user's home into path (MAX_PATH units): POSIX
// $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash; returns its length,
// 0 when there is none (always on Windows, whose bin lies at each root).
int HomeTrashPath(WCHAR* path);
