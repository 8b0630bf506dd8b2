// State and entry points of the window program, shared by its windows and the
// commands of the main window. Everything here lives on the user-interface
// thread; the worker touches only the engine's shared records.
#pragma once

#include <cstdint>

#include "engine/shared_state.h"
#include "platform/win32.h"
#include "ui/search_progress.h"

// Control ids: the main window counts from 4001, the settings window from 4011.
constexpr int IDC_SEARCH = 4001;
constexpr int IDC_DELETE = 4002;
constexpr int IDC_SAVE = 4003;
constexpr int IDC_SETTINGS = 4004;
constexpr int IDC_BROWSE = 4005;
constexpr int IDC_SETTINGS_OK = 4011;
constexpr int IDC_SETTINGS_CANCEL = 4012;

constexpr int IDI_MAIN_ICON = 3001;
constexpr int IDI_MAIN_ICON_SMALL = 3002;

constexpr UINT_PTR ScanPollTimer = 1;

#define MAIN_WINDOW_CLASS TEXT("P001_000")
#define RESULTS_PANEL_CLASS TEXT("P001_001")
#define SETTINGS_DIALOG_CLASS TEXT("P001_002")
#define APP_NAME TEXT("ぽみるか")

// Indexes into MainControls, in the order of creation.
enum MainControlIndex {
  FolderEdit = 0,
  SearchButton,
  DeleteButton,
  SaveButton,
  SettingsButton,
  BrowseButton,
  MainControlCount
};

extern HINSTANCE AppInstance;
extern HWND MainControls[MainControlCount];
extern HWND ResultsPanel;
extern HFONT MainFont;
// The worker of the current search or delete, or null; read by the close
// handler. There is never more than one.
extern HANDLE ScanThread;
// The folder whose search made the list shown, as typed: the keep rules of
// the panel's menu take it as the searched folder.
extern WCHAR SearchedFolder[MAX_PATH];
// Entry i is the check box of ResultTable row i, a child of the results panel.
extern HWND CheckBoxTable[ResultCapacity];

// Results panel: its own scroll records (their positions govern painting and
// may lie beyond what the scroll bars display) and the rows a paint draws.
constexpr int RowHeight = 20;
extern SCROLLINFO HorizontalScrollInfo;
extern SCROLLINFO VerticalScrollInfo;
extern int VisibleRows;
extern HGDIOBJ PanelDcBrush;
extern HGDIOBJ PanelDcPen;
// While a search runs the panel paints ShownProgress instead of rows; this
// marks for repainting what differs between two views (all of it when the
// progress comes or goes).
void InvalidatePanelProgress(const SearchProgressView& before, const SearchProgressView& after);

// Settings window: OK, Cancel, the two check boxes, then the radio buttons
// "0％", "100％", "50％", "25％" (the order they are examined in).
enum SettingsControlIndex {
  SettingsOk = 0,
  SettingsCancel,
  SubfoldersCheck,
  EmptyFilesCheck,
  FirstPrecisionRadio,
  SettingsControlCount = FirstPrecisionRadio + 4
};
extern HWND SettingsControls[SettingsControlCount];
extern HFONT SettingsFont;

// Start-up and main window.
bool RegisterWindowClasses();
bool CreateMainWindow(int showCommand);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The five buttons and the completion of a search.
void OnCommand(HWND window, WPARAM wParam, LPARAM lParam);
void OnTimer(HWND window, WPARAM wParam);
// A folder or file dropped on the main window.
void OnDropFiles(HWND window, WPARAM wParam);
// Cuts a path to the folder it lies in: "C:\a\b.txt" becomes "C:\a",
// "C:\b.txt" the root "C:\".
void CutToFolder(WCHAR* path);

LRESULT CALLBACK ResultsPanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Whether a row takes part in ticking and deleting: it has a check box, and
// its file has not been deleted (which disables the box).
bool RowTakesPart(uint32_t row);
bool RowTicked(uint32_t row);
// The row past the group that starts at row first, of the count rows of the
// ResultTable, which stand group by group.
uint32_t GroupEnd(uint32_t first, uint32_t count);

int RunSettingsDialog(HWND owner);
HWND CreateSettingsDialog(HWND owner);
LRESULT CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
