// The results panel's pop-up menu: ticks chosen group by group by the keep
// rules or by folder, and the shell's window on a row's folder.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The items of the menu, in its order; 0 is no item.
enum ResultsMenuItem {
  MenuAllButFirst = 1,  // 「各グループの最初のファイル以外を選択」
  MenuAllButNewest,     // 「各グループの最新のファイル以外を選択」
  MenuAllButOldest,     // 「各グループの最も古いファイル以外を選択」
  MenuFolder,           // 「このフォルダのファイルを選択」
  MenuFolderOff,        // 「このフォルダのファイルの選択を解除」
  MenuAllOff,           // 「すべての選択を解除」
  MenuOpenFolder,       // 「フォルダを開く」
};

// Shows the menu of ResultTable row row at point (screen coordinates) and
// carries out the item chosen. Shows nothing while a worker runs, with an
// empty list, or for a row past its end.
void ShowResultsMenu(HWND panel, uint32_t row, POINT point);

// Reads what the menu's keep rules need of each row's file (engine/keep_choice.h)
// and of the searched folder once for the list, on the worker that finished
// the search, so that a click opens no file on the window's thread; rows 0 to
// ResultCount - 1.
void ReadRowFacts();
// The search worker of the window: ScanJob on the folder, then, after a
// completed search, ReadRowFacts.
DWORD WINAPI SearchForWindow(LPVOID folderPath);

// The shell call behind 「フォルダを開く」: opens the folder in Explorer with
// the file selected, both given as full paths. A pointer, so that a stand-in
// can take the call where no Explorer window can be looked at.
extern void (*ShowFileInFolder)(LPCWSTR folder, LPCWSTR file);
void ShowFileInFolderWithShell(LPCWSTR folder, LPCWSTR file);
