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

#include <cstring>

#include "engine/content_compare.h"
#include "engine/file_identity.h"
#include "platform/held_files.h"

ActProgressCounters ActProgress;

namespace {

// Tries at most this many temporary names beside one copy.
constexpr uint32_t TemporaryNameTries = 100;

// A copy acted on in the group being dealt with, known by its identity, so
// that another name of it is counted with it.
struct ActedFile {
  FileId Identity;
  uint32_t NamesGone;  // of its names, those this run deleted or linked over (a dry run: would)
  FileOutcome Outcome;
};

struct ActRun {
  const GroupList& List;
  GroupAct Act;
  bool DryRun;
  const KeepPlaces& Places;
  const std::vector<MemberRole>* Roles;  // the caller's, or null
  FileActReporter Report;
  void* Context;
  BYTE* KeptBuffer;
  BYTE* CopyBuffer;
  ActTotals Totals;
  WCHAR TemporaryName[32] = {};       // the last one an act took
  std::vector<ActedFile> Acted = {};  // this group's

  // bytes: freed, or for a clone shared; otherName: counted with a copy told before.
  void Tell(size_t row, bool copy, FileOutcome outcome, LeftReason reason, int error, uint64_t bytes = 0,
            bool otherName = false) {
    if (outcome == OutcomeAlreadyShared && !otherName) Totals.AlreadyShared += 1;
    if (outcome == OutcomeDeleted || outcome == OutcomeLinked || outcome == OutcomeCloned) {
      if (!otherName) Totals.Acted += 1;
      Totals.BytesFreed = bytes > UINT64_MAX - Totals.BytesFreed ? UINT64_MAX : Totals.BytesFreed + bytes;
    } else if (outcome == OutcomeLeft && copy) {
      Totals.Left += 1;
    }
    ActProgress.FilesDone.fetch_add(1, std::memory_order_relaxed);
    LPCWSTR aside = reason == LeftUnderTemporaryName || reason == LeftTemporaryStays ? TemporaryName : nullptr;
    if (Report != nullptr) Report(List, FileAct{row, outcome, reason, error, aside, otherName}, Context);
  }

