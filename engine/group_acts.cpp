// For each group: choose the kept file by the keep rules, open it with the
// folder it lies in, and hold both while its copies are dealt
// with one by one. Each copy is opened the same way and must be another file
// than the kept one, of the size the search saw, and equal to it byte for
// byte; right before the act the copy must be as it was compared and the kept
// file still there under its own name, as it was opened. Every name is then
// removed or replaced through the folder it was found in, never through a
// path looked up again, so a folder swapped for a link meanwhile can send an
// act nowhere else. Linking renames a new name of the kept file over the copy,
// which the system allows only when the kept file's holder shares deletion:
// then its names may move, but its contents stay out of reach.

#include "engine/group_acts.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "engine/content_compare.h"
#include "engine/file_identity.h"
#include "engine/folder_listing.h"
#include "engine/move_targets.h"
#include "platform/held_files.h"
#include "platform/path_text.h"
#include "platform/move_into.h"
#include "platform/trash.h"
#include "platform/text_format.h"

ActProgressCounters ActProgress;

namespace {

// Tries at most this many temporary names beside one copy.
constexpr uint32_t TemporaryNameTries = 100;

// A copy acted on in the group being dealt with, known by its identity, so
// that another name of it is counted with it.
struct ActedFile {
  FileId Identity;
  uint32_t NamesGone;  // of its names, those this run took (a dry run: would)
  FileOutcome Outcome;
};

struct ActRow;

// One copy as the acts find it, from its open to what is told of it.
struct ActingCopy {
  std::basic_string<WCHAR> Path;
  HeldFile Held;
  HeldFileState Opened{};       // as opened, and compared
  bool Lasting = false;         // its id names it past its close
  ActedFile* Before = nullptr;  // the same file acted on above under another name, or null
  FileOutcome Done;             // what it becomes once acted on; OutcomeAlreadyShared: nothing to do
  HeldSharing Sharing;          // how its blocks lie against the kept file's, when the act asks
  bool Compare = true;          // whether the acts' own comparison is needed before the act
  uint64_t Bytes = 0;           // what the act frees, or for a clone shares
  int Error = 0;                // the system's number for a failure
};

struct ActRun {
  const GroupList& List;
  const ActRow& Row;
  bool DryRun;
  const KeepPlaces& Places;
  const std::vector<MemberRole>* Roles;  // the caller's, or null
  FileActReporter Report;
  void* Context;
  BYTE* KeptBuffer;
  BYTE* CopyBuffer;
  HANDLE MoveRoot = INVALID_HANDLE_VALUE;  // with GroupActMove: ActSettings::MoveTo, held
  LPCWSTR MoveTo = nullptr;                // with GroupActMove: its path
  const MoveTargets* Targets = nullptr;    // with GroupActMove: where each copy goes below it
  ActTotals Totals = {};
  const ActSettings* Settings = nullptr;
  WCHAR TemporaryName[32] = {};       // the last one an act took
  WCHAR NewPath[2 * MAX_PATH] = {};   // where the last copy trashed or moved lies now
  bool NameNumbered = false;          // the last copy moved took a numbered name
  WCHAR Origin[MAX_PATH] = {};        // the last leftover's own name
  LPCWSTR Beside = nullptr;           // a file not in the list the next line tells of, beside its row
  std::vector<ActedFile> Acted = {};  // this group's

  // bytes: freed, or for a clone shared; otherName: counted with a copy told before.
  void Tell(size_t row, bool copy, FileOutcome outcome, LeftReason reason, int error, uint64_t bytes = 0,
            bool otherName = false);

  // Only a copy whose identity outlasts its handle is known again by it: on
  // a network or redirected drive a closed copy's id may be another's by now.
  ActedFile* ActedBefore(const HeldFileState& state, bool lasting) {
    if (!lasting) return nullptr;
    for (ActedFile& file : Acted) {
      if (SameFileId(file.Identity, state.Identity)) return &file;
    }
    return nullptr;
  }
  // Notes a copy acted on; its name gone, when the act takes names.
  void NoteActed(const ActingCopy& copy, bool takesName) {
    uint32_t gone = takesName ? 1 : 0;
    if (copy.Before != nullptr) {
      copy.Before->NamesGone += gone;
    } else if (copy.Lasting) {
      Acted.push_back({copy.Opened.Identity, gone, copy.Done});
    }
  }
  // What removing one more name of a file frees: its size with its last name
  // only. A dry run has removed none, so those it would have are taken off.
  uint64_t FreedByName(const HeldFileState& state, const ActedFile* before) const {
    uint32_t links = state.Links;
    if (DryRun && before != nullptr) links = before->NamesGone < links ? links - before->NamesGone : 0;
    return links <= 1 ? state.Size : 0;
  }
};

// Whether a held copy's id still names it once closed: known, and on a drive
// that does not give a closed file's id to another.
bool IdKnownPastClose(const HeldFile& held, const HeldFileState& state) {
  return FileIdKnown(state.Identity.Id) && IdentityOutlives(held.File);
}

// Whether path names the held file, asked of the name without opening the
// file for any access, which no sharing refuses.
bool NamesHeldFile(LPCWSTR path, const HeldFile& held) {
  FoldedFileId named{}, file{};
  return ReadPathIdentity(path, named) && ReadIdentity(held.File, file) && named == file;
}

LeftReason OpenFailure(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return LeftGone;
    case ERROR_SHARING_VIOLATION:
      return LeftInUse;
    case ErrorSymbolicLink:
      return LeftSymbolicLink;
    case ErrorStoredOnline:
      return LeftOnlineOnly;
    default:
      return LeftUnopenable;
  }
}

// Whether two held files may be one file: LeftSameFile for two names of it
// on one volume, LeftSeenThroughOther for one seen through two file systems
// (an overlay, a FUSE view or a network mount of a local folder gives
// another volume but the file's own number and times). Taken as one whenever
// the system cannot show they are two. Two subvolumes of one btrfs (a
// snapshot beside its source) show two files under one number and times.
LeftReason OneFileReason(const HeldFile& a, const HeldFileState& aState, const HeldFile& b,
                         const HeldFileState& bState) {
  const FileId& aId = aState.Identity;
  const FileId& bId = bState.Identity;
  if (SameFileId(aId, bId)) return LeftSameFile;
  // Held at once on one volume, one file could not have been opened twice.
  if (aId.Volume == bId.Volume || HeldFilesOnTwoSubvolumes(a, b)) return LeftNone;
  // A number that is no number may be the same one.
  bool sameNumber = !FileIdKnown(aId.Id) || !FileIdKnown(bId.Id) || std::memcmp(aId.Id, bId.Id, sizeof aId.Id) == 0;
  bool sameNumberAndTimes = sameNumber && aState.Size == bState.Size && aState.WriteTime == bState.WriteTime &&
                            aState.ChangeTime == bState.ChangeTime;
  return sameNumberAndTimes || HeldFilesOnStackedVolumes(a, b) ? LeftSeenThroughOther : LeftNone;
}

