// A held copy set aside in the trash of its own volume, from which its user
// can put it back; never removed for good. POSIX: the desktops' trash (the
// home trash for a copy on the home's file system, else its mount's top-dir
// trash), each folder of it reached through handles and never through a
// link. Windows: the volume's recycle bin, as Explorer puts files there.
#pragma once

#include <cstddef>

#include "platform/act_barriers.h"
#include "platform/held_files.h"

// Whether the held copy's volume has a trash it could go to, asked the same
// way in a dry run and a real run: nothing is made. BarrierTrashView for a
// FUSE view of other files, BarrierNoTrash (error: the system's number) when
// no trash is there or could be made; a read-only mount is the folder's own
// barrier, BarrierFolderNotWritable with EROFS.
ActBarrier CheckHeldTrash(const HeldFile& copy, int& error);

// Moves the held copy, while its name still names it, into the trash of its
// volume by one rename through its held folder: first its record of where it
// was (made exclusively, removed again should the rename fail), then the file
// under a name free in both. POSIX: with the copy in the trash, kept (when
// given) must still be there, its name looked up afresh (HeldNameHoldsAfresh);
// else the copy gets its name back, its record goes and the call fails with
// ErrorKeptNameLost. Should its name have been taken meanwhile, it stays in
// the trash with its record, as trashed. On TRUE the file's handle is closed
// and trashedPath (room units) holds where the file lies now (Windows: empty).
// ErrorNameMoved: its name no longer names it; ErrorNoTrash: no trash could
// be had (LastSystemError says why). Nothing is left behind on FALSE.
BOOL TrashHeldFile(HeldFile& copy, WCHAR* trashedPath, size_t room, const HeldFile* kept = nullptr);

#ifdef _WIN32
// Whether the shell's flags for a delete it is about to make
// (IFileOperationProgressSink::PreDeleteItem) say it recycles the item; any
// other delete is refused before it is made.
bool DeleteIsRecycle(DWORD flags);
#endif

// The last error of a trash that could not be used (an application's own
// code, bit 29 set).
constexpr DWORD ErrorNoTrash = 0x20000002;
