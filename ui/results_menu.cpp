// The pop-up menu of the results panel. Its keep rules are those of the
// terminal front end's acts (engine/keep_choice.h), so that a row the window
// leaves unticked by a rule is the file the same rule keeps there. Rows whose
// files were deleted take no part: they stay unticked and disabled.
#include "ui/results_menu.h"

// After the header above, which sets the program up for the wide calls.
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "engine/group_list.h"
#include "engine/keep_choice.h"
#include "engine/scan_job.h"
#include "ui/ui_state.h"

void (*ShowFileInFolder)(LPCWSTR folder, LPCWSTR file) = ShowFileInFolderWithShell;

namespace {

using Path = std::basic_string<WCHAR>;

// By ResultTable row; written by the search's worker before it ends, read by
// the window's thread after it has seen the worker end.
std::vector<MemberFacts> RowFacts;
// The searched folder's real path and place, read by the worker with
// RowFacts; before that the menu reads them itself.
KeepPlaces SearchedPlaces{KeepSettings{}};
bool SearchedPlacesRead = false;

KeepSettings SearchedSettings(KeepRule rule) {
  KeepSettings settings;
  settings.Rule = rule;
  if (SearchedFolder[0] != 0) settings.SearchedFolders.push_back(SearchedFolder);
  return settings;
}

void SetTicked(uint32_t row, bool ticked) {
  SendMessageW(CheckBoxTable[row], BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Every group's ticks replaced by the rule's choice: all but its kept file,
// and never a file the acts would leave anyway (a link's own name, a file
// reached from outside the searched folder).
void TickAllButKept(KeepRule rule) {
  const uint32_t count = ResultCount.load(std::memory_order_acquire);
  GroupList list;
  std::vector<uint32_t> tableRows;
  std::vector<MemberFacts> facts;
  for (uint32_t row = 0; row < count; ++row) {
    if (!RowTakesPart(row)) continue;
    list.Add(ResultTable[row]);
    tableRows.push_back(row);
    // Read at the search's end; a list that has none (never so after a search) reads them now.
    facts.push_back(row < RowFacts.size() ? RowFacts[row] : ReadMemberFacts(ResultTable[row].Path, true));
  }
  const KeepPlaces places = SearchedPlacesRead ? SearchedPlaces.WithRule(rule) : KeepPlaces(SearchedSettings(rule));
  std::vector<MemberRole> roles;
  size_t first = 0;
  while (first < list.Count()) {
    size_t end = first + 1;
    while (end < list.Count() && !list.StartsGroup(end)) ++end;
    ChooseRoles(list, first, end, places, facts.data() + first, roles);
    for (size_t row = first; row < end; ++row) SetTicked(tableRows[row], roles[row - first] == RoleCopy);
    first = end;
  }
}

// The rows in folder, or below it, are ticked, but a group keeps at least
// one unticked row: when all its unticked rows lie there, the first stays.
void TickInFolder(const Path& folder) {
  const uint32_t count = ResultCount.load(std::memory_order_acquire);
  for (uint32_t first = 0; first < count; first = GroupEnd(first, count)) {
    const uint32_t end = GroupEnd(first, count);
    bool untickedOutside = false;
    uint32_t firstInside = end;
    for (uint32_t row = first; row < end; ++row) {
      if (!RowTakesPart(row) || RowTicked(row)) continue;
      if (PathLiesIn(ResultTable[row].Path, folder)) {
        if (firstInside == end) firstInside = row;
      } else {
        untickedOutside = true;
      }
    }
    for (uint32_t row = first; row < end; ++row) {
      if (!RowTakesPart(row) || RowTicked(row) || !PathLiesIn(ResultTable[row].Path, folder)) continue;
      if (row == firstInside && !untickedOutside) continue;
      SetTicked(row, true);
    }
  }
}

// folder empty: every row.
void UntickInFolder(const Path& folder) {
  const uint32_t count = ResultCount.load(std::memory_order_acquire);
  for (uint32_t row = 0; row < count; ++row) {
    if (!RowTakesPart(row)) continue;
    if (folder.empty() || PathLiesIn(ResultTable[row].Path, folder)) SetTicked(row, false);
  }
}

// The shell wants full paths; a relative search gave relative rows.
void OpenFolderOf(uint32_t row) {
  WCHAR file[MAX_PATH], folder[MAX_PATH];
  const DWORD length = GetFullPathNameW(ResultTable[row].Path, MAX_PATH, file, nullptr);
  if (length == 0 || length >= MAX_PATH) return;
  lstrcpyW(folder, file);
  CutToFolder(folder);
  ShowFileInFolder(folder, file);
}

void Carry(int item, uint32_t row) {
  Path folder = ResultTable[row].Path;
  CutToFolder(folder.data());
  folder.resize(static_cast<size_t>(lstrlenW(folder.c_str())));
  switch (item) {
    case MenuAllButFirst:
      TickAllButKept(KeepFirst);
      break;
    case MenuAllButNewest:
      TickAllButKept(KeepNewest);
      break;
    case MenuAllButOldest:
      TickAllButKept(KeepOldest);
      break;
    case MenuFolder:
      TickInFolder(folder);
      break;
    case MenuFolderOff:
      UntickInFolder(folder);
      break;
    case MenuAllOff:
      UntickInFolder(Path());
      break;
    case MenuOpenFolder:
      OpenFolderOf(row);
      break;
    default:  // dismissed
      break;
  }
}

}  // namespace

void ShowResultsMenu(HWND panel, uint32_t row, POINT point) {
  // While a worker runs the rows are its, or not there yet.
  if (ScanThread != nullptr || row >= ResultCount.load(std::memory_order_acquire)) return;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  AppendMenuW(menu, MF_STRING, MenuAllButFirst, TEXT("各グループの最初のファイル以外を選択"));
  AppendMenuW(menu, MF_STRING, MenuAllButNewest, TEXT("各グループの最新のファイル以外を選択"));
  AppendMenuW(menu, MF_STRING, MenuAllButOldest, TEXT("各グループの最も古いファイル以外を選択"));
  AppendMenuW(menu, MF_STRING, MenuFolder, TEXT("このフォルダのファイルを選択"));
  AppendMenuW(menu, MF_STRING, MenuFolderOff, TEXT("このフォルダのファイルの選択を解除"));
  AppendMenuW(menu, MF_STRING, MenuAllOff, TEXT("すべての選択を解除"));
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  // A deleted file has nothing to show in its folder.
  AppendMenuW(menu, MF_STRING | (RowTakesPart(row) ? 0u : MF_GRAYED), MenuOpenFolder, TEXT("フォルダを開く"));
  const int item = static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN,
                                                   point.x, point.y, 0, panel, nullptr));
  DestroyMenu(menu);
  Carry(item, row);
}

