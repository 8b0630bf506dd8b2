// The main window: class registration, creation of the window and its
// controls, the layout, the two painted labels, closing and destruction.
// Button commands, the completion of a search and a dropped folder are
// dispatched to OnCommand, OnTimer and OnDropFiles, which live with the
// commands.
#include "ui/ui_state.h"

// After the header above, which sets the program up for the wide calls.
#include <shellapi.h>
#include <windowsx.h>

HINSTANCE AppInstance;
HWND MainControls[MainControlCount];
HWND ResultsPanel;
HFONT MainFont;
HANDLE ScanThread;
HWND CheckBoxTable[ResultCapacity];

namespace {

constexpr int MainWindowWidth = 480;
constexpr int MainClientHeight = 329;
constexpr int ButtonWidth = 60;
constexpr int ButtonHeight = 24;

bool RegisterOneClass(LPCWSTR name, WNDPROC procedure, HICON icon, HICON smallIcon, HBRUSH background) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = 0;
  windowClass.lpfnWndProc = procedure;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = AppInstance;
  windowClass.hIcon = icon;
  // Each class loads the arrow anew; LR_SHARED makes that the same handle.
  windowClass.hCursor =
      static_cast<HCURSOR>(LoadImageW(nullptr, IDC_ARROW, IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
  windowClass.hbrBackground = background;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = name;
  windowClass.hIconSm = smallIcon;
  return RegisterClassExW(&windowClass) != 0;
}

HICON LoadAppIcon(int id) {
  // Both at the default icon size, the small one too.
  return static_cast<HICON>(
      LoadImageW(AppInstance, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
}

HWND CreateButton(LPCWSTR text, int id, int x, int y, int width, int height, HWND parent) {
  return CreateWindowExW(0, TEXT("BUTTON"), text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y, width, height, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), AppInstance, nullptr);
}

// The edit box and the panel stretch with 10 pixels on the left and 9 on the
// right; the browse button keeps 10 pixels from the right edge. Negative sizes
// of a minimised window are passed on as computed.
void OnSize(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  const int width = client.right;
  const int height = client.bottom;
  HDWP positions = BeginDeferWindowPos(3);
  positions = DeferWindowPos(positions, MainControls[FolderEdit], HWND_TOP, 10, 30, width - 19, 22, SWP_SHOWWINDOW);
  positions = DeferWindowPos(positions, MainControls[BrowseButton], HWND_TOP, width - 70, 60, ButtonWidth, ButtonHeight,
                             SWP_SHOWWINDOW);
  positions = DeferWindowPos(positions, ResultsPanel, HWND_TOP, 10, 119, width - 19, height - 128, SWP_SHOWWINDOW);
  EndDeferWindowPos(positions);
  InvalidateRect(window, nullptr, TRUE);
}

void OnPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  SelectObject(dc, MainFont);
  TextOutW(dc, 10, 10, TEXT("検索フォルダ"), 6);
  TextOutW(dc, 10, 99, TEXT("検索結果"), 4);
  EndPaint(window, &paint);
}

// A running worker is told to stop and waited for without pumping messages:
// its results are never looked at, and it must not outlive the window.
void OnClose(HWND window) {
  DWORD exitCode = 0;
  if (ScanThread != nullptr && GetExitCodeThread(ScanThread, &exitCode) && exitCode == STILL_ACTIVE) {
    AbortFlag.store(1, std::memory_order_release);
    KillTimer(window, ScanPollTimer);
    do {
      if (!GetExitCodeThread(ScanThread, &exitCode)) break;
    } while (exitCode == STILL_ACTIVE);
  }
  DestroyWindow(window);
}

void OnDestroy(HWND window) {
  // A search cut short by closing leaves no progress on the taskbar button.
  EndSearchProgress(window);
  DeleteObject(MainFont);
  PostQuitMessage(0);
}

bool PointerOverPanel(LPARAM screenPoint) {
  RECT panel;
  POINT point{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
  return ResultsPanel != nullptr && GetWindowRect(ResultsPanel, &panel) && PtInRect(&panel, point);
}

}  // namespace

bool RegisterWindowClasses() {
  if (!RegisterOneClass(MAIN_WINDOW_CLASS, MainWindowProc, LoadAppIcon(IDI_MAIN_ICON), LoadAppIcon(IDI_MAIN_ICON_SMALL),
                        static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))))
    return false;
  if (!RegisterOneClass(RESULTS_PANEL_CLASS, ResultsPanelProc, nullptr, nullptr,
                        static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))))
    return false;
  return RegisterOneClass(SETTINGS_DIALOG_CLASS, SettingsDialogProc, nullptr, nullptr,
                          reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
}

