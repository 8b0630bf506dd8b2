/*
 * Gathers failures from several threads in one list behind one mutex. Noting only appends and
 * marks the list unsorted. The sort waits for the next read, so many notes cost one sort.
 */
#include "engine/skipped_paths.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex Lock;
std::vector<SkippedPath> Skipped;
bool Sorted = true;

}  // namespace

SkippedReason ReasonOf(const SkippedPath& skipped) {
  switch (skipped.Code) {
    case ERROR_ACCESS_DENIED:
      return SkippedPermissionDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return SkippedGone;
    case ERROR_SHARING_VIOLATION:
#ifdef _WIN32
    case ERROR_LOCK_VIOLATION:
      return SkippedInUse;
#else
      return SkippedLocked;  // the only sharing our own calls refuse is another program's flock
#endif
    default:
      return SkippedReadError;
  }
}

void ClearSkippedPaths() {
  std::lock_guard<std::mutex> hold(Lock);
  Skipped.clear();
  Sorted = true;
}

void NoteSkippedPath(LPCWSTR path, SkippedKind kind, DWORD code, int systemError, uint64_t order) {
  // Copied before the lock is taken, so the allocation does not hold up other threads.
  std::basic_string<WCHAR> copy(path, static_cast<size_t>(lstrlenW(path)));
  std::lock_guard<std::mutex> hold(Lock);
  Skipped.push_back({std::move(copy), kind, code, systemError, order});
  Sorted = false;
}

// The lock ends with the call, not with the caller's use of the reference: a later note or clear
// changes the same vector.
const std::vector<SkippedPath>& SkippedPaths() {
  std::lock_guard<std::mutex> hold(Lock);
  // The threads note in the order they finish; the list keeps the search's.
  if (!Sorted) {
    std::stable_sort(Skipped.begin(), Skipped.end(),
                     [](const SkippedPath& a, const SkippedPath& b) { return a.Order < b.Order; });
    Sorted = true;
  }
  return Skipped;
}