// Opens a member of a group with its folder and checks that it still has the
// size the search saw. On success both stay held and state is as opened.
LeftReason OpenMember(LPCWSTR path, uint64_t size, DWORD alsoAccess, DWORD share, HeldFile& held, HeldFileState& state,
                      int& error) {
  if (!OpenHeldFile(path, alsoAccess, share, held)) {
    DWORD why = GetLastError();
    error = why == ErrorSymbolicLink || why == ErrorStoredOnline ? 0 : LastSystemError();
    return OpenFailure(why);
  }
  if (!ReadHeldFileState(held, state)) {
    error = LastSystemError();
    CloseHeldFile(held);
    return LeftUnopenable;
  }
  if (state.Size != size) {
    CloseHeldFile(held);
    return LeftSizeChanged;
  }
  return LeftNone;
}

// Whether a temporary name for the link fits beside the copy, as a path the
// search could have listed (PathFits): its folder, "~pomiruka-", TemporaryNameDigits digits, ".tmp".
bool TemporaryNameFits(LPCWSTR copy) {
  int folderEnd = lstrlenW(copy);
  while (folderEnd > 0 && !IsSeparator(copy[folderEnd - 1])) --folderEnd;
  return PathFits(static_cast<uint64_t>(folderEnd) + static_cast<uint64_t>(lstrlenW(LinkTemporaryStart)) +
                  TemporaryNameDigits + static_cast<uint64_t>(lstrlenW(LinkTemporaryEnd)));
}

// Whether a held file is still there, under its own name, and unchanged
// since it was opened: a writer that does not ask for the share may have
// changed it, removed it or moved its name meanwhile.
bool HeldAsOpened(const HeldFile& held, const HeldFileState& opened) {
  HeldFileState now;
  return ReadHeldFileState(held, now) && now.Links > 0 && now.Size == opened.Size &&
         now.WriteTime == opened.WriteTime && now.ChangeTime == opened.ChangeTime && HeldNameNamesFile(held);
}

// The kept file of the group being dealt with, held open while it is.
struct KeptFile {
  LPCWSTR Path;
  uint64_t Size;
  DWORD Share;  // FILE_SHARE_DELETE when links to it are renamed, else 0
  HeldFile Held;
  HeldFileState Opened{};  // its change time as this run's own last act left it

  LeftReason Open(int& error) { return OpenMember(Path, Size, 0, Share, Held, Opened, error); }
  bool IsOpen() const { return Held.File != INVALID_HANDLE_VALUE; }
  void Close() { CloseHeldFile(Held); }

  // A new name of it changes its change time; that change is this run's own.
  void TakeOwnLink() {
    HeldFileState now;
    if (ReadHeldFileState(Held, now)) Opened.ChangeTime = now.ChangeTime;
  }
};

// A new temporary name into name: "~pomiruka-", random hexadecimal digits,
// ".tmp". Random, so that no other user in a folder they may write can make
// it beforehand and have the act refused, or take it from the act midway.
// False when the system gave no random bytes.
bool NextTemporaryName(WCHAR (&name)[32]) {
  BYTE random[TemporaryNameDigits / 2];
  if (!ReadRandomBytes(random, sizeof random)) return false;
  static_assert(
      sizeof LinkTemporaryStart / sizeof(WCHAR) + TemporaryNameDigits + sizeof LinkTemporaryEnd / sizeof(WCHAR) - 1 <=
          sizeof name / sizeof(WCHAR),
      "the name fits");
  constexpr char Hex[] = "0123456789abcdef";
  WCHAR digits[TemporaryNameDigits + 1] = {};
  for (size_t i = 0; i < sizeof random; ++i) {
    digits[2 * i] = static_cast<WCHAR>(Hex[random[i] >> 4]);
    digits[2 * i + 1] = static_cast<WCHAR>(Hex[random[i] & 15]);
  }
  FormatText(name, 32, TEXT("%s%s%s"), LinkTemporaryStart, digits, LinkTemporaryEnd);
  return true;
}

// Why an act that failed left its copy, from the last error.
LeftReason ActFailure(DWORD why, LeftReason otherwise, int& error) {
  if (why == ErrorNameMoved) {
    error = 0;
    return LeftChanged;
  }
  if (why == ErrorLeftUnderTemporaryName) {
    error = 0;
    return LeftUnderTemporaryName;
  }
  if (why == ErrorTemporaryNameStays) return LeftTemporaryStays;
  return otherwise;
}

// Puts a hard link to the kept file in the copy's place, under a free
// temporary name first.
LeftReason LinkOver(ActRun& run, KeptFile* keptFile, ActingCopy& copy) {
  KeptFile& kept = *keptFile;
  int& error = copy.Error;
  for (uint32_t tries = 0; tries < TemporaryNameTries; ++tries) {
    if (!NextTemporaryName(run.TemporaryName)) {
      error = LastSystemError();
      return LeftLinkFailed;
    }
    bool linked = LinkHeldFileOver(kept.Held, copy.Held, run.TemporaryName) != FALSE;
    DWORD why = GetLastError();
    error = LastSystemError();
    // Even a link that failed may have made and removed a name of the kept file.
    kept.TakeOwnLink();
    if (linked) return LeftNone;
    if (why == ERROR_ALREADY_EXISTS || why == ERROR_FILE_EXISTS) continue;
    if (why == ERROR_NOT_SAME_DEVICE) return LeftOtherVolume;
    if (why == ERROR_NOT_SUPPORTED || why == ERROR_INVALID_FUNCTION) return LeftNoHardLinks;
    return ActFailure(why, LeftLinkFailed, error);
  }
  return LeftLinkFailed;
}

// Why a copy is left whose act found the kept file's name gone with the
// copy's and gave the copy its name back: one file, seen through two file
// systems or, on one, gone meanwhile. Its name went and came back with the
// copy's: that change is this run's own.
LeftReason KeptNameLost(KeptFile& kept, const ActingCopy& copy) {
  kept.TakeOwnLink();
  return copy.Opened.Identity.Volume != kept.Opened.Identity.Volume ? LeftSeenThroughOther : LeftKeptUnavailable;
}

