// Moving a held copy into another folder, for a user who sets copies aside
// rather than remove them: on the copy's own mount one rename through its
// held folder; across file systems a new file made beside its target from the
// copy's bytes, flushed, compared with the kept file and renamed into place,
// after which the caller removes the copy as any delete does. Every folder
// below the one the user named is opened through the one above it, never
// through a link, and no name is ever replaced.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/act_barriers.h"
#include "platform/held_files.h"

// Opens the folder at relative (names parted by PATH_SEPARATOR; empty: root
// itself) below root. With make, what is missing is made; without, a missing
// folder is no failure when the deepest one there lets this user make names
// in it: folder stays INVALID_HANDLE_VALUE. ErrorSymbolicLink when a link
// stands in the way.
BOOL ReachMoveFolder(HANDLE root, LPCWSTR relative, bool make, HANDLE& folder);

// What the move of copy into relative below root would meet, asked the same
// way in a dry run and a real run, making nothing: BarrierTargetNotWritable,
// and for a move across file systems (across) BarrierNoRoom when the target's
// file system has less free room than the copy's size.
ActBarrier CheckMoveInto(const HeldFile& copy, uint64_t size, HANDLE root, LPCWSTR relative, bool& across, int& error);

// The name a move of name into relative below root would take now, as a dry
// run tells it: name, or its first numbered form free there; name itself
// where the folder is still to be made. Nothing is made.
void PlannedMoveName(HANDLE root, LPCWSTR relative, LPCWSTR name, WCHAR (&planned)[MAX_PATH]);

// Renames the held copy, while its name still names it, into folder under
// name or the first free numbered one, into finalName; never over another
// name. Then kept (when given) must still be there, its name looked up afresh
// (HeldNameHoldsAfresh); else the copy gets its name back and the call fails
// with ErrorKeptNameLost (should its name be taken meanwhile, it stays where
// it went, as moved). On TRUE the copy's handle is closed.
// ERROR_NOT_SAME_DEVICE: folder lies on another mount (nothing done).
BOOL MoveHeldFileInto(HeldFile& copy, HANDLE folder, LPCWSTR name, WCHAR (&finalName)[MAX_PATH],
                      const HeldFile* kept = nullptr);

// The error of a new file that, read back, is not the kept file's bytes.
constexpr DWORD ErrorPlacedDiffers = 0x20000003;

// Makes a new file in folder under temporaryName from the held copy's bytes,
// with its mode and times, flushes it, compares it byte for byte with kept
// and renames it to name or the first free numbered one. On TRUE placed
// holds the new file (its handle, folder and final name); the copy is
// untouched, for the caller to check once more and remove, and should either
// fail, to remove placed again. On FALSE nothing new is left:
// ERROR_ALREADY_EXISTS temporaryName is taken (try another); ERROR_DISK_FULL;
// ErrorPlacedDiffers; ERROR_OPERATION_ABORTED when stop was set during the copy.
BOOL PlaceCopyInto(const HeldFile& kept, const HeldFile& copy, HANDLE folder, LPCWSTR name, LPCWSTR temporaryName,
                   const std::atomic<uint32_t>& stop, HeldFile& placed);