bool CreateMainWindow(int showCommand) {
  RECT desktop;
  GetClientRect(GetDesktopWindow(), &desktop);
  // The height leaves a client area of 329 pixels under the caption and
  // between the frames; the width takes the frame from its 480 pixels.
  const int height = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME) + MainClientHeight;
  const int x = (desktop.right - MainWindowWidth) / 2;
  const int y = (desktop.bottom - height) / 2;

  HWND window = CreateWindowExW(0, MAIN_WINDOW_CLASS, APP_NAME, WS_OVERLAPPEDWINDOW, x, y, MainWindowWidth, height,
                                nullptr, nullptr, AppInstance, nullptr);
  if (window == nullptr) return false;

  ResultsPanel = CreateWindowExW(WS_EX_OVERLAPPEDWINDOW, RESULTS_PANEL_CLASS, nullptr,
                                 WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 10, 119, 0, 0, window, nullptr,
                                 AppInstance, nullptr);
  if (ResultsPanel == nullptr) return false;

  MainFont = CreateFontW(16, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_SCRIPT, nullptr);
  if (MainFont == nullptr) return false;

  MainControls[FolderEdit] =
      CreateWindowExW(WS_EX_OVERLAPPEDWINDOW, TEXT("EDIT"), nullptr, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 0, 0,
                      window, nullptr, AppInstance, nullptr);
  MainControls[SearchButton] = CreateButton(TEXT("検索"), IDC_SEARCH, 10, 60, ButtonWidth, ButtonHeight, window);
  MainControls[DeleteButton] = CreateButton(TEXT("削除"), IDC_DELETE, 80, 60, ButtonWidth, ButtonHeight, window);
  MainControls[SaveButton] = CreateButton(TEXT("保存"), IDC_SAVE, 150, 60, ButtonWidth, ButtonHeight, window);
  MainControls[SettingsButton] = CreateButton(TEXT("設定"), IDC_SETTINGS, 220, 60, ButtonWidth, ButtonHeight, window);
  MainControls[BrowseButton] = CreateButton(TEXT("参照"), IDC_BROWSE, 0, 0, 0, 0, window);

  for (HWND control : MainControls) {
    if (control == nullptr) return false;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(MainFont), FALSE);
  }
  EnableWindow(MainControls[DeleteButton], FALSE);
  EnableWindow(MainControls[SaveButton], FALSE);
  // Folders dragged from the shell arrive as WM_DROPFILES.
  DragAcceptFiles(window, TRUE);

  // The first WM_SIZE of this call lays the controls out.
  ShowWindow(window, showCommand);
  return true;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      OnDestroy(window);
      return 0;
    case WM_SIZE:
      OnSize(window);
      return 0;
    case WM_PAINT:
      OnPaint(window);
      return 0;
    case WM_CLOSE:
      OnClose(window);
      return 0;
    case WM_COMMAND:
      OnCommand(window, wParam, lParam);
      return 0;
    case WM_TIMER:
      OnTimer(window, wParam);
      return 0;
    case WM_DROPFILES:
      OnDropFiles(window, wParam);
      return 0;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      // The wheel comes to the window with the focus, and from the controls
      // up to this one: the list under the pointer scrolls, as every list does.
      if (PointerOverPanel(lParam)) return SendMessageW(ResultsPanel, message, wParam, lParam);
      return DefWindowProcW(window, message, wParam, lParam);
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
