// What Windows would refuse of an act on a held copy, asked of the held
// handles before anything is done: the same calls in a dry run and a real run.
#include "platform/act_barriers.h"
#include "platform/held_files.h"

namespace {

bool AttributesOf(HANDLE file, FILE_ATTRIBUTE_TAG_INFO& tag) {
  return GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) != FALSE;
}

}  // namespace

ActBarrier CheckHeldAct(const HeldFile& kept, const HeldFile& copy, HeldAct act, int& error) {
  CopyFacts facts;
  FILE_ATTRIBUTE_TAG_INFO copyTag = {}, keptTag = {};
  if (!AttributesOf(copy.File, copyTag) || !AttributesOf(kept.File, keptTag)) {
    error = static_cast<int>(GetLastError());
    return BarrierFolderNotWritable;
  }
  AddAttributeFacts(act, copyTag.FileAttributes, copyTag.ReparseTag, keptTag.FileAttributes, keptTag.ReparseTag, facts);
  if (act == HeldActLink) {
    facts.HardLinks = VolumeHasHardLinks(copy) != FALSE;
    // The temporary name is a new entry of the copy's folder.
    HANDLE adding = ReOpenFile(copy.Folder, FILE_ADD_FILE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               FILE_FLAG_BACKUP_SEMANTICS);
    if (adding == INVALID_HANDLE_VALUE) {
      facts.FolderWritable = false;
      facts.FolderWriteError = static_cast<int>(GetLastError());
    } else {
      CloseHandle(adding);
    }
  }
  return JudgeAct(act, facts, error);
}