  // Only a copy whose identity outlasts its handle is known again by it: on
  // a network or redirected drive a closed copy's id may be another's by now.
  ActedFile* ActedBefore(const HeldFileState& state, bool lasting) {
    if (!lasting) return nullptr;
    for (ActedFile& file : Acted) {
      if (SameFileId(file.Identity, state.Identity)) return &file;
    }
    return nullptr;
  }
  // Notes a copy acted on; its name gone, when the act takes it.
  void NoteActed(ActedFile* before, const HeldFileState& state, bool lasting, FileOutcome outcome) {
    uint32_t gone = outcome == OutcomeDeleted || outcome == OutcomeLinked ? 1 : 0;
    if (before != nullptr) {
      before->NamesGone += gone;
    } else if (lasting) {
      Acted.push_back({state.Identity, gone, outcome});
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

// Whether two held files may be one file seen through two file systems: an
// overlay, a FUSE view or a network mount of a local folder gives another
// volume but the file's own number and times. Taken as one whenever the
// system cannot show they are two; a FUSE file system that numbers its files
// anew and shows other times cannot be told from a copy.
bool MayBeOneFile(const HeldFile& a, const HeldFileState& aState, const HeldFile& b, const HeldFileState& bState) {
  const FileId& aId = aState.Identity;
  const FileId& bId = bState.Identity;
  if (SameFileId(aId, bId)) return true;
  // Held at once on one volume, one file could not have been opened twice.
  if (aId.Volume == bId.Volume) return false;
  // A number that is no number may be the same one.
  bool sameNumber = !FileIdKnown(aId.Id) || !FileIdKnown(bId.Id) || std::memcmp(aId.Id, bId.Id, sizeof aId.Id) == 0;
  bool sameNumberAndTimes = sameNumber && aState.Size == bState.Size && aState.WriteTime == bState.WriteTime &&
                            aState.ChangeTime == bState.ChangeTime;
  return sameNumberAndTimes || HeldFilesOnStackedVolumes(a, b);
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

bool IsSeparator(WCHAR c) {
#ifdef _WIN32
  // A folder typed with slashes keeps them in front of the walk's backslashes.
  if (c == '/') return true;
#endif
  return c == PATH_SEPARATOR[0];
}

// Whether a temporary name for the link fits beside the copy, as a path of
// at most 259 characters: its folder, "~pomiruka-", TemporaryNameDigits digits, ".tmp".
bool TemporaryNameFits(LPCWSTR copy) {
  int folderEnd = lstrlenW(copy);
  while (folderEnd > 0 && !IsSeparator(copy[folderEnd - 1])) --folderEnd;
  return folderEnd + lstrlenW(LinkTemporaryStart) + TemporaryNameDigits + lstrlenW(LinkTemporaryEnd) + 1 <= MAX_PATH;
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

  // Still there, under its own name, and unchanged since it was opened: a
  // program that does not ask for the share may have removed or rewritten it.
  bool AsOpened() const {
    HeldFileState now;
    return ReadHeldFileState(Held, now) && now.Links > 0 && now.Size == Opened.Size &&
           now.WriteTime == Opened.WriteTime && now.ChangeTime == Opened.ChangeTime && HeldNameNamesFile(Held);
  }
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
  wsprintfW(name, TEXT("%s%s%s"), LinkTemporaryStart, digits, LinkTemporaryEnd);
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
LeftReason LinkOver(ActRun& run, KeptFile& kept, HeldFile& copy, int& error) {
  for (uint32_t tries = 0; tries < TemporaryNameTries; ++tries) {
    if (!NextTemporaryName(run.TemporaryName)) {
      error = LastSystemError();
      return LeftLinkFailed;
    }
    bool linked = LinkHeldFileOver(kept.Held, copy, run.TemporaryName) != FALSE;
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

// Deletes the copy, through a free temporary name where the system moves it
// there first.
LeftReason DeleteCopy(ActRun& run, HeldFile& copy, int& error) {
  for (uint32_t tries = 0; tries < TemporaryNameTries; ++tries) {
    if (!NextTemporaryName(run.TemporaryName)) {
      error = LastSystemError();
      return LeftDeleteFailed;
    }
    if (DeleteHeldFile(copy, run.TemporaryName)) return LeftNone;
    DWORD why = GetLastError();
    error = LastSystemError();
    if (why != ERROR_ALREADY_EXISTS) return ActFailure(why, LeftDeleteFailed, error);
  }
  return LeftDeleteFailed;
}

// What would keep a true copy from being linked, found before any act, so a
// dry run finds it too.
LeftReason LinkRefusal(const KeptFile& kept, const HeldFile& copy, const HeldFileState& copyState, LPCWSTR path) {
  if (copyState.Identity.Volume != kept.Opened.Identity.Volume) return LeftOtherVolume;
  if (!VolumeHasHardLinks(copy)) return LeftNoHardLinks;
  if (!SameOwnerAndPermissions(kept.Held, copy)) return LeftOwnerDiffers;
  HeldFileMarks keptMarks{}, copyMarks{};
  if (!ReadHeldFileMarks(kept.Held, keptMarks) || !ReadHeldFileMarks(copy, copyMarks) ||
      keptMarks.Encrypted != copyMarks.Encrypted || keptMarks.ZoneIdentifier != copyMarks.ZoneIdentifier ||
      (keptMarks.ZoneIdentifier && !SameZoneIdentifiers(kept.Held, copy))) {
    return LeftUnlikeMarks;
  }
  if (!TemporaryNameFits(path)) return LeftPathTooLong;
  return LeftNone;
}

// What would keep a true copy from being cloned, found before any act, so a
// dry run finds it too: a file system that cannot share blocks is known by
// its kind, though whether it takes these two is known only by trying.
LeftReason CloneRefusal(const KeptFile& kept, const HeldFile& copy, const HeldFileState& copyState) {
  if (copyState.Identity.Volume != kept.Opened.Identity.Volume || !VolumeCanShareBlocks(copy)) return LeftCannotShare;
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
  }
  return LeftUnopenable;
}

HeldAct HeldActOf(GroupAct act) {
  return act == GroupActLink ? HeldActLink : act == GroupActClone ? HeldActClone : HeldActDelete;
}

// The first refusal the system would make of the act, asked the same way in
// a dry run and a real run.
LeftReason ActBarrierOf(const HeldFile& kept, const HeldFile& copy, GroupAct act, int& error) {
  int why = 0;
  LeftReason reason = BarrierReason(CheckHeldAct(kept, copy, HeldActOf(act), why));
  if (reason != LeftNone) error = why;
  return reason;
}

LeftReason CloneOver(const KeptFile& kept, const HeldFile& copy, uint64_t size, FileOutcome& outcome, int& error) {
  switch (CloneHeldFileFrom(kept.Held, copy, size)) {
    case CloneShared:
      return LeftNone;
    case CloneAlreadyShared:
      outcome = OutcomeAlreadyShared;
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
  error = LastSystemError();
  return LeftCloneFailed;
}

// The bytes a clone shares, as the system's map shows them: those that lie
// in blocks before it (a dry run), those that lie in the kept file's after it.
// Where the map cannot be read, the file's size.
uint64_t SharingBytes(const KeptFile& kept, const HeldFile& copy, bool shared, uint64_t size) {
  HeldSharing sharing;
  if (!ReadHeldSharing(kept.Held, copy, sharing)) return size;
  return shared ? sharing.SharedBytes : sharing.DataBytes;
}

// Whether the copy is still as it was opened and compared: a writer that does
// not ask for the share may have changed it, or its name moved meanwhile.
bool CopyAsCompared(const HeldFile& copy, const HeldFileState& opened) {
  HeldFileState now;
  return ReadHeldFileState(copy, now) && now.Links > 0 && now.Size == opened.Size &&
         now.WriteTime == opened.WriteTime && now.ChangeTime == opened.ChangeTime && HeldNameNamesFile(copy);
}

FileOutcome DoneOutcome(GroupAct act) {
  return act == GroupActDelete ? OutcomeDeleted : act == GroupActLink ? OutcomeLinked : OutcomeCloned;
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
      return true;
    default:
      return false;
  }
}

// The handle's access the act needs, asked by the dry run too: a copy the
// act could not open so is left by both alike.
DWORD ActAccess(GroupAct act) { return act == GroupActClone ? CloneCopyAccess : DELETE; }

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

void ActOnCopy(ActRun& run, size_t row, KeptFile& kept) {
  const bool cloning = run.Act == GroupActClone;
  WCHAR path[MAX_PATH];
  run.List.Path(row, path);
  HeldFile copy;
  HeldFileState opened{};
  int error = 0;
  // Perhaps an earlier run's leftover: never acted on, by its name.
  if (IsLinkTemporaryName(path)) {
    run.Tell(row, false, OutcomeKeptByRule, LeftTemporaryName, 0);
    return;
  }
  LeftReason problem = OpenMember(path, run.List.Size(row), ActAccess(run.Act), 0, copy, opened, error);
  if (problem == LeftNone && HeldInProtectedPlace(run, row, path, copy, problem)) return;
  if (problem == LeftNone && HeldKeptByRule(run, row, copy)) return;
  if (problem == LeftNone && MayBeOneFile(copy, opened, kept.Held, kept.Opened)) problem = LeftSameFile;
  const bool lasting = problem == LeftNone && IdKnownPastClose(copy, opened);
  ActedFile* before = problem == LeftNone ? run.ActedBefore(opened, lasting) : nullptr;
  if (before != nullptr && cloning) {
    // Its data was shared under the name above: nothing more to do or count.
    CloseHeldFile(copy);
    run.Tell(row, true, before->Outcome, LeftNone, 0, 0, true);
    return;
  }
  if (problem == LeftNone) problem = ActBarrierOf(kept.Held, copy, run.Act, error);
  if (problem == LeftNone && cloning) problem = CloneRefusal(kept, copy, opened);
  HeldSharing sharing;
  bool looksShared = false;
  if (problem == LeftNone && cloning && ReadHeldSharing(kept.Held, copy, sharing)) {
    if (!sharing.Shareable) problem = LeftNotShareable;
    looksShared = sharing.DataBytes > 0 && sharing.SharedBytes == sharing.DataBytes;
  }
  // Whatever the search sampled, the acts compare every chunk; a clone's
  // kernel compares the bytes itself, under its locks, where it can. Blocks
  // that look shared are taken as shared only once the two are found equal.
  bool compare = !(cloning && !run.DryRun && CloneComparesBytes && !looksShared);
  if (problem == LeftNone && compare &&
      !CompareFileChunks(kept.Held.File, copy.File, PrecisionFull, run.KeptBuffer, run.CopyBuffer)) {
    if (AbortRequested()) {
      // Stopped inside the comparison: this copy is not dealt with at all.
      CloseHeldFile(copy);
      run.Totals.Stopped = true;
      return;
    }
    problem = LeftDiffers;
  }
  FileOutcome done = looksShared ? OutcomeAlreadyShared : DoneOutcome(run.Act);
  if (problem == LeftNone && run.Act == GroupActLink) problem = LinkRefusal(kept, copy, opened, path);
  if (problem == LeftNone && !CopyAsCompared(copy, opened)) problem = LeftChanged;
  if (problem == LeftNone && !kept.AsOpened()) {
    // Without its kept file the group has nothing to keep: the rest is left.
    kept.Close();
    problem = LeftKeptUnavailable;
  }
  uint64_t bytes = 0;
  if (problem == LeftNone && done != OutcomeAlreadyShared) {
    if (cloning) {
      if (!run.DryRun) problem = CloneOver(kept, copy, opened.Size, done, error);
      bytes = problem == LeftNone ? SharingBytes(kept, copy, !run.DryRun, opened.Size) : 0;
      // The system may say yes and share nothing (btrfs, of data kept inline).
      if (problem == LeftNone && done == OutcomeCloned && bytes == 0 && sharing.DataBytes > 0) {
        problem = LeftNothingShared;
      }
    } else {
      bytes = run.FreedByName(opened, before);
      if (run.DryRun) {
      } else if (run.Act == GroupActDelete) {
        problem = DeleteCopy(run, copy, error);
      } else if (run.Act == GroupActLink) {
        problem = LinkOver(run, kept, copy, error);
      }
    }
  }
  CloseHeldFile(copy);
  if (problem != LeftNone && !ReasonKeepsError(problem)) error = 0;  // the reason says it all
  if (problem == LeftNone) run.NoteActed(before, opened, lasting, done);
  run.Tell(row, true, problem != LeftNone ? OutcomeLeft : done, problem, error, problem == LeftNone ? bytes : 0,
           before != nullptr);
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

// A copy of a group given up whole: with no kept file to compare it with,
// only that it is still the file of the size the search saw, no link.
void DeleteLoneCopy(ActRun& run, size_t row) {
  HeldFile copy;
  HeldFileState opened{};
  int error = 0;
  WCHAR path[MAX_PATH];
  run.List.Path(row, path);
  if (IsLinkTemporaryName(path)) {
    run.Tell(row, false, OutcomeKeptByRule, LeftTemporaryName, 0);
    return;
  }
  LeftReason problem = OpenMember(path, run.List.Size(row), DELETE, 0, copy, opened, error);
  if (problem == LeftNone && HeldInProtectedPlace(run, row, path, copy, problem)) return;
  if (problem == LeftNone && HeldKeptByRule(run, row, copy)) return;
  const bool lasting = problem == LeftNone && IdKnownPastClose(copy, opened);
  ActedFile* before = problem == LeftNone ? run.ActedBefore(opened, lasting) : nullptr;
  // Nothing else is kept: the copy's own checks are all there is.
  if (problem == LeftNone) problem = ActBarrierOf(copy, copy, GroupActDelete, error);
  uint64_t bytes = problem == LeftNone ? run.FreedByName(opened, before) : 0;
  if (problem == LeftNone && !run.DryRun) problem = DeleteCopy(run, copy, error);
  CloseHeldFile(copy);
  if (!ReasonKeepsError(problem)) error = 0;
  if (problem == LeftNone) run.NoteActed(before, opened, lasting, OutcomeDeleted);
  run.Tell(row, true, problem == LeftNone ? OutcomeDeleted : OutcomeLeft, problem, error, bytes, before != nullptr);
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
    } else if (run.Act != GroupActDelete) {
      run.Tell(row, true, OutcomeLeft, LeftKeptUnavailable, 0);
    } else {
      DeleteLoneCopy(run, row);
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
  WCHAR keptPath[MAX_PATH];
  run.List.Path(keptRow, keptPath);
  KeptFile kept{keptPath, run.List.Size(keptRow), run.Act == GroupActLink ? FILE_SHARE_DELETE : 0u, {}};
  int error = 0;
  LeftReason problem = kept.Open(error);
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
      ActOnCopy(run, row, kept);
    }
  }
  kept.Close();
}

}  // namespace

ActTotals ActOnGroups(const GroupList& list, const ActSettings& settings, FileActReporter report, void* context) {
  KeepPlaces places(settings.Keep);
  ActRun run{list,   settings.Act, settings.DryRun, places,  settings.Roles,
             report, context,      nullptr,         nullptr, ActTotals()};
  ActProgress.FilesDone.store(0, std::memory_order_relaxed);
  ActProgress.FilesTotal.store(list.Count(), std::memory_order_relaxed);
  run.KeptBuffer = static_cast<BYTE*>(VirtualAlloc(nullptr, ChunkSize, MEM_COMMIT, PAGE_READWRITE));
  run.CopyBuffer = static_cast<BYTE*>(VirtualAlloc(nullptr, ChunkSize, MEM_COMMIT, PAGE_READWRITE));
  if (run.KeptBuffer == nullptr || run.CopyBuffer == nullptr) {
    if (run.KeptBuffer != nullptr) VirtualFree(run.KeptBuffer, 0, MEM_RELEASE);
    if (run.CopyBuffer != nullptr) VirtualFree(run.CopyBuffer, 0, MEM_RELEASE);
    run.Totals.Started = false;
    return run.Totals;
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
  VirtualFree(run.CopyBuffer, 0, MEM_RELEASE);
  VirtualFree(run.KeptBuffer, 0, MEM_RELEASE);
  return run.Totals;
}
