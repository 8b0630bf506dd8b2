// For each group: open the kept file as the comparison does, exclusively, and
// hold it while its copies are dealt with one by one. Each copy is opened the
// same way and must be another file than the kept one, of the size the search
// saw, and equal to it byte for byte; only then is it deleted (through the
// handle that compared it, so nothing can change in between) or replaced by a
// hard link to the kept file. Held so, the kept file cannot change or go
// meanwhile, so a group never loses its last file of those contents. Linking
// renames a new name of the kept file over the copy, which the system allows
// only when the kept file's holder shares deletion: then its names may move,
// but its contents stay out of reach, and each link is checked to be the kept
// file before it takes the copy's place.

#include "cli/group_acts.h"

#include "engine/content_compare.h"
#include "engine/file_identity.h"

ActProgressCounters ActProgress;

namespace {

// Tries at most this many temporary names beside one copy.
constexpr uint32_t TemporaryNameTries = 100;

struct ActRun {
  const GroupList& List;
  GroupAct Act;
  bool DryRun;
  FileActReporter Report;
  void* Context;
  BYTE* KeptBuffer;
  BYTE* CopyBuffer;
  ActTotals Totals;

  void Tell(size_t row, bool copy, FileOutcome outcome, LeftReason reason, DWORD error) {
    if (outcome == OutcomeDeleted || outcome == OutcomeLinked) {
      Totals.Acted += 1;
      uint64_t size = List.Size(row);
      Totals.BytesFreed = size > UINT64_MAX - Totals.BytesFreed ? UINT64_MAX : Totals.BytesFreed + size;
    } else if (outcome == OutcomeLeft && copy) {
      Totals.Left += 1;
    }
    ActProgress.FilesDone.fetch_add(1, std::memory_order_relaxed);
    if (Report != nullptr) Report(List, FileAct{row, outcome, reason, error}, Context);
  }
};

LeftReason OpenFailure(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return LeftGone;
    case ERROR_SHARING_VIOLATION:
      return LeftInUse;
    default:
      return LeftUnopenable;
  }
}

