// The progress of a running search or delete on screen: the line and the
// fraction that the results panel paints, and the same fraction on the
// taskbar button. The worker's counters are read with relaxed loads: they hand
// nothing over, and a number one tick old is good enough for the eye.
#include "ui/search_progress.h"

// After the header above, which sets the program up for the wide calls.
#include <shobjidl.h>

#include <algorithm>

#include "engine/scan_progress.h"
#include "ui/ui_state.h"

SearchProgressView ShownProgress;

namespace {

// The taskbar button's progress, or null where the system has none to give.
ITaskbarList3* Taskbar;

// Appends as much of more as fits, always leaving text terminated.
void Append(WCHAR* text, int capacity, LPCWSTR more) {
  const int length = lstrlenW(text);
  if (length >= capacity - 1) return;
  lstrcpynW(text + length, more, capacity - length);
}

void AppendCount(WCHAR* text, int capacity, uint64_t count) {
  WCHAR number[32];
  FormatCount(count, number, 32);
  Append(text, capacity, number);
}

// "STAGE done / total 個、bytes": the line of a stage that counts files and bytes.
void WriteCountsLine(SearchProgressView& view, LPCWSTR stage, uint64_t done, uint64_t total, uint64_t bytesRead) {
  const int capacity = static_cast<int>(std::size(view.Text));
  WCHAR bytes[32];
  FormatBytes(bytesRead, bytes, 32);
  view.Text[0] = 0;
  Append(view.Text, capacity, stage);
  AppendCount(view.Text, capacity, done);
  Append(view.Text, capacity, TEXT(" / "));
  AppendCount(view.Text, capacity, total);
  Append(view.Text, capacity, TEXT(" 個、"));
  Append(view.Text, capacity, bytes);
}

void EndTaskbarProgress(HWND window);

void StartTaskbarProgress(HWND window) {
  // A worker that ended before a tick saw it left its progress behind.
  if (Taskbar != nullptr) EndTaskbarProgress(window);
  ITaskbarList3* list = nullptr;
  // Fails without COM, and where the shell has no such object (older systems,
  // some Wine versions): then the button just shows no progress.
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(&list))))
    return;
  if (FAILED(list->HrInit())) {
    list->Release();
    return;
  }
  Taskbar = list;
  Taskbar->SetProgressState(window, TBPF_INDETERMINATE);
}

void ShowTaskbarProgress(HWND window, const SearchProgressView& before, const SearchProgressView& after) {
  if (Taskbar == nullptr || !after.HasFraction || after.Total == 0) return;
  if (!before.HasFraction) Taskbar->SetProgressState(window, TBPF_NORMAL);
  if (!before.HasFraction || before.Done != after.Done || before.Total != after.Total)
    Taskbar->SetProgressValue(window, after.Done, after.Total);
}

// What changed between the view on screen and next goes to the screen.
void ShowNext(HWND window, const SearchProgressView& next) {
  const SearchProgressView before = ShownProgress;
  ShownProgress = next;
  InvalidatePanelProgress(before, ShownProgress);
  ShowTaskbarProgress(window, before, ShownProgress);
}

void EndTaskbarProgress(HWND window) {
  if (Taskbar == nullptr) return;
  Taskbar->SetProgressState(window, TBPF_NOPROGRESS);
  Taskbar->Release();
  Taskbar = nullptr;
}

}  // namespace

void FormatCount(uint64_t count, WCHAR* text, int capacity) {
  if (capacity <= 0) return;
  WCHAR reversed[32];  // 20 digits and 6 commas at most
  int length = 0;
  int digits = 0;
  do {
    if (digits != 0 && digits % 3 == 0) reversed[length++] = L',';
    reversed[length++] = static_cast<WCHAR>(L'0' + count % 10);
    count /= 10;
    digits += 1;
  } while (count != 0);
  int i = 0;
  for (; i < length && i < capacity - 1; ++i) text[i] = reversed[length - 1 - i];
  text[i] = 0;
}

