// The delete command's work, in three steps on two threads: the ticks are
// read into a list of the groups that have ticked rows (user-interface
// thread), the acts run over that list with the ticks as roles (worker), and
// what became of each row reaches its check box (user-interface thread, after
// the worker's end). The worker writes only into Work.
#include "ui/checked_delete.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/group_acts.h"
#include "engine/scan_progress.h"
#include "ui/search_progress.h"
#include "ui/status_messages.h"
#include "ui/ui_state.h"
#include "platform/exact_paths.h"

namespace {

enum RowOutcome : uint8_t { RowUntouched, RowDeleted, RowLeft };

// One delete's work. Before the worker starts the user-interface thread fills
// the list and what goes with it; then the worker alone writes the roles, the
// outcomes and the totals, which the user-interface thread reads only after
// the worker has ended.
struct DeleteWork {
  GroupList List;                   // every group with a ticked row, its deleted rows left out
  std::vector<uint32_t> TableRows;  // the ResultTable row of each list row
  std::vector<uint8_t> Ticked;      // of each list row
  std::vector<uint8_t> GivenUp;     // of each list row: its group is ticked whole and goes whole
  std::vector<MemberRole> Roles;
  std::vector<uint8_t> Outcomes;  // RowOutcome of each list row
  ActTotals Totals;
  uint64_t TickedCount = 0;
  uint64_t WorkTotal = 0;
  // ScanProgress.BytesRead when the worker started, and at its last report.
  uint64_t ReadAtStart = 0;
  uint64_t ReadAtLastReport = 0;
  // Read on each timer tick while the worker runs.
  std::atomic<uint64_t> Checked{0};
  std::atomic<uint64_t> WorkFinished{0};
  // Stored last by the worker: whatever it wrote before is then seen.
  std::atomic<bool> Finished{false};
};

DeleteWork Work;

// A ticked file is compared byte for byte with its kept file, both read in
// full: twice its size in bytes, and one more so that a file of no bytes, or
// one that is not compared, still counts.
uint64_t WorkOf(uint64_t size) { return size > (UINT64_MAX - 1) / 2 ? UINT64_MAX / 2 : 2 * size + 1; }

// The ticked rows and all the rows that take part, of one group.
void CountGroup(uint32_t first, uint32_t end, uint32_t& ticked, uint32_t& takingPart) {
  ticked = takingPart = 0;
  for (uint32_t row = first; row < end; ++row) {
    if (!RowTakesPart(row)) continue;
    takingPart += 1;
    if (RowTicked(row)) ticked += 1;
  }
}

// The default button is Cancel: the user's files are kept unless asked.
bool AskAboutWholeGroups(HWND window, uint32_t groups) {
  WCHAR number[32], text[160];
  FormatCount(groups, number, 32);
  wsprintfW(text, TEXT("%s 個のグループでは、すべてのファイルが選ばれています。それらも残さず削除しますか？"), number);
  return MessageBoxW(window, text, APP_NAME, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDCANCEL;
}

void ClearWork() {
  Work.List = GroupList();
  Work.TableRows.clear();
  Work.Ticked.clear();
  Work.GivenUp.clear();
  Work.Roles.clear();
  Work.Outcomes.clear();
  Work.Totals = ActTotals();
  Work.TickedCount = 0;
  Work.WorkTotal = 0;
  Work.Checked.store(0, std::memory_order_relaxed);
  Work.WorkFinished.store(0, std::memory_order_relaxed);
  Work.Finished.store(false, std::memory_order_relaxed);
}

void AddGroup(uint32_t first, uint32_t end, bool givenUp) {
  for (uint32_t row = first; row < end; ++row) {
    if (!RowTakesPart(row)) continue;
    const bool ticked = RowTicked(row);
    Work.List.Add(ResultTable[row]);
    Work.TableRows.push_back(row);
    Work.Ticked.push_back(ticked ? 1 : 0);
    Work.GivenUp.push_back(givenUp ? 1 : 0);
    if (ticked) {
      Work.TickedCount += 1;
      Work.WorkTotal += WorkOf(ResultTable[row].Size);
    }
  }
}

// Still there as a plain file: a link's own name is no file to keep.
bool StillThere(LPCWSTR path) {
  const DWORD attributes = GetFileAttributesW(OpenName(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// Rows first to end - 1 of the list, one group with a ticked row: the ticked
// rows are its copies. Of the unticked ones the first still there is kept,
// the others are kept as they are. When none is still there the first is
// kept anyway, so that the acts, failing to open it, leave the group whole.
void GiveRoles(size_t first, size_t end) {
  size_t kept = end;
  size_t firstUnticked = end;
  for (size_t row = first; row < end; ++row) {
    Work.Roles[row] = Work.Ticked[row] ? RoleCopy : RoleProtected;
    if (Work.Ticked[row] || Work.GivenUp[row]) continue;
    if (firstUnticked == end) firstUnticked = row;
    if (kept != end) continue;
    std::basic_string<WCHAR> path;
    Work.List.Path(row, path);
    if (StillThere(path.c_str())) kept = row;
  }
  if (kept == end) kept = firstUnticked;
  // A group given up whole has no kept file: the acts then only check that
  // each copy is still the file the search saw.
  if (kept != end) Work.Roles[kept] = RoleKept;
}

// On the worker, once per file, in list order.
void ReportFile(const GroupList& list, const FileAct& act, void*) {
  const size_t row = act.Row;
  // A file kept by rule (another name of the kept file, say) was not deleted
  // either: ticked, it is one the user is told was left.
  const bool left = act.Outcome == OutcomeLeft || act.Outcome == OutcomeKeptByRule;
  Work.Outcomes[row] = act.Outcome == OutcomeDeleted ? RowDeleted : left ? RowLeft : RowUntouched;
  // What the comparison of this file did not read is its share of the work
  // still to count; both counters only grow, so the bar never shrinks.
  const uint64_t readNow = ScanProgress.BytesRead.load(std::memory_order_relaxed);
  if (Work.Roles[row] == RoleCopy) {
    const uint64_t work = WorkOf(list.Size(row));
    const uint64_t read = readNow - Work.ReadAtLastReport;
    Work.WorkFinished.fetch_add(read < work ? work - read : 0, std::memory_order_relaxed);
    Work.Checked.fetch_add(1, std::memory_order_relaxed);
  }
  Work.ReadAtLastReport = readNow;
}

void ShowRowCheckBoxes(bool shown) {
  const uint32_t count = ResultCount.load(std::memory_order_acquire);
  // A hidden box cannot keep the focus: the panel takes it, with its keys.
  HWND focus = GetFocus();
  if (!shown && focus != nullptr && GetParent(focus) == ResultsPanel) SetFocus(ResultsPanel);
  SendMessageW(ResultsPanel, WM_SETREDRAW, FALSE, 0);
  for (uint32_t row = 0; row < count && row < ResultCapacity; ++row)
    if (CheckBoxTable[row] != nullptr) ShowWindow(CheckBoxTable[row], shown ? SW_SHOWNA : SW_HIDE);
  SendMessageW(ResultsPanel, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(ResultsPanel, nullptr, TRUE);
}

}  // namespace

bool PrepareCheckedDelete(HWND window) {
  ClearWork();
  const uint32_t count = ResultCount.load(std::memory_order_acquire);
  uint32_t tickedRows = 0;
  uint32_t wholeGroups = 0;
  for (uint32_t first = 0; first < count; first = GroupEnd(first, count)) {
    uint32_t ticked, takingPart;
    CountGroup(first, GroupEnd(first, count), ticked, takingPart);
    tickedRows += ticked;
    if (ticked != 0 && ticked == takingPart) wholeGroups += 1;
  }
  if (tickedRows == 0) {
    ScanStatus = StatusNoSelection;
    ShowStatusMessage(ScanStatus, window);
    return false;
  }
  const bool wholeToo = wholeGroups != 0 && AskAboutWholeGroups(window, wholeGroups);

  for (uint32_t first = 0; first < count; first = GroupEnd(first, count)) {
    const uint32_t end = GroupEnd(first, count);
    uint32_t ticked, takingPart;
    CountGroup(first, end, ticked, takingPart);
    const bool whole = ticked == takingPart;
    // A group ticked whole and kept on request stays as it is, ticked.
    if (ticked == 0 || (whole && !wholeToo)) continue;
    AddGroup(first, end, whole);
  }
  // Only groups ticked whole, all of them kept: nothing to do, as asked.
  if (Work.List.Count() == 0) return false;
  Work.Roles.assign(Work.List.Count(), RoleProtected);
  Work.Outcomes.assign(Work.List.Count(), RowUntouched);
  Work.ReadAtStart = ScanProgress.BytesRead.load(std::memory_order_relaxed);
  Work.ReadAtLastReport = Work.ReadAtStart;
  return true;
}

DWORD WINAPI CheckedDeleteJob(LPVOID) {
  size_t first = 0;
  while (first < Work.List.Count()) {
    size_t end = first + 1;
    while (end < Work.List.Count() && !Work.List.StartsGroup(end)) ++end;
    GiveRoles(first, end);
    first = end;
  }
  ActSettings settings;
  settings.Act = GroupActDelete;
  settings.Roles = &Work.Roles;
  Work.Totals = ActOnGroups(Work.List, settings, ReportFile, nullptr);
  Work.Finished.store(true, std::memory_order_release);
  return 0;
}

void BeginCheckedDelete(HWND window) {
  ShowRowCheckBoxes(false);
  BeginDeleteProgress(window, Work.TickedCount, Work.WorkTotal);
}

void UpdateCheckedDelete(HWND window) {
  const uint64_t read = ScanProgress.BytesRead.load(std::memory_order_relaxed) - Work.ReadAtStart;
  const uint64_t done = read + Work.WorkFinished.load(std::memory_order_relaxed);
  UpdateDeleteProgress(window, Work.Checked.load(std::memory_order_relaxed), Work.TickedCount, read, done,
                       Work.WorkTotal);
}

// A file left for any reason, or a delete that could not begin, says that
// some were not deleted; a stop says so first, and what went stays gone.
void FinishCheckedDelete(HWND) {
  const bool finished = Work.Finished.load(std::memory_order_acquire);
  bool deleted = false;
  bool left = !finished || !Work.Totals.Started;
  for (size_t row = 0; row < Work.List.Count(); ++row) {
    if (!Work.Ticked[row]) continue;
    HWND box = CheckBoxTable[Work.TableRows[row]];
    if (Work.Outcomes[row] == RowDeleted) {
      SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
      EnableWindow(box, FALSE);
      deleted = true;
    } else if (Work.Outcomes[row] == RowLeft) {
      left = true;
    }
  }
  ScanStatus = Work.Totals.Stopped ? StatusAborted
               : left              ? StatusSomeNotDeleted
               : deleted           ? StatusCompleted
                                   : StatusNoSelection;
  ShowRowCheckBoxes(true);
}
