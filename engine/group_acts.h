// Acting on the groups a search found: in each group one file is kept, as the
// keep rules choose, and every copy of it deleted or replaced by a hard link
// to it. A search may have compared only part of the contents, or none, so
// each copy is compared again, whole, right before the act; only a true copy
// is ever touched, and never the last file of its contents.
#pragma once

#include <atomic>
#include <string>
#include <vector>
#include <cstddef>
#include <cstdint>

#include "engine/group_list.h"
#include "engine/keep_choice.h"
#include "engine/shared_state.h"

enum GroupAct {
  GroupActNone,
  GroupActDelete,
  GroupActLink,
  GroupActClone,  // the copy's data made to share the kept file's blocks
  GroupActTrash,  // the copy moved into the trash of its own volume
  GroupActMove,   // the copy moved into ActSettings::MoveTo
  GroupActCount,  // not an act: how many there are
};

// What became of one file of a group.
enum FileOutcome {
  OutcomeKept,           // the kept file, or one in a protected folder
  OutcomeDeleted,        // with a dry run: would be deleted
  OutcomeLinked,         // with a dry run: would be linked
  OutcomeCloned,         // with a dry run: would be cloned
  OutcomeTrashed,        // with a dry run: would be moved to the trash
  OutcomeMoved,          // with a dry run: would be moved
  OutcomeAlreadyShared,  // its data lies in the kept file's blocks already
  OutcomeLeft,
  // Never acted on by the keep rules, whatever the act: a symbolic link, a
  // file outside the searched folders, in a protected folder, an empty
  // file (deleting it frees nothing), or one named as the acts' temporary
  // names are. Not a copy left: Reason says why.
  OutcomeKeptByRule,
  // An earlier run's leftover under a temporary name, whatever the act
  // (with a dry run: would be): another name of a file that keeps more,
  // removed; a file moved aside, given its own name (FileAct::Origin) back.
  // Neither frees anything nor is a copy acted on.
  OutcomeLeftoverRemoved,
  OutcomeLeftoverRestored,
  FileOutcomeCount,  // not an outcome: how many there are
};

// Why a copy was left as it is.
enum LeftReason {
  LeftNone,
  // The kept file is gone, has changed or cannot be opened: its group is left
  // whole. Or its path names another file now: the rest of its group is left.
  LeftKeptUnavailable,
  LeftGone,
  LeftInUse,  // held open elsewhere, or another name of the kept file
  LeftUnopenable,
  LeftSameFile,     // the kept file itself under another name
  LeftSizeChanged,  // not the size the search saw
  LeftDiffers,      // contents differ, or could not be read
  LeftOtherVolume,
  LeftNoHardLinks,  // the file system has none
  LeftPathTooLong,  // no room beside the copy for the link's temporary name
  LeftDeleteFailed,
  LeftLinkFailed,
  LeftSymbolicLink,   // never deleted or linked over: the file it names is elsewhere
  LeftOwnerDiffers,   // a link would give the copy's name the kept file's owner and permissions
  LeftChanged,        // changed, or its name moved, while it was compared
  LeftOutside,        // reached through a link that leads out of every searched folder
  LeftCannotShare,    // the file system cannot share blocks, or not between these two
  LeftUnlikeStorage,  // stored unlike the kept file (sparse, integrity or copy-on-write settings)
  LeftCloneFailed,
  LeftOnlineOnly,  // stored online only: reading it would download it
  // Its name was taken by another file while the act had it under a
  // temporary name: the file moved aside stays under FileAct::TemporaryName.
  LeftUnderTemporaryName,
  // What the system would refuse of the act, found before it (CheckHeldAct).
  LeftFolderNotWritable,  // its folder: closed to this user, a read-only mount or snapshot
  LeftLocked,             // immutable or append-only
  LeftFolderLocked,       // its folder immutable or append-only
  LeftStickyFolder,       // a sticky folder, and this user owns neither it nor the copy
  LeftOtherMount,         // another mount than the kept file's, of the same file system
  LeftNoInodes,           // no free inode for the link's temporary name
  LeftNotOwner,           // a clone: neither the copy's owner nor a writer of it
  LeftReadOnly,           // Windows: the read-only attribute
  LeftCloudFile,          // Windows: a cloud file's placeholder takes no hard links
  LeftNotShareable,       // its data, or the kept file's, lies where no blocks are shared (inline)
  LeftNothingShared,      // the system said yes, but its blocks are not shared afterwards
  LeftTemporaryStays,     // the link failed and its temporary name could not be removed again
  LeftTemporaryName,      // with OutcomeKeptByRule: named as the acts' temporary names are, perhaps an earlier run's
  LeftInKeepFolder,       // with OutcomeKeptByRule: in a protected folder
  LeftEmpty,              // with OutcomeKeptByRule: an empty file
  LeftSystemFile,         // with OutcomeKeptByRule: hidden and system, the system's own (desktop.ini)
  LeftOtherStreams,       // with OutcomeKeptByRule: data in named streams the comparison never read
  LeftUnlikeMarks,        // a link would give the copy's name the kept file's encryption or download mark
  LeftNoTrash,            // trash: its volume has none, nor can one be made there
  LeftTrashView,          // trash: a FUSE view of files that lie elsewhere
  LeftTrashFailed,
  LeftTargetNotWritable,  // move: the folder it would go to cannot take names from this user
  LeftNoRoom,             // move across file systems: no room for it there
  LeftMoveFailed,
  LeftMovedDiffers,      // move across file systems: the new file did not read back as the kept file's bytes
  LeftStopped,           // move across file systems: stopped while it was copied, the copy left whole
  LeftUnlikeAttributes,  // a link would give the copy's name the kept file's extended attributes
  // With OutcomeKeptByRule: an earlier run's leftover, moved aside from
  // FileAct::Origin, which another file has now.
  LeftLeftoverNameTaken,
  LeftRestoreFailed,  // an earlier run's leftover could not be given its own name back
  // The kept file under another name, seen through another file system (a
  // union or FUSE view, an overlay, a network mount): found before the act,
  // or when the copy's name moved aside took the kept file's with it.
  LeftSeenThroughOther,
  LeftMountPoint,          // the copy is mounted on its name: its file lies elsewhere
  LeftLowerLayer,          // with OutcomeKeptByRule: in an overlay's read-only lower layer; an act frees nothing
  LeftOtherOwner,          // delete, trash, move: owned by another user than the kept file (ActSettings::AcrossOwners)
  LeftFolderOpenToOthers,  // link: another user may rename names in its folder, the temporary one too
  LeftReachDiffers,        // link: users who may reach one name may not reach the other
  LeftTargetOpenToOthers,  // move: users who could not reach the copy may reach the folder it would go to
  LeftReasonCount,         // not a reason: how many there are
};

