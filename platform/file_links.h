// Links to files, as a listing shows them: which entries are such links, and
// where one leads. A walk lists a file where it lies, not through a link.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

// The reparse tags a listing gives in dwReserved0 beside
// FILE_ATTRIBUTE_REPARSE_POINT (Win32's own numbers). The POSIX layer gives
// SymbolicLinkTag for a symbolic link and MountPointTag for a mount's root.
constexpr DWORD SymbolicLinkTag = 0xA000000Cu;  // IO_REPARSE_TAG_SYMLINK
constexpr DWORD MountPointTag = 0xA0000003u;    // IO_REPARSE_TAG_MOUNT_POINT: junctions and mounted volumes
// An app's alias in WindowsApps: a link to the app's program, listed with a size of its own.
constexpr DWORD AppExecLinkTag = 0x8000001Bu;  // IO_REPARSE_TAG_APPEXECLINK

// Whether a listed entry that is no folder is a link to a file rather than a
// file: a symbolic link or an app's alias. Other reparse points, such as
// cloud placeholders or deduplicated files, are the files themselves.
inline bool IsFileLinkEntry(DWORD attributes, DWORD reparseTag) {
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (reparseTag == SymbolicLinkTag || reparseTag == AppExecLinkTag);
}

// The size of the file a link leads to, every link followed: a listing gives
// a link's own (Windows: 0). False when it cannot be opened, as an app's alias
// cannot.
bool ReadLinkedFileSize(LPCWSTR path, uint64_t& size);

// Whether a listed folder that is a reparse point is a link (a symbolic link
// or a junction) rather than a mount. On Windows a junction and a volume
// mounted in a folder carry one tag, and both count as links.
inline bool IsFolderLinkEntry(DWORD attributes, DWORD reparseTag) {
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
#ifdef _WIN32
  // A tag of 0 is none given (Wine gives none for a host's link): a link too.
  return reparseTag == SymbolicLinkTag || reparseTag == MountPointTag || reparseTag == 0;
#else
  return reparseTag == SymbolicLinkTag;
#endif
}

// The real path of what path names, every link followed, in the form
// GetFinalPathNameByHandleW gives without a separator at its end; the file
// itself is not opened for reading (POSIX resolves the names alone; Windows
// opens it only to ask). False, and real empty, when it cannot be told.
bool ReadLinkedRealPath(LPCWSTR path, std::vector<WCHAR>& real);