// Deletes the copy, through a free temporary name where the system moves it
// there first, proving that the kept file, where there is one, survives it:
// should its name have gone with the copy's, the copy's name is given back.
LeftReason DeleteCopy(ActRun& run, KeptFile* kept, ActingCopy& copy) {
  int& error = copy.Error;
  for (uint32_t tries = 0; tries < TemporaryNameTries; ++tries) {
    if (!NextTemporaryName(run.TemporaryName)) {
      error = LastSystemError();
      return LeftDeleteFailed;
    }
    if (kept != nullptr ? DeleteHeldFileKeeping(copy.Held, kept->Held, run.TemporaryName)
                        : DeleteHeldFile(copy.Held, run.TemporaryName)) {
      return LeftNone;
    }
    DWORD why = GetLastError();
    error = LastSystemError();
    if (why == ErrorKeptNameLost && kept != nullptr) return KeptNameLost(*kept, copy);
    if (why != ERROR_ALREADY_EXISTS) return ActFailure(why, LeftDeleteFailed, error);
  }
  return LeftDeleteFailed;
}

// Who besides root may reach a file's name through the folders of its path,
// those above the searched folder it lies in too (two searched folders may
// lie below two unlike ones): for each folder that not everyone may pass,
// its owner and, when its group may pass, its group. False when a folder
// cannot be read, or an ACL gives more than the mode bits: then not known.
using Reach = std::vector<std::pair<uint32_t, int64_t>>;
bool ReadReach(LPCWSTR path, Reach& reach) {
  std::basic_string<WCHAR> file(path);
  reach.clear();
  size_t end = file.size();
  while (end > 0 && !IsSeparator(file[end - 1])) --end;
  for (size_t at = 0; at < end; ++at) {
    if (!IsSeparator(file[at]) || at == 0 || IsSeparator(file[at - 1])) continue;
    FolderReach folder;
    if (!ReadFolderReach(file.substr(0, at).c_str(), folder) || folder.Extended) return false;
    if (!folder.OthersPass) reach.emplace_back(folder.Owner, folder.GroupPasses ? int64_t{folder.Group} : -1);
  }
  std::sort(reach.begin(), reach.end());
  return true;
}

// Whether the same users may reach both names: a link would otherwise let
// whoever reaches one read, through it, what is written through the other.
bool ReachAlike(LPCWSTR a, LPCWSTR b) {
  Reach first, second;
  return ReadReach(a, first) && ReadReach(b, second) && first == second;
}

// What would keep a true copy from being linked.
LeftReason LinkRefusal(const ActRun&, const KeptFile& kept, ActingCopy& acting) {
  const HeldFile& copy = acting.Held;
  if (acting.Opened.Identity.Volume != kept.Opened.Identity.Volume) return LeftOtherVolume;
  if (!VolumeHasHardLinks(copy)) return LeftNoHardLinks;
  if (!SameOwnerAndPermissions(kept.Held, copy)) return LeftOwnerDiffers;
  HeldFileMarks keptMarks{}, copyMarks{};
  if (!ReadHeldFileMarks(kept.Held, keptMarks) || !ReadHeldFileMarks(copy, copyMarks) ||
      keptMarks.Encrypted != copyMarks.Encrypted || keptMarks.ZoneIdentifier != copyMarks.ZoneIdentifier ||
      (keptMarks.ZoneIdentifier && !SameZoneIdentifiers(kept.Held, copy))) {
    return LeftUnlikeMarks;
  }
  if (!SameExtendedAttributes(kept.Held, copy)) return LeftUnlikeAttributes;
  if (!TemporaryNameFits(acting.Path.c_str())) return LeftPathTooLong;
  // The temporary name is made where nobody else could move it away and keep
  // a name of the kept file for themselves.
  if (HeldFolderOpenToOthers(copy)) return LeftFolderOpenToOthers;
  if (!ReachAlike(kept.Path, acting.Path.c_str())) return LeftReachDiffers;
  return LeftNone;
}

// What would keep a true copy from being cloned: a file system that cannot
// share blocks is known by its kind, though whether it takes these two is
// known only by trying. Blocks that look shared already are taken as shared
// only once the two are found equal; else, where the kernel compares the
// bytes itself under its locks, the acts need not read them first.
LeftReason CloneRefusal(const ActRun& run, const KeptFile& kept, ActingCopy& copy) {
  bool oneFileSystem =
      copy.Opened.Identity.Volume == kept.Opened.Identity.Volume || HeldFilesOnTwoSubvolumes(kept.Held, copy.Held);
  if (!oneFileSystem || !VolumeCanShareBlocks(copy.Held)) return LeftCannotShare;
  bool looksShared = false;
  if (ReadHeldSharing(kept.Held, copy.Held, copy.Sharing)) {
    if (!copy.Sharing.Shareable) return LeftNotShareable;
    looksShared = copy.Sharing.DataBytes > 0 && copy.Sharing.SharedBytes == copy.Sharing.DataBytes;
  }
  if (looksShared) copy.Done = OutcomeAlreadyShared;
  copy.Compare = run.DryRun || !CloneComparesBytes || looksShared;
  return LeftNone;
}

LeftReason BarrierReason(ActBarrier barrier) {
  switch (barrier) {
    case BarrierNone:
      return LeftNone;
    case BarrierFolderNotWritable:
      return LeftFolderNotWritable;
    case BarrierFileLocked:
      return LeftLocked;
    case BarrierFolderLocked:
      return LeftFolderLocked;
    case BarrierStickyFolder:
      return LeftStickyFolder;
    case BarrierOtherMount:
      return LeftOtherMount;
    case BarrierNoInodes:
      return LeftNoInodes;
    case BarrierNoHardLinks:
      return LeftNoHardLinks;
    case BarrierNotOwner:
      return LeftNotOwner;
    case BarrierUnlikeStorage:
      return LeftUnlikeStorage;
    case BarrierReadOnly:
      return LeftReadOnly;
    case BarrierCloudFile:
      return LeftCloudFile;
    case BarrierNoTrash:
      return LeftNoTrash;
    case BarrierTrashView:
      return LeftTrashView;
    case BarrierTargetNotWritable:
      return LeftTargetNotWritable;
    case BarrierNoRoom:
      return LeftNoRoom;
    case BarrierMountPoint:
      return LeftMountPoint;
    case BarrierTargetOpenToOthers:
      return LeftTargetOpenToOthers;
  }
  return LeftUnopenable;
}

// The first refusal the system would make of the act, asked the same way in
// a dry run and a real run.
LeftReason ActBarrierOf(const HeldFile& kept, const HeldFile& copy, HeldAct act, int& error) {
  int why = 0;
  LeftReason reason = BarrierReason(CheckHeldAct(kept, copy, act, why));
  if (reason != LeftNone) error = why;
  return reason;
}