void FormatBytes(uint64_t bytes, WCHAR* text, int capacity) {
  if (capacity <= 0) return;
  text[0] = 0;
  if (bytes < 1024) {
    AppendCount(text, capacity, bytes);
    Append(text, capacity, TEXT(" B"));
    return;
  }
  static const LPCWSTR Units[] = {TEXT(" KB"), TEXT(" MB"), TEXT(" GB"), TEXT(" TB")};
  int unit = 0;
  uint64_t scale = 1024;
  while (unit + 1 < 4 && bytes / scale >= 1024) {
    scale *= 1024;
    unit += 1;
  }
  // The remainder is below 2^40, so ten times it still fits.
  const WCHAR tenths[3] = {L'.', static_cast<WCHAR>(L'0' + (bytes % scale) * 10 / scale), 0};
  AppendCount(text, capacity, bytes / scale);
  Append(text, capacity, tenths);
  Append(text, capacity, Units[unit]);
}

bool DescribeSearchProgress(uint32_t stage, uint64_t counted, uint64_t toCompare, uint64_t compared, uint64_t bytesRead,
                            SearchProgressView& view) {
  const int capacity = static_cast<int>(std::size(view.Text));
  switch (stage) {
    case StageCounting:
    case StageCollecting:
    case StageSorting:
      // The second walk finds what the first one counted: the count stays.
      view.Text[0] = 0;
      Append(view.Text, capacity, TEXT("ファイルを数えています… "));
      AppendCount(view.Text, capacity, counted);
      Append(view.Text, capacity, TEXT(" 個"));
      view.HasFraction = false;
      view.Done = 0;
      view.Total = 0;
      return true;
    case StageComparing: {
      // Of the files in runs of one size, those whose group is settled.
      view.Total = toCompare;
      view.Done = std::min(compared, toCompare);
      view.HasFraction = true;
      WriteCountsLine(view, TEXT("内容を比較しています… "), view.Done, view.Total, bytesRead);
      return true;
    }
    default:
      return false;
  }
}

void DescribeDeleteProgress(uint64_t checked, uint64_t ticked, uint64_t bytesRead, uint64_t done, uint64_t total,
                            SearchProgressView& view) {
  view.Total = total;
  view.Done = std::min(done, total);
  view.HasFraction = true;
  WriteCountsLine(view, TEXT("確認して削除しています… "), std::min(checked, ticked), ticked, bytesRead);
}

void BeginSearchProgress(HWND window) {
  const SearchProgressView before = ShownProgress;
  ShownProgress = {};
  ShownProgress.Shown = true;
  // The counters may still hold the previous search until the worker has
  // cleared them, so the first view is made, not read.
  DescribeSearchProgress(StageCounting, 0, 0, 0, 0, ShownProgress);
  InvalidatePanelProgress(before, ShownProgress);
  StartTaskbarProgress(window);
}

void UpdateSearchProgress(HWND window) {
  if (!ShownProgress.Shown) return;
  SearchProgressView next = ShownProgress;
  const bool described = DescribeSearchProgress(ScanProgress.Stage.load(std::memory_order_relaxed),
                                                ScanProgress.FilesCounted.load(std::memory_order_relaxed),
                                                ScanProgress.FilesToCompare.load(std::memory_order_relaxed),
                                                ScanProgress.FilesCompared.load(std::memory_order_relaxed),
                                                ScanProgress.BytesRead.load(std::memory_order_relaxed), next);
  if (described) ShowNext(window, next);
}

void BeginDeleteProgress(HWND window, uint64_t ticked, uint64_t total) {
  const SearchProgressView before = ShownProgress;
  ShownProgress = {};
  ShownProgress.Shown = true;
  DescribeDeleteProgress(0, ticked, 0, 0, total, ShownProgress);
  InvalidatePanelProgress(before, ShownProgress);
  StartTaskbarProgress(window);
  // The fraction is known from the start: the button shows it at once.
  ShowTaskbarProgress(window, SearchProgressView{}, ShownProgress);
}

void UpdateDeleteProgress(HWND window, uint64_t checked, uint64_t ticked, uint64_t bytesRead, uint64_t done,
                          uint64_t total) {
  if (!ShownProgress.Shown) return;
  SearchProgressView next = ShownProgress;
  DescribeDeleteProgress(checked, ticked, bytesRead, done, total, next);
  ShowNext(window, next);
}

void EndSearchProgress(HWND window) {
  const SearchProgressView before = ShownProgress;
  ShownProgress = {};
  InvalidatePanelProgress(before, ShownProgress);
  EndTaskbarProgress(window);
}