struct FileAct {
  size_t Row;  // in the GroupList
  FileOutcome Outcome;
  LeftReason Reason;
  int Error;  // the system's number for a failed open or act (POSIX: errno), else 0
  // With LeftUnderTemporaryName: the name, in the copy's folder, that a file
  // stays under; valid while the report is made. Else null.
  LPCWSTR TemporaryName = nullptr;
  // Another name of a copy acted on above in its group: acted on alike, and
  // counted with it.
  bool OtherName = false;
  // With OutcomeTrashed or OutcomeMoved: where the file lies now (a dry run:
  // where it would go; POSIX trash: its path in the trash, Windows: null);
  // valid while the report is made. Else null.
  LPCWSTR NewPath = nullptr;
  // With OutcomeMoved: its name was taken there, so a number was added.
  bool NameNumbered = false;
  // With OutcomeLeftoverRestored, LeftLeftoverNameTaken and
  // LeftRestoreFailed: the name, in its folder, the leftover was moved aside
  // from; valid while the report is made. Else null.
  LPCWSTR Origin = nullptr;
  // A file not in the list, told beside Row (an earlier run's leftover found
  // in the folder of Row's file): its path; valid while the report is made.
  // Else null: the file is Row's.
  LPCWSTR Path = nullptr;
};

struct ActTotals {
  uint64_t Acted = 0;          // copies deleted, linked or cloned (with a dry run: that would be),
                               // each file once whatever the names it was listed by
  uint64_t BytesFreed = 0;     // the sizes of those whose last name went, for clones the bytes
                               // shared afterwards (a dry run: those in blocks); at most UINT64_MAX
  uint64_t AlreadyShared = 0;  // clones found made before, their bytes not counted
  uint64_t Left = 0;           // copies left as they are
  bool Stopped = false;        // AbortFlag ended the acts between two files
  bool Started = true;         // false when the comparison buffers, or MoveTo, could not be had
};

// Counts a front end may read while the acts run.
struct ActProgressCounters {
  std::atomic<uint64_t> FilesDone{0};
  std::atomic<uint64_t> FilesTotal{0};
};
extern ActProgressCounters ActProgress;

// Called once per file, in list order, on the thread that acts.
typedef void (*FileActReporter)(const GroupList& list, const FileAct& act, void* context);

struct ActSettings {
  GroupAct Act = GroupActNone;
  bool DryRun = false;  // every check, no act
  KeepSettings Keep;
  // When set, one role for every row of the list, in place of what the keep
  // rules would choose: a front end's own choice, such as the window's ticks.
  // A group given no kept file is one its user gave up whole: with
  // GroupActDelete its copies are deleted after the checks short of a
  // comparison (still the file of the size the search saw, no link).
  const std::vector<MemberRole>* Roles = nullptr;
  // With GroupActMove: the folder the copies go into, under their paths below
  // Keep.SearchedFolders (engine/move_targets.h). It must exist.
  std::basic_string<WCHAR> MoveTo = {};
  // Whether a copy may be deleted, trashed or moved in favour of a kept file
  // of another owner. Off, such a copy is left (LeftOtherOwner): no user's
  // file goes for one that user does not own, which another may take away.
  bool AcrossOwners = false;
};

// Acts on every group of list, group by group. AbortFlag is read between two
// files; an act once begun is finished. Compares at full precision whatever
// ScanOptions says, which it leaves as it is.
ActTotals ActOnGroups(const GroupList& list, const ActSettings& settings, FileActReporter report, void* context);