LeftReason CloneOver(ActRun&, KeptFile* kept, ActingCopy& copy) {
  switch (CloneHeldFileFrom(kept->Held, copy.Held, copy.Opened.Size)) {
    case CloneShared:
      return LeftNone;
    case CloneAlreadyShared:
      copy.Done = OutcomeAlreadyShared;
      return LeftNone;
    case CloneDiffers:
      return LeftDiffers;
    case CloneNotSupported:
      return LeftCannotShare;
    case CloneUnlikeStorage:
      return LeftUnlikeStorage;
    case CloneFailed:
      break;
  }
  copy.Error = LastSystemError();
  return LeftCloneFailed;
}

// Moves the copy into the trash of its own volume.
LeftReason TrashCopy(ActRun& run, KeptFile* kept, ActingCopy& copy) {
  if (TrashHeldFile(copy.Held, run.NewPath, std::size(run.NewPath), kept != nullptr ? &kept->Held : nullptr)) {
    return LeftNone;
  }
  DWORD why = GetLastError();
  copy.Error = LastSystemError();
  if (why == ErrorNoTrash) return LeftNoTrash;
  if (why == ErrorKeptNameLost && kept != nullptr) return KeptNameLost(*kept, copy);
  return ActFailure(why, LeftTrashFailed, copy.Error);
}

// Where a copy goes below MoveTo: its folder there and its name.
bool MoveTargetOf(const ActRun& run, const ActingCopy& copy, std::basic_string<WCHAR>& folder,
                  std::basic_string<WCHAR>& name) {
  return run.Targets != nullptr && run.Targets->TargetOf(copy.Path.c_str(), folder, name);
}

// The path told of a copy moved: MoveTo, its folder there, its name.
void NoteNewPath(ActRun& run, const std::basic_string<WCHAR>& folder, LPCWSTR name) {
  std::basic_string<WCHAR> path = run.MoveTo != nullptr ? run.MoveTo : TEXT("");
  if (!path.empty() && path.back() != PATH_SEPARATOR[0]) path += PATH_SEPARATOR[0];
  path += folder;
  path += PATH_SEPARATOR[0];
  path += name;
  // One too long to tell whole is not told: a part of it could name another file.
  size_t length = path.size() < std::size(run.NewPath) ? path.size() : 0;
  std::memcpy(run.NewPath, path.c_str(), length * sizeof(WCHAR));
  run.NewPath[length] = 0;
}

// What would keep a true copy from being moved: a place below MoveTo, and
// what its folder there (or the deepest one to be made) would refuse.
LeftReason MoveRefusal(const ActRun& run, const KeptFile&, ActingCopy& copy) {
  std::basic_string<WCHAR> folder, name;
  if (!MoveTargetOf(run, copy, folder, name)) return LeftOutside;
  bool across = false;
  return BarrierReason(CheckMoveInto(copy.Held, copy.Opened.Size, run.MoveRoot, folder.c_str(), across, copy.Error));
}

// Why a placing across file systems failed, from the last error.
LeftReason PlaceFailure(ActRun& run, DWORD why, int& error) {
  switch (why) {
    case ERROR_DISK_FULL:
      return LeftNoRoom;
    case ErrorPlacedDiffers:
      error = 0;
      return LeftMovedDiffers;
    case ERROR_OPERATION_ABORTED:
      error = 0;
      run.Totals.Stopped = true;
      return LeftStopped;
    default:
      return ActFailure(why, LeftMoveFailed, error);
  }
}

// Moves the copy into its folder below MoveTo: one rename on its own mount;
// across file systems a new file made there, which holds the kept file's
// bytes once read back, and then the copy removed as a delete removes it;
// should that fail, the new file goes again.
LeftReason MoveCopy(ActRun& run, KeptFile* kept, ActingCopy& copy) {
  std::basic_string<WCHAR> folderPart, name;
  if (!MoveTargetOf(run, copy, folderPart, name)) return LeftOutside;
  HANDLE folder = INVALID_HANDLE_VALUE;
  if (!ReachMoveFolder(run.MoveRoot, folderPart.c_str(), true, folder)) {
    copy.Error = LastSystemError();
    return GetLastError() == ERROR_ACCESS_DENIED ? LeftTargetNotWritable : LeftMoveFailed;
  }
  WCHAR finalName[MAX_PATH] = {};
  LeftReason problem = LeftNone;
  if (MoveHeldFileInto(copy.Held, folder, name.c_str(), finalName, kept != nullptr ? &kept->Held : nullptr)) {
    NoteNewPath(run, folderPart, finalName);
  } else if (GetLastError() == ErrorKeptNameLost && kept != nullptr) {
    copy.Error = 0;
    problem = KeptNameLost(*kept, copy);
  } else if (GetLastError() != ERROR_NOT_SAME_DEVICE) {
    copy.Error = LastSystemError();
    problem = ActFailure(GetLastError(), LeftMoveFailed, copy.Error);
  } else {
    HeldFile placed;
    problem = LeftMoveFailed;
    for (uint32_t tries = 0; tries < TemporaryNameTries && problem == LeftMoveFailed; ++tries) {
      if (!NextTemporaryName(run.TemporaryName)) break;
      if (PlaceCopyInto(kept->Held, copy.Held, folder, name.c_str(), run.TemporaryName, AbortFlag, placed)) {
        problem = LeftNone;
      } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        copy.Error = LastSystemError();
        problem = PlaceFailure(run, GetLastError(), copy.Error);
        if (problem == LeftMoveFailed) break;
      }
    }
    if (problem == LeftNone) {
      lstrcpynW(finalName, placed.Name, MAX_PATH);
      // Changed while it was written out, the copy is no longer what was placed.
      problem = HeldAsOpened(copy.Held, copy.Opened) ? DeleteCopy(run, kept, copy) : LeftChanged;
      // The copy stays: so must nothing else of it.
      for (uint32_t tries = 0; problem != LeftNone && tries < TemporaryNameTries; ++tries) {
        WCHAR aside[32];
        if (!NextTemporaryName(aside) || DeleteHeldFile(placed, aside) || GetLastError() != ERROR_ALREADY_EXISTS) break;
      }
      if (problem == LeftNone) NoteNewPath(run, folderPart, finalName);
    }
    CloseHeldFile(placed);
  }
  CloseHandle(folder);
  run.NameNumbered = problem == LeftNone && lstrcmpW(finalName, name.c_str()) != 0;
  return problem;
}

