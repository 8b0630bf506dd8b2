/*
 * Measures real windows and their pixels, serves the message queue, fills the result table and
 * records window creations for the UI tests. SetUp puts the shared globals in their starting
 * state, StartMainWindow builds the window and lets its messages run, and TearDown destroys the
 * windows and clears the handles for the next test. Painted text is checked by scanning two
 * surfaces with the same InkBox: the window itself and a bitmap that TextInk draws. The queue,
 * hook and teardown work on the calling thread, so they belong on the thread that owns the
 * windows.
 */
#include "tests/ui/ui_test_support.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ostream>

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "{" << box.x << ", " << box.y << ", " << box.width << " x " << box.height << "}";
}

Box PlaceOf(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  // GetParent gives the owner of an owned top-level window, so only WS_CHILD windows are measured
  // against it; a dialog keeps its screen coordinates.
  HWND parent = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr;
  if (parent != nullptr) MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

Box ClientOf(HWND window) {
  RECT rect;
  GetClientRect(window, &rect);
  return {0, 0, rect.right, rect.bottom};
}

void SetClientSize(HWND window, int width, int height) {
  // Two rounds: the first from the frame's metrics, the second corrects by
  // whatever the window manager made of it.
  RECT rect{0, 0, width, height};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)));
  int outerWidth = rect.right - rect.left;
  int outerHeight = rect.bottom - rect.top;
  for (int round = 0; round < 2; ++round) {
    SetWindowPos(window, nullptr, 0, 0, outerWidth, outerHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Box client = ClientOf(window);
    if (client.width == width && client.height == height) break;
    // The error is added to the outer size: if 400 was wanted and the client came out 396, the
    // next round asks for 4 more.
    outerWidth += width - client.width;
    outerHeight += height - client.height;
  }
  PumpMessages();
}

// Works through the main window, whose layout sets the panel's height: with a panel of 300, a
// wanted 250 and a client of 480, the client is set to 430. It measures again each round, as the
// panel need not follow exactly.
void SetPanelClientHeight(HWND mainWindow, int height) {
  for (int round = 0; round < 3; ++round) {
    Box panel = ClientOf(ResultsPanel);
    if (panel.height == height) return;
    Box client = ClientOf(mainWindow);
    SetClientSize(mainWindow, client.width, client.height + height - panel.height);
  }
}