void ShowFileInFolderWithShell(LPCWSTR folder, LPCWSTR file) {
  PIDLIST_ABSOLUTE folderItem = ILCreateFromPathW(folder);
  PIDLIST_ABSOLUTE fileItem = ILCreateFromPathW(file);
  HRESULT shown = E_FAIL;
  if (folderItem != nullptr && fileItem != nullptr) {
    PCUITEMID_CHILD child = ILFindLastID(fileItem);
    shown = SHOpenFolderAndSelectItems(folderItem, 1, &child, 0);
  }
  if (fileItem != nullptr) ILFree(fileItem);
  if (folderItem != nullptr) ILFree(folderItem);
  if (SUCCEEDED(shown)) return;
  // Explorer's own switch, where the shell's call is not to be had.
  WCHAR arguments[MAX_PATH + 16];
  wsprintfW(arguments, TEXT("/select,\"%s\""), file);
  ShellExecuteW(nullptr, TEXT("open"), TEXT("explorer.exe"), arguments, nullptr, SW_SHOWNORMAL);
}

void ReadRowFacts() {
  SearchedPlaces = KeepPlaces(SearchedSettings(KeepFirst));
  SearchedPlacesRead = true;
  RowFacts.clear();
  const uint32_t count = ResultCount.load(std::memory_order_acquire);
  for (uint32_t row = 0; row < count && !AbortRequested(); ++row) {
    RowFacts.push_back(ReadMemberFacts(ResultTable[row].Path, true));
  }
  // Stopped part way, the menu reads the rest when asked.
}

DWORD WINAPI SearchForWindow(LPVOID folderPath) {
  RowFacts.clear();
  SearchedPlacesRead = false;
  ScanJob(folderPath);
  if (ScanStatus == StatusCompleted) ReadRowFacts();
  return 0;
}
