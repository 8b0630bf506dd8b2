// What the main window's five buttons do, and how a finished search or delete
// reaches the screen. The one worker thread, a search's or a delete's, is
// started here and nowhere else, and its end, seen by ScanPollTimer, is the
// only hand-over of what it wrote to this thread.
#include "ui/main_commands.h"

// After the header above, which sets the program up for the wide calls.
#include <shellapi.h>
#include <shlobj.h>

#include "engine/duplicate_log.h"
#include "engine/scan_job.h"
#include "platform/system_folders.h"
#include "ui/checked_delete.h"
#include "ui/results_menu.h"
#include "ui/status_messages.h"
#include "ui/ui_state.h"

const COLORREF GroupColours[2] = {0x00D0FFFF, 0x00FFFFD0};
WCHAR SearchedFolder[MAX_PATH];

namespace {

constexpr UINT ScanPollPeriod = 250;

// What the worker of ScanThread does.
enum WorkerKind { WorkerSearch, WorkerDelete };
WorkerKind RunningWork = WorkerSearch;

bool WorkerRunning() {
  DWORD exitCode = 0;
  return ScanThread != nullptr && GetExitCodeThread(ScanThread, &exitCode) && exitCode == STILL_ACTIVE;
}

void WarnWrongFolder(HWND window) {
  MessageBoxW(window, TEXT("正しいフォルダ名を入力してください。"), APP_NAME, MB_ICONWARNING | MB_OK);
}

bool Confirm(HWND window, LPCWSTR question) {
  return MessageBoxW(window, question, APP_NAME, MB_ICONQUESTION | MB_OKCANCEL) != IDCANCEL;
}

// A direct call, not a message through the queue: the panel must stand at its
// origin before the next step.
void ResetPanelScroll() { ResultsPanelProc(ResultsPanel, WM_SIZE, 0, 0); }

void DestroyRowCheckBoxes() {
  const uint32_t count = ResultCount.load(std::memory_order_acquire);
  for (uint32_t row = 0; row < count && row < ResultCapacity; ++row) {
    if (CheckBoxTable[row] != nullptr) DestroyWindow(CheckBoxTable[row]);
    CheckBoxTable[row] = nullptr;
  }
}

// The worker starts with the abort cleared here, not by the worker, so that
// an abort clicked at once holds; while it runs only the search button, which
// aborts, can be pressed.
bool StartWorker(HWND window, LPTHREAD_START_ROUTINE routine, LPVOID argument, WorkerKind kind) {
  AbortFlag.store(0, std::memory_order_release);
  ScanThread = CreateThread(nullptr, 0, routine, argument, 0, nullptr);
  if (ScanThread == nullptr) return false;
  RunningWork = kind;
  SetWindowTextW(MainControls[SearchButton], TEXT("中止"));
  EnableWindow(MainControls[DeleteButton], FALSE);
  EnableWindow(MainControls[SaveButton], FALSE);
  EnableWindow(MainControls[SettingsButton], FALSE);
  EnableWindow(MainControls[BrowseButton], FALSE);
  SetTimer(window, ScanPollTimer, ScanPollPeriod, nullptr);
  return true;
}

void EnableAfterSearch(bool completed) {
  SetWindowTextW(MainControls[SearchButton], TEXT("検索"));
  if (completed) {
    EnableWindow(MainControls[DeleteButton], TRUE);
    EnableWindow(MainControls[SaveButton], TRUE);
  }
  EnableWindow(MainControls[SettingsButton], TRUE);
  EnableWindow(MainControls[BrowseButton], TRUE);
}

// What the button does is decided by the worker's state now, not by its
// caption: a worker that ended before the tick saw it is past aborting.
void OnSearch(HWND window) {
  if (WorkerRunning()) {
    AbortFlag.store(1, std::memory_order_release);
    return;
  }
  GetWindowTextW(MainControls[FolderEdit], FolderPath, MAX_PATH);
  // Made absolute once (".", ".." and "D:" as cmd means them), and without a
  // separator at its end but for a root's, so that no row gets two.
  // Also refuses a path too long to take the pattern the worker appends, as
  // typed and as made absolute.
  std::basic_string<WCHAR> folder = IsSearchableFolder(FolderPath) ? AbsoluteFolderPath(FolderPath) : TEXT("");
  if (folder.size() < MAX_PATH) lstrcpynW(FolderPath, folder.c_str(), MAX_PATH);
  if (folder.empty() || !IsSearchableFolder(FolderPath)) {
    WarnWrongFolder(window);
    return;
  }
  if (!Confirm(window, TEXT("検索しますか？"))) return;

  SendMessageW(ResultsPanel, WM_SETREDRAW, FALSE, 0);
  ResetPanelScroll();
  DestroyRowCheckBoxes();
  // A worker that ended before a tick handled it: its results are dropped.
  if (ScanThread != nullptr) {
    CloseHandle(ScanThread);
    ScanThread = nullptr;
  }
  // Before the worker appends its pattern to FolderPath.
  lstrcpyW(SearchedFolder, FolderPath);
  if (!StartWorker(window, SearchForWindow, FolderPath, WorkerSearch)) {
    // Still idle: the buttons stay as they were.
    SendMessageW(ResultsPanel, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(window, nullptr, FALSE);
    MessageBoxW(window, TEXT("検索を開始できませんでした。"), APP_NAME, MB_ICONERROR | MB_OK);
    return;
  }
  SendMessageW(ResultsPanel, WM_SETREDRAW, TRUE, 0);
  BeginSearchProgress(window);
  // The main window does not clip its children: the panel repaints too.
  InvalidateRect(window, nullptr, FALSE);
}

void CreateRowCheckBoxes(uint32_t count) {
  for (uint32_t row = 0; row < count; ++row) {
    CheckBoxTable[row] =
        CreateWindowExW(0, TEXT("BUTTON"), nullptr, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10,
                        3 + RowHeight * static_cast<int>(row), 12, 12, ResultsPanel, nullptr, AppInstance, nullptr);
    if (CheckBoxTable[row] == nullptr) ScanStatus = StatusCheckBoxFailed;
  }
}

// The rows come ordered by group, so switching colour at every change of
// group gives each group one colour and neighbours different ones.
void ColourRows(uint32_t count) {
  int colour = 0;
  for (uint32_t row = 0; row < count; ++row) {
    if (row != 0 && ResultTable[row].Group != ResultTable[row - 1].Group) colour = 1 - colour;
    ResultTable[row].Colour = GroupColours[colour];
  }
}

// The ticked files are checked and deleted on the worker; the list stays as
// it is until the worker has ended.
void OnDelete(HWND window) {
  if (!Confirm(window, TEXT("削除しますか？"))) return;
  if (!PrepareCheckedDelete(window)) return;
  if (!StartWorker(window, CheckedDeleteJob, nullptr, WorkerDelete)) {
    MessageBoxW(window, TEXT("削除を開始できませんでした。"), APP_NAME, MB_ICONERROR | MB_OK);
    return;
  }
  BeginCheckedDelete(window);
  InvalidateRect(window, nullptr, FALSE);
}

void OnSave(HWND window) {
  if (!Confirm(window, TEXT("保存しますか？"))) return;
  ShowStatusMessage(SaveDuplicateLog() != 0 ? StatusCompleted : StatusLogWriteFailed, window);
}

void OnBrowse(HWND window) {
  BROWSEINFOW browse = {};
  browse.hwndOwner = window;
  browse.pidlRoot = nullptr;
  // The display name lands here first; the full path overwrites it below.
  browse.pszDisplayName = FolderPath;
  browse.lpszTitle = TEXT("フォルダの選択");
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  browse.lpfn = nullptr;
  browse.lParam = 0;
  browse.iImage = 0;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (chosen == nullptr) return;
  if (SHGetPathFromIDListW(chosen, FolderPath))
    SetWindowTextW(MainControls[FolderEdit], FolderPath);
  else
    ShowStatusMessage(StatusFolderNameFailed, window);
  CoTaskMemFree(chosen);
}

// Room for any path the shell can hand over.
constexpr int DroppedPathCapacity = 32768;
WCHAR DroppedPath[DroppedPathCapacity];
WCHAR ExtendedPath[DroppedPathCapacity + 8];

// Past MAX_PATH a path is read only in its extended form, "\\?\C:\..." or
// "\\?\UNC\server\...".
DWORD AttributesOf(LPCWSTR path) {
  if (lstrlenW(path) < MAX_PATH) return GetFileAttributesW(path);
  const bool unc = path[0] == L'\\' && path[1] == L'\\';
  lstrcpyW(ExtendedPath, unc ? TEXT("\\\\?\\UNC") : TEXT("\\\\?\\"));
  lstrcpynW(ExtendedPath + lstrlenW(ExtendedPath), unc ? path + 1 : path, DroppedPathCapacity);
  return GetFileAttributesW(ExtendedPath);
}

bool IsDirectory(LPCWSTR path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

void CutToFolder(WCHAR* path) {
  int last = -1;
  for (int i = 0; path[i] != 0; ++i)
    if (path[i] == L'\\') last = i;
  if (last < 0) return;
  const bool root = last == 2 && path[1] == L':';
  path[root ? last + 1 : last] = 0;
}

bool RowTakesPart(uint32_t row) {
  return row < ResultCapacity && CheckBoxTable[row] != nullptr && IsWindowEnabled(CheckBoxTable[row]);
}

bool RowTicked(uint32_t row) {
  return row < ResultCapacity && CheckBoxTable[row] != nullptr &&
         SendMessageW(CheckBoxTable[row], BM_GETCHECK, 0, 0) == BST_CHECKED;
}

uint32_t GroupEnd(uint32_t first, uint32_t count) {
  uint32_t end = first + 1;
  while (end < count && ResultTable[end].Group == ResultTable[first].Group) ++end;
  return end;
}

void OnDropFiles(HWND window, WPARAM wParam) {
  HDROP drop = reinterpret_cast<HDROP>(wParam);
  // While a worker handle is held the box is left alone, as the buttons are.
  const UINT length = ScanThread == nullptr ? DragQueryFileW(drop, 0, nullptr, 0) : 0;
  const bool got = length != 0 && length < DroppedPathCapacity &&
                   DragQueryFileW(drop, 0, DroppedPath, DroppedPathCapacity) == length;
  DragFinish(drop);
  if (!got) return;
  if (!IsDirectory(DroppedPath)) CutToFolder(DroppedPath);
  // As a typed path would be at the search, one too long is refused.
  if (lstrlenW(DroppedPath) > MaxFolderPathLength) {
    WarnWrongFolder(window);
    return;
  }
  SetWindowTextW(MainControls[FolderEdit], DroppedPath);
}

void OnCommand(HWND window, WPARAM wParam, LPARAM) {
  const int id = LOWORD(wParam);
  if (id == IDC_SEARCH) {
    OnSearch(window);
    return;
  }
  // The other buttons are disabled while a worker handle is held; a command
  // sent anyway must not touch what the worker writes or reads.
  if (ScanThread != nullptr) return;
  switch (id) {
    case IDC_DELETE:
      OnDelete(window);
      break;
    case IDC_SAVE:
      OnSave(window);
      break;
    case IDC_SETTINGS:
      RunSettingsDialog(window);
      break;
    case IDC_BROWSE:
      OnBrowse(window);
      break;
    default:
      break;
  }
}

namespace {

void CompleteSearch(HWND window) {
  ResetPanelScroll();
  const uint32_t count = ResultCount.load(std::memory_order_acquire);
  CreateRowCheckBoxes(count);
  ColourRows(count);
  EnableAfterSearch(ScanStatus == StatusCompleted);
  InvalidateRect(window, nullptr, FALSE);
  ShowSearchOutcome(window);
}

// Delete and save were enabled, or the delete could not have started; they
// are again, whatever the delete left.
void CompleteDelete(HWND window) {
  FinishCheckedDelete(window);
  EnableAfterSearch(true);
  InvalidateRect(window, nullptr, FALSE);
  ShowStatusMessage(ScanStatus, window);
}

}  // namespace

void OnTimer(HWND window, WPARAM) {
  if (ScanThread == nullptr) return;  // a tick left in the queue after the hand-over
  DWORD exitCode = STILL_ACTIVE;
  if (!GetExitCodeThread(ScanThread, &exitCode) || exitCode == STILL_ACTIVE) {
    if (RunningWork == WorkerDelete)
      UpdateCheckedDelete(window);
    else
      UpdateSearchProgress(window);
    return;
  }
  KillTimer(window, ScanPollTimer);
  CloseHandle(ScanThread);
  ScanThread = nullptr;
  EndSearchProgress(window);
  if (RunningWork == WorkerDelete)
    CompleteDelete(window);
  else
    CompleteSearch(window);
}
