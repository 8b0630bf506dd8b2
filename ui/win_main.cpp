// Entry point: one instance per desktop, then the main window and its loop.
#include <objbase.h>

#include "ui/ui_state.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int showCommand) {
  // A running instance is only brought back; this process makes no window.
  HWND running = FindWindowW(MAIN_WINDOW_CLASS, nullptr);
  if (running != nullptr) {
    const BOOL done = IsIconic(running) ? OpenIcon(running) : SetForegroundWindow(running);
    return done ? 0 : 1;
  }

  AppInstance = instance;
  // Before the main window: the folder browser, and the shell extensions it
  // hosts, want a single-threaded apartment.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (!RegisterWindowClasses()) return -1;
  if (!CreateMainWindow(showCommand)) return -1;
  // Before the first message is dispatched, so every command and the settings
  // window see the defaults first.
  ScanOptions = DefaultScanOptions;

  MSG message = {};
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CoUninitialize();
  // A failing GetMessageW leaves no WM_QUIT to take the code from.
  return got < 0 ? -1 : static_cast<int>(message.wParam);
}