// A move counts as a delete does; a dry run tells where the copy would go.
LeftReason CountMoved(ActRun& run, const KeptFile* kept, ActingCopy& copy);

// What a name taken frees: the file's size with its last name only.
LeftReason CountFreedByName(ActRun& run, const KeptFile*, ActingCopy& copy) {
  copy.Bytes = run.FreedByName(copy.Opened, copy.Before);
  return LeftNone;
}

LeftReason CountMoved(ActRun& run, const KeptFile* kept, ActingCopy& copy) {
  std::basic_string<WCHAR> folder, name;
  if (run.DryRun && MoveTargetOf(run, copy, folder, name)) {
    WCHAR planned[MAX_PATH];
    PlannedMoveName(run.MoveRoot, folder.c_str(), name.c_str(), planned);
    NoteNewPath(run, folder, planned);
    run.NameNumbered = lstrcmpW(planned, name.c_str()) != 0;
  }
  return CountFreedByName(run, kept, copy);
}

// The bytes a clone shares, as the system's map shows them: those that lie
// in blocks before it (a dry run), those that lie in the kept file's after it.
// Where the map cannot be read, the file's size. The system may say yes and
// share nothing (btrfs, of data kept inline).
LeftReason CountShared(ActRun& run, const KeptFile* kept, ActingCopy& copy) {
  HeldSharing after;
  copy.Bytes = !ReadHeldSharing(kept->Held, copy.Held, after) ? copy.Opened.Size
               : run.DryRun                                   ? after.DataBytes
                                                              : after.SharedBytes;
  if (copy.Done == OutcomeCloned && copy.Bytes == 0 && copy.Sharing.DataBytes > 0) return LeftNothingShared;
  return LeftNone;
}

// One act, one row: what it opens and with which access, what it refuses,
// its step, its outcome and what it counts. Every copy goes through the same
// order (ActOnCopy): the checks common to every act, the row's refusal, the
// comparison, the check that both files are as compared, the row's step and
// its count; a dry run runs all but the step. A new act is a GroupAct, a
// FileOutcome for what it makes of a copy, a row here, and its words in the
// front end's reports (cli/act_words.cpp).
struct ActRow {
  GroupAct Act;
  FileOutcome Done;  // what a copy acted on becomes (a dry run: would)
  // The copy's access beyond reading, asked by the dry run too: a copy the
  // act could not open so is left by both alike.
  DWORD CopyAccess;
  DWORD KeptShare;  // what the kept file's holder shares: FILE_SHARE_DELETE when its names move
  HeldAct Checked;  // what the system is asked it would refuse (CheckHeldAct)
  // True when the act takes the copy's name: another name of a file acted on
  // above is acted on alike, and frees the size with the last name. False
  // when it acts on the file: once, whatever its names.
  bool TakesName;
  // True when a copy of a group given up whole (no kept file) is acted on,
  // after the checks short of a comparison; else such a copy is left.
  bool WithoutKept;
  // What would keep a true copy from the act, found before the comparison
  // so a dry run finds it too; may set copy.Compare and copy.Done. Null: none.
  LeftReason (*Refuse)(const ActRun& run, const KeptFile& kept, ActingCopy& copy);
  // The act, never in a dry run; kept is null without a kept file.
  LeftReason (*Step)(ActRun& run, KeptFile* kept, ActingCopy& copy);
  // What an act done (a dry run: to be done) counts into copy.Bytes, or why it is left after all.
  LeftReason (*Count)(ActRun& run, const KeptFile* kept, ActingCopy& copy);
  // True when the act takes the copy from its owner: a copy of another owner
  // than the kept file's is left unless ActSettings::AcrossOwners.
  bool TakesFromOwner = false;
};

// In GroupAct order from GroupActDelete.
constexpr ActRow ActRows[] = {
    {.Act = GroupActDelete,
     .Done = OutcomeDeleted,
     .CopyAccess = DELETE,
     .KeptShare = 0,
     .Checked = HeldActDelete,
     .TakesName = true,
     .WithoutKept = true,
     .Refuse = nullptr,
     .Step = DeleteCopy,
     .Count = CountFreedByName,
     .TakesFromOwner = true},
    {.Act = GroupActLink,
     .Done = OutcomeLinked,
     .CopyAccess = DELETE,
     .KeptShare = FILE_SHARE_DELETE,
     .Checked = HeldActLink,
     .TakesName = true,
     .WithoutKept = false,
     .Refuse = LinkRefusal,
     .Step = LinkOver,
     .Count = CountFreedByName},
    {.Act = GroupActClone,
     .Done = OutcomeCloned,
     .CopyAccess = CloneCopyAccess,
     .KeptShare = 0,
     .Checked = HeldActClone,
     .TakesName = false,
     .WithoutKept = false,
     .Refuse = CloneRefusal,
     .Step = CloneOver,
     .Count = CountShared},
    {.Act = GroupActTrash,
     .Done = OutcomeTrashed,
     .CopyAccess = DELETE,
     .KeptShare = 0,
     .Checked = HeldActTrash,
     .TakesName = true,
     .WithoutKept = false,
     .Refuse = nullptr,
     .Step = TrashCopy,
     .Count = CountFreedByName,
     .TakesFromOwner = true},
    {.Act = GroupActMove,
     .Done = OutcomeMoved,
     .CopyAccess = DELETE,
     .KeptShare = 0,
     .Checked = HeldActMove,
     .TakesName = true,
     .WithoutKept = false,
     .Refuse = MoveRefusal,
     .Step = MoveCopy,
     .Count = CountMoved,
     .TakesFromOwner = true},
};

constexpr bool RowsInActOrder() {
  for (size_t i = 0; i < std::size(ActRows); ++i) {
    if (ActRows[i].Act != static_cast<GroupAct>(GroupActDelete + i)) return false;
  }
  return true;
}
static_assert(RowsInActOrder() && std::size(ActRows) == GroupActCount - GroupActDelete,
              "ActRows must list every act in GroupAct order");

// The row of an act; null for GroupActNone.
const ActRow* RowOf(GroupAct act) {
  size_t i = static_cast<size_t>(act) - GroupActDelete;
  return act >= GroupActDelete && i < std::size(ActRows) ? &ActRows[i] : nullptr;
}

