// The settings window: a plain owned window with eight buttons, made modal by
// disabling its owner and running a nested message loop that its own
// WM_DESTROY ends. OK takes the ScanOptions over, Cancel discards them.
#include "ui/ui_state.h"

HWND SettingsControls[SettingsControlCount];
HFONT SettingsFont;

namespace {

constexpr int ClientWidth = 240;
constexpr int ClientHeight = 140;
constexpr int BoxSize = 12;
constexpr int RadioY = 75;
constexpr int RadioCount = 4;
// Radio index k stands for the precision 4 >> (3 - k): 0, 1, 2, 4. On screen
// they read "100％", "50％", "25％", "0％" from left to right.
constexpr int RadioX[RadioCount] = {187, 20, 79, 133};

uint32_t PrecisionOfRadio(int index) { return 4u >> (3 - index); }

HWND CreateControl(HWND parent, LPCWSTR text, DWORD style, int x, int y, int width, int height, int id) {
  return CreateWindowExW(0, TEXT("BUTTON"), text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), AppInstance, nullptr);
}

void ShowCurrentSettings() {
  if (ScanOptions.IncludeSubfolders != 0) SendMessageW(SettingsControls[SubfoldersCheck], BM_SETCHECK, BST_CHECKED, 0);
  if (ScanOptions.IncludeEmptyFiles != 0) SendMessageW(SettingsControls[EmptyFilesCheck], BM_SETCHECK, BST_CHECKED, 0);
  // 3, or anything outside 0 to 4, leaves every radio button unchecked.
  for (int index = 0; index < RadioCount; ++index) {
    if (ScanOptions.Precision == PrecisionOfRadio(index)) {
      SendMessageW(SettingsControls[FirstPrecisionRadio + index], BM_SETCHECK, BST_CHECKED, 0);
      break;
    }
  }
}

void OnPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  SelectObject(dc, SettingsFont);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  SetDCBrushColor(dc, face);
  SelectObject(dc, GetStockObject(DC_BRUSH));
  SetBkColor(dc, face);
  // The precision group's frame; its title is drawn across the top edge.
  Rectangle(dc, 10, 61, 240, 101);
  struct Label {
    LPCWSTR text;
    int x;
    int y;
  };
  static const Label labels[] = {
      {TEXT("サブフォルダも検索する"), 30, 10},
      {TEXT("空のファイルも検索する"), 30, 30},
      {TEXT("検索精度"), 20, 55},
      {TEXT("100％"), 35, RadioY},
      {TEXT("50％"), 95, RadioY},
      {TEXT("25％"), 149, RadioY},
      {TEXT("0％"), 203, RadioY},
  };
  for (const Label& label : labels) TextOutW(dc, label.x, label.y, label.text, lstrlenW(label.text));
  EndPaint(window, &paint);
}

void TakeSettingsOver() {
  ScanOptions.IncludeSubfolders =
      SendMessageW(SettingsControls[SubfoldersCheck], BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  ScanOptions.IncludeEmptyFiles =
      SendMessageW(SettingsControls[EmptyFilesCheck], BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  // With no radio button checked the precision stays as it was.
  for (int index = 0; index < RadioCount; ++index) {
    if (SendMessageW(SettingsControls[FirstPrecisionRadio + index], BM_GETCHECK, 0, 0) == BST_CHECKED) {
      ScanOptions.Precision = PrecisionOfRadio(index);
      break;
    }
  }
}

void OnCommand(HWND window, WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case IDC_SETTINGS_OK:
      TakeSettingsOver();
      DestroyWindow(window);
      break;
    case IDC_SETTINGS_CANCEL:
      DestroyWindow(window);
      break;
    default:  // the check boxes and radio buttons have id 0
      break;
  }
}

// Ends the nested loop of RunSettingsDialog, however the window was destroyed.
void OnDestroy() {
  DeleteObject(SettingsFont);
  PostQuitMessage(0);
}

// Destroying the window deletes its font and posts the WM_QUIT meant for the
// nested loop; no loop runs yet, so that quit is taken back here, or it would
// end the program's own loop.
void DiscardHalfBuiltDialog(HWND window) {
  DestroyWindow(window);
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

}  // namespace

HWND CreateSettingsDialog(HWND owner) {
  RECT desktop;
  GetClientRect(GetDesktopWindow(), &desktop);
  const int width = ClientWidth + 2 * GetSystemMetrics(SM_CXFRAME);
  const int height = ClientHeight + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION);
  // A caption alone: no system menu, no close box, no sizing frame.
  HWND window = CreateWindowExW(0, SETTINGS_DIALOG_CLASS, TEXT("設定"), WS_CAPTION, (desktop.right - width) / 2,
                                (desktop.bottom - height) / 2, width, height, owner, nullptr, AppInstance, nullptr);
  if (window == nullptr) return nullptr;

  RECT client;
  GetClientRect(window, &client);
  const int w = client.right;
  const int h = client.bottom;
  SettingsControls[SettingsOk] = CreateControl(window, TEXT("ＯＫ"), 0, w - 160, h - 34, 70, 24, IDC_SETTINGS_OK);
  SettingsControls[SettingsCancel] =
      CreateControl(window, TEXT("キャンセル"), 0, w - 80, h - 34, 70, 24, IDC_SETTINGS_CANCEL);
  SettingsControls[SubfoldersCheck] = CreateControl(window, nullptr, BS_AUTOCHECKBOX, 10, 10, BoxSize, BoxSize, 0);
  SettingsControls[EmptyFilesCheck] = CreateControl(window, nullptr, BS_AUTOCHECKBOX, 10, 30, BoxSize, BoxSize, 0);
  // No WS_GROUP anywhere: the four automatic radio buttons are one group.
  for (int index = 0; index < RadioCount; ++index)
    SettingsControls[FirstPrecisionRadio + index] =
        CreateControl(window, nullptr, BS_AUTORADIOBUTTON, RadioX[index], RadioY, BoxSize, BoxSize, 0);

  // Without it the buttons and labels fall back to the default font.
  SettingsFont = CreateFontW(12, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FIXED_PITCH | FF_SCRIPT, nullptr);

  for (HWND control : SettingsControls) {
    if (control == nullptr) {
      DiscardHalfBuiltDialog(window);
      return nullptr;
    }
  }

  SendMessageW(SettingsControls[SettingsOk], WM_SETFONT, reinterpret_cast<WPARAM>(SettingsFont), FALSE);
  SendMessageW(SettingsControls[SettingsCancel], WM_SETFONT, reinterpret_cast<WPARAM>(SettingsFont), FALSE);
  ShowCurrentSettings();
  return window;
}

int RunSettingsDialog(HWND owner) {
  HWND dialog = CreateSettingsDialog(owner);
  if (dialog == nullptr) return -1;
  EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_RESTORE);
  // Serves every window of the thread, so the owner keeps painting. The
  // WM_QUIT of the dialog's WM_DESTROY ends it and is consumed here.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  EnableWindow(owner, TRUE);
  BringWindowToTop(owner);
  return 0;
}

LRESULT CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      OnPaint(window);
      return 0;
    case WM_COMMAND:
      OnCommand(window, wParam);
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
