// What would stop an act on a held copy, judged before the act from what the
// system says of the copy, its folder and the kept file. A dry run and a real
// run ask the same question through the same call, so the plan and the run
// meet the same refusals; the judgement itself is one pure function, the same
// on both systems, so its table can be tested where a situation cannot be made.
#pragma once

#include <cstdint>

enum HeldAct {
  HeldActDelete,
  HeldActLink,
  HeldActClone,
  HeldActTrash,  // its name moved into its volume's trash: a removal for its folder
  HeldActMove,   // its name moved into another folder: a removal for its folder
};

enum ActBarrier {
  BarrierNone,
  BarrierFolderNotWritable,  // the copy's folder is closed to this user, or on a read-only mount or snapshot
  BarrierFileLocked,         // the copy is immutable or append-only
  BarrierFolderLocked,       // its folder is immutable or append-only
  BarrierStickyFolder,       // a sticky folder, and this user owns neither the copy nor the folder
  BarrierOtherMount,         // link: the copy's folder lies on another mount than the kept file
  BarrierNoInodes,           // link: no free inode for the temporary name
  BarrierNoHardLinks,        // link: the file system has none
  BarrierNotOwner,           // clone: this user neither owns the copy nor may write it
  BarrierUnlikeStorage,      // clone: copy-on-write off for one of the two only
  BarrierReadOnly,           // Windows: the copy has the read-only attribute
  BarrierCloudFile,          // Windows link: a cloud file's placeholder, which takes no hard links
  BarrierNoTrash,            // trash: none is there on the copy's volume, nor can one be made
  BarrierTrashView,          // trash: a FUSE view of files that lie elsewhere, whose trash is theirs
  BarrierTargetNotWritable,  // move: the folder it would go to cannot take names from this user
  BarrierNoRoom,             // move across file systems: the target's has less free room than the copy
  BarrierMountPoint,         // the copy is itself mounted on its name (a bind-mounted file)
  // move: users who could not pass to the copy's folder may pass to the target
  BarrierTargetOpenToOthers,
};

// What the system said, each true where it lets the act go on. Facts a
// system does not have stay at their defaults.
struct CopyFacts {
  bool MountPoint = false;  // the copy's name has a mount of its own: its file lies elsewhere
  bool FolderWritable = true;
  int FolderWriteError = 0;    // the system's number when not
  bool CopyLocked = false;     // immutable or append-only: its names stay
  bool CopyImmutable = false;  // its blocks stay too (an append-only file's may be shared)
  bool FolderLocked = false;
  bool StickyForbids = false;
  bool SameMount = true;
  bool InodesLeft = true;
  bool HardLinks = true;
  bool MayShareCopy = true;
  int MayShareError = 0;
  bool SameCopyOnWrite = true;
  bool ReadOnly = false;
  bool CloudFile = false;
};

// The first barrier of the act on a copy with these facts; error is the
// system's number where it gave one, else 0.
ActBarrier JudgeAct(HeldAct act, const CopyFacts& facts, int& error);

// Whether a file system of this mount table type ("ext4", "fuse.exfat",
// "fuseblk") and, for a FUSE block device, the kind its device holds
// ("exfat", "vfat", or empty when unknown) has hard links.
bool MountTypeHasHardLinks(const char* type, const char* deviceKind);

// Windows: the facts that the attributes of the copy and of the kept file give.
void AddAttributeFacts(HeldAct act, uint32_t copyAttributes, uint32_t copyTag, uint32_t keptAttributes,
                       uint32_t keptTag, CopyFacts& facts);