void ActRun::Tell(size_t row, bool copy, FileOutcome outcome, LeftReason reason, int error, uint64_t bytes,
                  bool otherName) {
  if (outcome == OutcomeAlreadyShared && !otherName) Totals.AlreadyShared += 1;
  if (outcome == Row.Done) {
    if (!otherName) Totals.Acted += 1;
    Totals.BytesFreed = bytes > UINT64_MAX - Totals.BytesFreed ? UINT64_MAX : Totals.BytesFreed + bytes;
  } else if (outcome == OutcomeLeft && copy) {
    Totals.Left += 1;
  }
  if (Beside == nullptr) ActProgress.FilesDone.fetch_add(1, std::memory_order_relaxed);
  LPCWSTR aside = reason == LeftUnderTemporaryName || reason == LeftTemporaryStays ? TemporaryName : nullptr;
  bool moved = (outcome == OutcomeTrashed || outcome == OutcomeMoved) && NewPath[0] != 0;
  FileAct act{row, outcome, reason, error, aside, otherName, moved ? NewPath : nullptr, moved && NameNumbered};
  if (outcome == OutcomeLeftoverRestored || reason == LeftLeftoverNameTaken || reason == LeftRestoreFailed) {
    act.Origin = Origin;
  }
  act.Path = Beside;
  if (Report != nullptr) Report(List, act, Context);
  NewPath[0] = 0;
  NameNumbered = false;
}

// Whether a reason carries the system's number for what it said.
bool ReasonKeepsError(LeftReason reason) {
  switch (reason) {
    case LeftDeleteFailed:
    case LeftLinkFailed:
    case LeftUnopenable:
    case LeftCloneFailed:
    case LeftFolderNotWritable:
    case LeftNotOwner:
    case LeftTemporaryStays:
    case LeftRestoreFailed:
    case LeftNoTrash:
    case LeftTrashFailed:
    case LeftTargetNotWritable:
    case LeftMoveFailed:
      return true;
    default:
      return false;
  }
}

// Where the copy lies as opened, not as listed: in a protected folder it is
// told as kept (TRUE: closed, nothing more to do); outside every searched
// folder it is left.
bool HeldInProtectedPlace(ActRun& run, size_t row, LPCWSTR path, HeldFile& copy, LeftReason& problem) {
  MemberRole role = run.Places.RoleOfHeld(path, copy);
  if (role == RoleOutside) problem = LeftOutside;
  if (role != RoleProtected) return false;
  CloseHeldFile(copy);
  run.Tell(row, false, OutcomeKeptByRule, LeftInKeepFolder, 0);
  return true;
}

// A copy the rules never act on whatever it holds, read through its handle:
// the system's own hidden files, and files with data in other streams, which
// the comparison never read. TRUE: told as kept, closed.
bool HeldKeptByRule(ActRun& run, size_t row, HeldFile& copy) {
  HeldFileMarks marks{};
  LeftReason why = !ReadHeldFileMarks(copy, marks) ? LeftOtherStreams
                   : marks.SystemFile              ? LeftSystemFile
                   : marks.OtherStreams            ? LeftOtherStreams
                                                   : LeftNone;
  if (why == LeftNone) return false;
  CloseHeldFile(copy);
  run.Tell(row, false, OutcomeKeptByRule, why, 0);
  return true;
}

// What became of a leftover: its outcome, and with OutcomeKeptByRule why.
struct LeftoverDealt {
  FileOutcome Outcome = OutcomeKeptByRule;
  LeftReason Why = LeftTemporaryName;
  int Error = 0;
};

// A file named as the acts' temporary names are, perhaps an earlier run's
// leftover, of size bytes, whatever the act: another name of a file that
// keeps more is removed, one moved aside gets its own name back in its
// folder, after the checks of a delete; anything else, and what the system
// refuses, is kept by rule. Never compared or acted on as a copy. With
// OutcomeLeftoverRestored and the reasons that name it, run.Origin holds
// the name it had.
LeftoverDealt DealWithLeftover(ActRun& run, uint64_t size, ActingCopy& copy) {
  LeftoverDealt dealt;
  LeftReason problem = OpenMember(copy.Path.c_str(), size, DELETE, 0, copy.Held, copy.Opened, copy.Error);
  MemberRole role = problem == LeftNone ? run.Places.RoleOfHeld(copy.Path.c_str(), copy.Held) : RoleCopy;
  if (role == RoleProtected) {
    CloseHeldFile(copy.Held);
    dealt.Why = LeftInKeepFolder;
    return dealt;
  }
  if (role == RoleOutside) problem = LeftOutside;
  LeftoverKind kind = problem == LeftNone ? ReadLeftover(copy.Held, run.Origin) : LeftoverUnknown;
  if (kind == LeftoverMovedAside || kind == LeftoverOtherName) {
    problem = ActBarrierOf(copy.Held, copy.Held, HeldActDelete, copy.Error);
  }
  if (kind == LeftoverOriginTaken) dealt.Why = LeftLeftoverNameTaken;
  if (problem != LeftNone && kind != LeftoverUnknown) dealt.Why = problem;
  if (problem == LeftNone && kind == LeftoverOtherName) {
    dealt.Outcome = OutcomeLeftoverRemoved;
    LeftReason failed = run.DryRun ? LeftNone : DeleteCopy(run, nullptr, copy);
    if (failed != LeftNone) {
      dealt.Outcome = OutcomeKeptByRule;
      dealt.Why = failed;
    }
  } else if (problem == LeftNone && kind == LeftoverMovedAside) {
    dealt.Outcome = OutcomeLeftoverRestored;
    if (!run.DryRun && !RestoreLeftover(copy.Held, run.Origin)) {
      dealt.Outcome = OutcomeKeptByRule;
      dealt.Why = GetLastError() == ERROR_ALREADY_EXISTS ? LeftLeftoverNameTaken : LeftRestoreFailed;
      copy.Error = LastSystemError();
    }
  }
  CloseHeldFile(copy.Held);
  if (dealt.Outcome != OutcomeKeptByRule) dealt.Why = LeftNone;
  dealt.Error = ReasonKeepsError(dealt.Why) ? copy.Error : 0;
  return dealt;
}

// A leftover listed as a row of its own.
void UndoLeftover(ActRun& run, size_t row, ActingCopy& copy) {
  LeftoverDealt dealt = DealWithLeftover(run, run.List.Size(row), copy);
  run.Tell(row, false, dealt.Outcome, dealt.Why, dealt.Error);
}

// A link's leftover removed, told beside a row.
struct LeftoverBeside {
  std::basic_string<WCHAR> Path;
  LeftoverDealt Dealt;
};

