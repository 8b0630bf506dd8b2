// What the system keeps for itself among the user's files: a volume's recycle
// bin and system folders at its root, a desktop's trash, hidden system files.
// A walk passes over those folders (emptying a bin would destroy the copy a
// search kept there); such files are listed but never acted on.
#pragma once

#include "platform/win32.h"

enum TrashKind {
  NotTrash,
  TrashAtVolumeRoot,  // passed over where its folder is a volume's root
  TrashOfHome,        // passed over where it is the user's home trash itself
};

// What a subfolder's name and attributes make of it, before anything is asked
// of the file system: at a volume's root "$RECYCLE.BIN", "RECYCLER",
// "System Volume Information", any folder both hidden and system, ".Trash"
// (its folders are the users' by number) and ".Trash-" and a user's number
// as the system writes it (no leading zero); anywhere "Trash", which may be
// the home trash. Names match exactly, or with anyCase whatever the case of
// their letters, as on a volume that ignores it (every volume on Windows;
// vfat, exFAT and NTFS on Linux).
TrashKind TrashKindOf(LPCWSTR name, DWORD attributes, bool anyCase);

// A file both hidden and system, such as desktop.ini or thumbs.db: the
// system's own, never acted on.
inline bool IsHiddenSystemFile(DWORD attributes) {
  constexpr DWORD HiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  return (attributes & HiddenSystem) == HiddenSystem;
}
