#include "platform/act_barriers.h"

#include <cstring>
#include <initializer_list>

ActBarrier JudgeAct(HeldAct act, const CopyFacts& facts, int& error) {
  error = 0;
  // A file mounted on its name lies elsewhere, perhaps outside every searched
  // folder: no act reaches it, not even a clone's.
  if (facts.MountPoint) return BarrierMountPoint;
  if (facts.ReadOnly) return BarrierReadOnly;
  if (act == HeldActClone) {
    // Sharing blocks rewrites only the copy's map: its folder plays no part.
    if (facts.CopyImmutable) return BarrierFileLocked;
    if (!facts.MayShareCopy) {
      error = facts.MayShareError;
      return BarrierNotOwner;
    }
    if (!facts.SameCopyOnWrite) return BarrierUnlikeStorage;
    return BarrierNone;
  }
  if (act == HeldActLink) {
    if (facts.CloudFile) return BarrierCloudFile;
    if (!facts.HardLinks) return BarrierNoHardLinks;
    if (!facts.SameMount) return BarrierOtherMount;
  }
  // The flags first: the kernel refuses writing a locked folder too.
  if (facts.CopyLocked) return BarrierFileLocked;
  if (facts.FolderLocked) return BarrierFolderLocked;
  // Removing a name, or renaming another over it, changes the folder.
  if (!facts.FolderWritable) {
    error = facts.FolderWriteError;
    return BarrierFolderNotWritable;
  }
  if (facts.StickyForbids) return BarrierStickyFolder;
  if (act == HeldActLink && !facts.InodesLeft) return BarrierNoInodes;
  return BarrierNone;
}

bool MountTypeHasHardLinks(const char* type, const char* deviceKind) {
  const char* const without[] = {"vfat", "msdos", "exfat", "fuse.exfat", "fuseblk.exfat", "fusefat", "fuse.fusefat"};
  for (const char* kind : without) {
    if (std::strcmp(type, kind) == 0) return false;
  }
  // FUSE for a block device names no file system; its device does.
  if (std::strcmp(type, "fuseblk") == 0) {
    for (const char* kind : {"exfat", "vfat", "msdos", "fat"}) {
      if (std::strcmp(deviceKind, kind) == 0) return false;
    }
  }
  return true;
}

// A cloud file's placeholder (a synced folder's), which takes no hard links by
// default.
static bool IsCloudFile(uint32_t attributes, uint32_t reparseTag) {
  constexpr uint32_t ReparsePoint = 0x00000400;  // FILE_ATTRIBUTE_REPARSE_POINT
  constexpr uint32_t Cloud = 0x9000001A;         // IO_REPARSE_TAG_CLOUD; _1 to _F set bits 12 to 15
  return (attributes & ReparsePoint) != 0 && (reparseTag & 0xFFFF0FFFu) == Cloud;
}

void AddAttributeFacts(HeldAct act, uint32_t copyAttributes, uint32_t copyTag, uint32_t keptAttributes,
                       uint32_t keptTag, CopyFacts& facts) {
  constexpr uint32_t ReadOnly = 0x00000001;  // FILE_ATTRIBUTE_READONLY
  // A read-only file is neither deleted, replaced by a rename nor written.
  facts.ReadOnly = (copyAttributes & ReadOnly) != 0;
  if (act == HeldActLink)
    facts.CloudFile = IsCloudFile(copyAttributes, copyTag) || IsCloudFile(keptAttributes, keptTag);
}