// A link cut short before its new name took the copy's place leaves that
// name, another name of the kept file, beside the copy; the search lists a
// file once, so such a name is no row. Where the kept file has more than one
// name, the folders of the group's copies are looked through for such names
// of it while the kept file is not held, and each is removed as any
// leftover is; they are told after the group's first line.
std::vector<LeftoverBeside> UndoLinkLeftovers(ActRun& run, size_t first, size_t end, LPCWSTR keptPath,
                                              const HeldFileState& keptState, const std::vector<MemberRole>& roles) {
  constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  std::vector<LeftoverBeside> found;
  std::vector<std::basic_string<WCHAR>> folders;
  for (size_t row = first; row < end; ++row) {
    if (roles[row - first] != RoleCopy) continue;
    std::basic_string<WCHAR> path;
    run.List.Path(row, path);
    size_t folderEnd = path.size();
    while (folderEnd > 0 && !IsSeparator(path[folderEnd - 1])) --folderEnd;
    std::basic_string<WCHAR> folder(path, 0, folderEnd);
    if (folder.empty() || std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    FolderListing listing;
    ReadFolderListing((folder + TEXT("*")).c_str(), listing);
    for (const ListedEntry& entry : listing.Entries) {
      std::basic_string<WCHAR> name = folder + listing.NameOf(entry);
      if ((entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !IsLinkTemporaryName(name.c_str()) ||
          lstrcmpW(name.c_str(), keptPath) == 0) {
        continue;
      }
      ActingCopy leftover;
      leftover.Path = name;
      int error = 0;
      WCHAR origin[MAX_PATH];
      bool ofKept = OpenMember(leftover.Path.c_str(), keptState.Size, 0, ShareAll, leftover.Held, leftover.Opened,
                               error) == LeftNone &&
                    SameFileId(leftover.Opened.Identity, keptState.Identity) &&
                    ReadLeftover(leftover.Held, origin) == LeftoverOtherName;
      CloseHeldFile(leftover.Held);
      if (ofKept) found.push_back({name, DealWithLeftover(run, keptState.Size, leftover)});
    }
  }
  return found;
}

void TellLeftoversBeside(ActRun& run, size_t row, const std::vector<LeftoverBeside>& leftovers) {
  for (const LeftoverBeside& leftover : leftovers) {
    run.Beside = leftover.Path.c_str();
    run.Tell(row, false, leftover.Dealt.Outcome, leftover.Dealt.Why, leftover.Dealt.Error);
  }
  run.Beside = nullptr;
}

// Deals with one copy; kept is null for a copy of a group given up whole,
// which has nothing to be compared with.
void ActOnCopy(ActRun& run, size_t row, KeptFile* kept) {
  const ActRow& act = run.Row;
  ActingCopy copy;
  copy.Done = act.Done;
  run.List.Path(row, copy.Path);
  if (IsLinkTemporaryName(copy.Path.c_str())) {
    UndoLeftover(run, row, copy);
    return;
  }
  LeftReason problem =
      OpenMember(copy.Path.c_str(), run.List.Size(row), act.CopyAccess, 0, copy.Held, copy.Opened, copy.Error);
  // Refused because the kept file is held, under another of its names (hard
  // links listed by size alone): no copy at all, and nothing to free.
  if (problem == LeftInUse && kept != nullptr && NamesHeldFile(copy.Path.c_str(), kept->Held)) {
    run.Tell(row, false, OutcomeKeptByRule, LeftSameFile, 0);
    return;
  }
  if (problem == LeftNone && HeldInProtectedPlace(run, row, copy.Path.c_str(), copy.Held, problem)) return;
  if (problem == LeftNone && HeldKeptByRule(run, row, copy.Held)) return;
  if (problem == LeftNone && kept != nullptr) problem = OneFileReason(copy.Held, copy.Opened, kept->Held, kept->Opened);
  // An overlay's lower-layer file: an act on its name would copy it up (a
  // new file, its other names cut off) or hide it, freeing nothing.
  if (problem == LeftNone && HeldFileInLowerLayer(copy.Held)) {
    CloseHeldFile(copy.Held);
    run.Tell(row, false, OutcomeKeptByRule, LeftLowerLayer, 0);
    return;
  }
  copy.Lasting = problem == LeftNone && IdKnownPastClose(copy.Held, copy.Opened);
  copy.Before = problem == LeftNone ? run.ActedBefore(copy.Opened, copy.Lasting) : nullptr;
  if (copy.Before != nullptr && !act.TakesName) {
    // The file was acted on under the name above: nothing more to do or count.
    CloseHeldFile(copy.Held);
    run.Tell(row, true, copy.Before->Outcome, LeftNone, 0, 0, true);
    return;
  }
  // Without a kept file, the copy's own checks are all there is.
  if (problem == LeftNone)
    problem = ActBarrierOf(kept != nullptr ? kept->Held : copy.Held, copy.Held, act.Checked, copy.Error);
  if (problem == LeftNone && kept != nullptr && act.TakesFromOwner && !run.Settings->AcrossOwners &&
      !SameOwner(kept->Held, copy.Held)) {
    problem = LeftOtherOwner;
  }
  if (problem == LeftNone && kept != nullptr && act.Refuse != nullptr) problem = act.Refuse(run, *kept, copy);
  // Whatever the search sampled, the acts compare every chunk.
  if (problem == LeftNone && kept != nullptr && copy.Compare &&
      !CompareFileChunks(kept->Held.File, copy.Held.File, PrecisionFull, run.KeptBuffer, run.CopyBuffer)) {
    if (AbortRequested()) {
      // Stopped inside the comparison: this copy is not dealt with at all.
      CloseHeldFile(copy.Held);
      run.Totals.Stopped = true;
      return;
    }
    problem = LeftDiffers;
  }
  if (problem == LeftNone && kept != nullptr && !HeldAsOpened(copy.Held, copy.Opened)) problem = LeftChanged;
  if (problem == LeftNone && kept != nullptr && !HeldAsOpened(kept->Held, kept->Opened)) {
    // Without its kept file the group has nothing to keep: the rest is left.
    kept->Close();
    problem = LeftKeptUnavailable;
  }
  if (problem == LeftNone && copy.Done == act.Done) {
    if (!run.DryRun) problem = act.Step(run, kept, copy);
    if (problem == LeftNone) problem = act.Count(run, kept, copy);
  }
  CloseHeldFile(copy.Held);
  if (!ReasonKeepsError(problem)) copy.Error = 0;  // the reason says it all
  if (problem == LeftNone) run.NoteActed(copy, act.TakesName);
  run.Tell(row, true, problem != LeftNone ? OutcomeLeft : copy.Done, problem, copy.Error,
           problem == LeftNone ? copy.Bytes : 0, copy.Before != nullptr);
}

// A file the keep rules never act on, and why.
void TellKeptByRule(ActRun& run, size_t row, MemberRole role) {
  LeftReason why = role == RoleLink        ? LeftSymbolicLink
                   : role == RoleOutside   ? LeftOutside
                   : role == RoleProtected ? LeftInKeepFolder
                                           : LeftEmpty;
  run.Tell(row, false, OutcomeKeptByRule, why, 0);
}

// A protected file other than the kept one: the rules' protected folder, or
// a front end's choice to keep it, which needs no why.
void TellProtected(ActRun& run, size_t row) {
  if (run.Roles == nullptr) {
    TellKeptByRule(run, row, RoleProtected);
  } else {
    run.Tell(row, false, OutcomeKept, LeftNone, 0);
  }
}

// Rows first to end - 1 are one group that the caller gave no kept file.
void ActOnGroupGivenUp(ActRun& run, size_t first, size_t end, const std::vector<MemberRole>& roles) {
  for (size_t row = first; row < end && !run.Totals.Stopped; ++row) {
    MemberRole role = roles[row - first];
    if (role == RoleProtected) {
      TellProtected(run, row);
    } else if (role != RoleCopy) {
      TellKeptByRule(run, row, role);
    } else if (AbortRequested()) {
      run.Totals.Stopped = true;
    } else if (!run.Row.WithoutKept) {
      run.Tell(row, true, OutcomeLeft, LeftKeptUnavailable, 0);
    } else {
      ActOnCopy(run, row, nullptr);
    }
  }
}

// Rows first to end - 1 are one group.
void ActOnGroup(ActRun& run, size_t first, size_t end) {
  run.Acted.clear();
  std::vector<MemberRole> roles;
  if (run.Roles != nullptr) {
    roles.assign(run.Roles->begin() + static_cast<ptrdiff_t>(first), run.Roles->begin() + static_cast<ptrdiff_t>(end));
  } else {
    ChooseRoles(run.List, first, end, run.Places, roles);
  }
  auto role = [&](size_t row) { return roles[row - first]; };
  size_t keptRow = end;
  bool anyCopy = false;
  for (size_t row = first; row < end; ++row) {
    if (role(row) == RoleKept && keptRow == end) keptRow = row;
    anyCopy = anyCopy || role(row) == RoleCopy;
  }
  if (keptRow == end && anyCopy) {
    ActOnGroupGivenUp(run, first, end, roles);
    return;
  }
  if (!anyCopy) {
    // Nothing may be acted on: the kept file is not even opened.
    for (size_t row = first; row < end; ++row) {
      if (role(row) == RoleKept) {
        run.Tell(row, false, OutcomeKept, LeftNone, 0);
      } else if (role(row) == RoleProtected) {
        TellProtected(run, row);
      } else {
        TellKeptByRule(run, row, role(row));
      }
    }
    return;
  }
  // A deleted copy needs no rename, and a kept file that no one can delete
  // meanwhile is surely not lost with its copies.
  std::basic_string<WCHAR> keptPath;
  run.List.Path(keptRow, keptPath);
  KeptFile kept{keptPath.c_str(), run.List.Size(keptRow), run.Row.KeptShare, {}};
  int error = 0;
  LeftReason problem = kept.Open(error);
  std::vector<LeftoverBeside> leftovers;
  if (problem == LeftNone && kept.Opened.Links >= 2 && FileIdKnown(kept.Opened.Identity.Id)) {
    // Opened again afterwards, it must be the same file.
    HeldFileState before = kept.Opened;
    kept.Close();
    leftovers = UndoLinkLeftovers(run, first, end, keptPath.c_str(), before, roles);
    problem = kept.Open(error);
    if (problem == LeftNone && !SameFileId(kept.Opened.Identity, before.Identity)) {
      kept.Close();
      problem = LeftKeptUnavailable;
    }
  }
  // Kept through a link that leads out of the searched folders, its copies
  // would go for a file that is not the one chosen: the group stays whole.
  if (problem == LeftNone && run.Places.RoleOfHeld(kept.Path, kept.Held) == RoleOutside) {
    kept.Close();
    problem = LeftOutside;
  }
  for (size_t row = first; row < end && !run.Totals.Stopped; ++row) {
    if (row == keptRow) {
      // Without the kept file there is nothing to keep: the group stays whole.
      run.Tell(row, false, problem == LeftNone ? OutcomeKept : OutcomeLeft, problem, error);
    } else if (role(row) == RoleKept) {
      run.Tell(row, false, OutcomeKept, LeftNone, 0);
    } else if (role(row) == RoleProtected) {
      TellProtected(run, row);
    } else if (role(row) != RoleCopy) {
      TellKeptByRule(run, row, role(row));
    } else if (AbortRequested()) {
      run.Totals.Stopped = true;
    } else if (problem != LeftNone || !kept.IsOpen()) {
      run.Tell(row, true, OutcomeLeft, LeftKeptUnavailable, 0);
    } else {
      ActOnCopy(run, row, &kept);
    }
    if (row == first) TellLeftoversBeside(run, row, leftovers);
  }
  kept.Close();
}

}  // namespace

ActTotals ActOnGroups(const GroupList& list, const ActSettings& settings, FileActReporter report, void* context) {
  const ActRow* row = RowOf(settings.Act);
  if (row == nullptr) return ActTotals();  // no act: nothing to do
  KeepPlaces places(settings.Keep);
  ActProgress.FilesDone.store(0, std::memory_order_relaxed);
  ActProgress.FilesTotal.store(list.Count(), std::memory_order_relaxed);
  ComparisonBuffers buffers(1);
  ActRun run{
      list, *row, settings.DryRun, places, settings.Roles, report, context, buffers.Leader[0], buffers.Follower[0]};
  run.Settings = &settings;
  if (buffers.Pairs == 0) {
    run.Totals.Started = false;
    return run.Totals;
  }
  std::optional<MoveTargets> targets;
  if (settings.Act == GroupActMove) {
    run.MoveRoot = OpenToAsk(settings.MoveTo.c_str());
    if (run.MoveRoot == INVALID_HANDLE_VALUE) {
      run.Totals.Started = false;
      return run.Totals;
    }
    run.MoveTo = settings.MoveTo.c_str();
    targets.emplace(settings.Keep.SearchedFolders);
    run.Targets = &*targets;
  }
  for (size_t first = 0; first < list.Count() && !run.Totals.Stopped;) {
    if (AbortRequested()) {
      run.Totals.Stopped = true;
      break;
    }
    size_t end = first + 1;
    while (end < list.Count() && !list.StartsGroup(end)) ++end;
    ActOnGroup(run, first, end);
    first = end;
  }
  if (run.MoveRoot != INVALID_HANDLE_VALUE) CloseHandle(run.MoveRoot);
  return run.Totals;
}