void PumpMessages() {
  MSG message;
  for (;;) {
    // WM_QUIT stays in the queue for QuitPending to find.
    if (!PeekMessageW(&message, nullptr, 0, WM_QUIT - 1, PM_REMOVE) &&
        !PeekMessageW(&message, nullptr, WM_QUIT + 1, 0xFFFFFFFF, PM_REMOVE))
      break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Only looks: the WM_QUIT stays queued, and exitCode is left untouched when there is none.
bool QuitPending(int* exitCode) {
  MSG message;
  if (!PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) return false;
  if (exitCode != nullptr) *exitCode = static_cast<int>(message.wParam);
  return true;
}

std::wstring TextOf(HWND window) {
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return buffer;
}

std::wstring ClassOf(HWND window) {
  wchar_t buffer[64] = {};
  GetClassNameW(window, buffer, 64);
  return buffer;
}

COLORREF PixelAt(HWND window, int x, int y) {
  HDC dc = GetDC(window);
  COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

Box InkBox(HDC dc, Box area, COLORREF background) {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      // GetPixel gives CLR_INVALID outside the clip region, which differs from the background and
      // so counts as ink.
      if (GetPixel(dc, x, y) == background) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (left == INT_MAX) return {0, 0, 0, 0};
  // Both edges are inclusive: ink from x 12 to 14 gives a width of 3.
  return {left, top, right - left + 1, bottom - top + 1};
}

Box InkBox(HWND window, Box area, COLORREF background) {
  HDC dc = GetDC(window);
  Box ink = InkBox(dc, area, background);
  ReleaseDC(window, dc);
  return ink;
}

Box TextInk(const wchar_t* text, HFONT font, int x, int y, COLORREF background, Box area) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen DC, because a new memory DC holds a monochrome bitmap and would yield
  // another. It starts at 0, 0, so x, y and area mean the same as in the window.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, area.x + area.width, area.y + area.height);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all{0, 0, area.x + area.width, area.y + area.height};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkColor(dc, background);
  TextOutW(dc, x, y, text, lstrlenW(text));
  Box ink = InkBox(dc, area, background);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ink;
}

// Rows pair up into groups from 1: rows 0 and 1 get 1, rows 2 and 3 get 2, and an odd count leaves
// the last group with one row. The colours repeat in turn and must not be empty, and count must
// fit the table.
void FillRows(uint32_t count, const std::vector<COLORREF>& colours) {
  std::memset(ResultTable, 0, sizeof ResultTable);
  for (uint32_t row = 0; row < count; ++row) {
    FileRecord& record = ResultTable[row];
    wsprintfW(record.Path, L"Z:\\dup\\row%04u.bin", row);
    record.Size = 100;
    record.Group = row / 2 + 1;
    record.Colour = colours[row % colours.size()];
  }
  // Stored last with release order, so a reader that acquires the count also sees the filled rows.
  ResultCount.store(count, std::memory_order_release);
}

void CreateRowCheckBoxes(uint32_t count) {
  for (uint32_t row = 0; row < count; ++row)
    CheckBoxTable[row] =
        CreateWindowExW(0, L"BUTTON", nullptr, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 10,
                        3 + 20 * static_cast<int>(row), 12, 12, ResultsPanel, nullptr, AppInstance, nullptr);
}

namespace {

// The hook callback gets no pointer of ours, so it finds its recorder here; one recorder per
// thread can be active at a time.
thread_local CreationRecorder* Recorder = nullptr;

// Other classes are passed over so that they don't shift the index to refuse. Case is ignored, so
// "BUTTON" matches "Button".
bool IsRecordedClass(const std::wstring& name) {
  for (const wchar_t* recorded : {MAIN_WINDOW_CLASS, RESULTS_PANEL_CLASS, SETTINGS_DIALOG_CLASS, L"Button", L"Edit"})
    if (lstrcmpiW(name.c_str(), recorded) == 0) return true;
  return false;
}

BOOL CALLBACK DestroyThreadWindow(HWND window, LPARAM) {
  DestroyWindow(window);
  return TRUE;
}

}  // namespace

CreationRecorder::CreationRecorder(int refuse) : refuse_(refuse) {
  Recorder = this;
  hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
}

CreationRecorder::~CreationRecorder() {
  UnhookWindowsHookEx(hook_);
  Recorder = nullptr;
}

LRESULT CALLBACK CreationRecorder::Hook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && Recorder != nullptr) {
    HWND window = reinterpret_cast<HWND>(wParam);
    std::wstring className = ClassOf(window);
    if (IsRecordedClass(className)) {
      const CREATESTRUCTW& create = *reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
      Creation seen{className,
                    create.lpszName != nullptr ? create.lpszName : L"",
                    static_cast<DWORD>(create.dwExStyle),
                    static_cast<DWORD>(create.style),
                    create.x,
                    create.y,
                    create.cx,
                    create.cy,
                    reinterpret_cast<INT_PTR>(create.hMenu),
                    create.hwndParent,
                    window};
      // Compared before the push, so 0 refuses the first recorded creation and a negative value
      // none. The refused one is recorded too.
      const bool refuse = static_cast<int>(Recorder->created_.size()) == Recorder->refuse_;
      Recorder->created_.push_back(seen);
      if (refuse) return 1;  // a non-zero answer makes CreateWindowExW fail
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void UiTest::SetUp() {
  AppInstance = GetModuleHandleW(nullptr);
  ScanOptions = DefaultScanOptions;
  AbortFlag.store(0);
  ResultCount.store(0);
  std::memset(ResultTable, 0, sizeof ResultTable);
}

void UiTest::TearDown() {
  EnumThreadWindows(GetCurrentThreadId(), DestroyThreadWindow, 0);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // A leftover WM_QUIT is taken out and dropped, or QuitPending would find it in the next test.
    if (message.message != WM_QUIT) DispatchMessageW(&message);
  }
  // A class can't be unregistered while a window of it exists, so this follows the destruction
  // above.
  for (const wchar_t* name : {MAIN_WINDOW_CLASS, RESULTS_PANEL_CLASS, SETTINGS_DIALOG_CLASS})
    UnregisterClassW(name, AppInstance);
  std::memset(MainControls, 0, sizeof MainControls);
  std::memset(CheckBoxTable, 0, sizeof CheckBoxTable);
  std::memset(SettingsControls, 0, sizeof SettingsControls);
  ResultsPanel = nullptr;
  MainFont = nullptr;
  SettingsFont = nullptr;
  // Only forgets the handle: a test that starts a thread must end it and close the handle before
  // this runs.
  ScanThread = nullptr;
  HorizontalScrollInfo = {};
  VerticalScrollInfo = {};
  VisibleRows = 0;
  ResultCount.store(0);
}

HWND UiTest::StartMainWindow(int showCommand) {
  // EXPECT, since ASSERT can't be used in a function that returns a value; after a failure the
  // caller has to check the handle.
  EXPECT_TRUE(RegisterWindowClasses());
  EXPECT_TRUE(CreateMainWindow(showCommand));
  PumpMessages();
  return MainWindow();
}