// Opens a member of a group as the comparison does and checks that it still
// has the size the search saw. On success the file stays open.
LeftReason OpenMember(LPCWSTR path, uint64_t size, DWORD alsoAccess, DWORD share, HANDLE& file, FileIdentity& identity,
                      DWORD& error) {
  file = OpenForComparison(path, alsoAccess, share);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return OpenFailure(error);
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!ReadIdentity(file, identity) || !GetFileInformationByHandle(file, &information)) {
    error = GetLastError();
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    return LeftUnopenable;
  }
  uint64_t now = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  if (now != size) {
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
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

// A name in the copy's own folder for the link before it takes the copy's
// place; false when it would not fit.
bool TemporaryNameBeside(LPCWSTR copy, uint32_t number, WCHAR (&name)[MAX_PATH]) {
  int length = lstrlenW(copy);
  int folderEnd = length;
  while (folderEnd > 0 && !IsSeparator(copy[folderEnd - 1])) --folderEnd;
  // The folder, "~pomiruka-", up to ten digits, ".tmp" and the zero.
  if (folderEnd + 10 + 10 + 4 + 1 > MAX_PATH) return false;
  lstrcpynW(name, copy, folderEnd + 1);
  wsprintfW(name + folderEnd, TEXT("~pomiruka-%u.tmp"), number);
  return true;
}

// The kept file of the group being dealt with, held open while it is.
struct KeptFile {
  LPCWSTR Path;
  uint64_t Size;
  DWORD Share;  // FILE_SHARE_DELETE when links to it are renamed, else 0
  HANDLE Handle = INVALID_HANDLE_VALUE;
  FileIdentity Identity{};

  LeftReason Open(DWORD& error) { return OpenMember(Path, Size, 0, Share, Handle, Identity, error); }
  void Close() {
    if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
    Handle = INVALID_HANDLE_VALUE;
  }
};

// Puts a hard link to the kept file in the copy's place: made under a new
// name beside the copy, then renamed over it, so the copy's path always holds
// the copy or the kept file. The kept file stays held throughout. Its names
// may have moved since it was opened, so the new link is first checked to be
// the held file; if it is not, the kept path names another file now, and
// kept is closed, so that the rest of its group is left too.
LeftReason LinkOver(KeptFile& kept, LPCWSTR copy, DWORD& error) {
  static uint32_t nextNumber = 0;
  WCHAR temporary[MAX_PATH];
  bool made = false;
  for (uint32_t tries = 0; tries < TemporaryNameTries; ++tries) {
    if (!TemporaryNameBeside(copy, nextNumber++, temporary)) return LeftPathTooLong;
    made = CreateHardLinkW(temporary, kept.Path, nullptr) != FALSE;
    if (made) break;
    error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
    if (error == ERROR_NOT_SAME_DEVICE) return LeftOtherVolume;
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return LeftNoHardLinks;
    return LeftLinkFailed;
  }
  if (!made) return LeftLinkFailed;
  FileIdentity linked{};
  if (!ReadPathIdentity(temporary, linked) || !(linked == kept.Identity)) {
    DeleteFileW(temporary);
    kept.Close();
    return LeftKeptUnavailable;
  }
  if (!MoveFileExW(temporary, copy, MOVEFILE_REPLACE_EXISTING)) {
    error = GetLastError();
    DeleteFileW(temporary);  // only the new name: the kept file keeps its own
    return LeftLinkFailed;
  }
  return LeftNone;
}

void ActOnCopy(ActRun& run, size_t row, KeptFile& kept) {
  const bool deleting = run.Act == GroupActDelete && !run.DryRun;
  HANDLE copy = INVALID_HANDLE_VALUE;
  FileIdentity copyFile{};
  DWORD error = 0;
  // Deleting through this very handle needs DELETE access from its open.
  LeftReason problem =
      OpenMember(run.List.Path(row), run.List.Size(row), deleting ? DELETE : 0, 0, copy, copyFile, error);
  if (problem == LeftNone && copyFile == kept.Identity) problem = LeftSameFile;
  // Whatever the search sampled, the acts compare every chunk.
  if (problem == LeftNone && !CompareFileChunks(kept.Handle, copy, PrecisionFull, run.KeptBuffer, run.CopyBuffer)) {
    if (AbortRequested()) {
      // Stopped inside the comparison: this copy is not dealt with at all.
      CloseHandle(copy);
      run.Totals.Stopped = true;
      return;
    }
    problem = LeftDiffers;
  }
  if (problem == LeftNone && run.Act == GroupActLink && copyFile.Volume != kept.Identity.Volume) {
    problem = LeftOtherVolume;
  }
  if (problem == LeftNone && deleting) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (!SetFileInformationByHandle(copy, FileDispositionInfo, &disposition, sizeof disposition)) {
      error = GetLastError();
      problem = LeftDeleteFailed;
    }
  }
  // On Windows the marked file goes with this close.
  if (copy != INVALID_HANDLE_VALUE) CloseHandle(copy);
  if (problem == LeftNone && run.Act == GroupActLink && !run.DryRun) {
    problem = LinkOver(kept, run.List.Path(row), error);
  }
  FileOutcome outcome = problem != LeftNone ? OutcomeLeft : run.Act == GroupActDelete ? OutcomeDeleted : OutcomeLinked;
  run.Tell(row, true, outcome, problem, error);
}

// Rows first to end - 1 are one group, its kept file first.
void ActOnGroup(ActRun& run, size_t first, size_t end) {
  // A deleted copy needs no rename, and a kept file that no one can delete
  // meanwhile is surely not lost with its copies.
  KeptFile kept{run.List.Path(first), run.List.Size(first), run.Act == GroupActLink ? FILE_SHARE_DELETE : 0u};
  DWORD error = 0;
  LeftReason problem = kept.Open(error);
  if (problem != LeftNone) {
    // Without the kept file there is nothing to keep: the group stays whole.
    run.Tell(first, false, OutcomeLeft, problem, error);
    for (size_t row = first + 1; row < end; ++row) run.Tell(row, true, OutcomeLeft, LeftKeptUnavailable, 0);
    return;
  }
  run.Tell(first, false, OutcomeKept, LeftNone, 0);
  for (size_t row = first + 1; row < end && !run.Totals.Stopped; ++row) {
    if (AbortRequested()) {
      run.Totals.Stopped = true;
      break;
    }
    if (kept.Handle == INVALID_HANDLE_VALUE) {
      run.Tell(row, true, OutcomeLeft, LeftKeptUnavailable, 0);
      continue;
    }
    ActOnCopy(run, row, kept);
  }
  kept.Close();
}

}  // namespace

ActTotals ActOnGroups(const GroupList& list, GroupAct act, bool dryRun, FileActReporter report, void* context) {
  ActRun run{list, act, dryRun, report, context, nullptr, nullptr, ActTotals()};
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
