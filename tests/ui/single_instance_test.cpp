// Two processes: this one holds the main window, a second pomiruka.exe is
// started and must hand over to it and leave without a window of its own.
#include <string>

#include "tests/support/process_start.h"
#include "tests/ui/ui_test_support.h"

namespace {

using SingleInstanceTest = UiTest;

// The build passes the program's path in the file system's form; Wine maps
// the whole of it to drive Z:.
std::wstring ProgramPath() {
  std::string path = POMIRUKA_EXE;
  std::wstring windowsPath = L"Z:";
  for (char c : path) windowsPath += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return windowsPath;
}

// Runs the second instance while this thread keeps serving its own windows,
// as the other process's OpenIcon and SetForegroundWindow talk to them.
DWORD RunSecondInstance() {
  std::wstring commandLine = L"\"" + ProgramPath() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateTestProcess(nullptr, commandLine.data(), FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << testing::PrintToString(commandLine) << ", error " << GetLastError();
    return 0xFFFFFFFF;
  }
  const DWORD deadline = GetTickCount() + 30000;
  for (;;) {
    DWORD waited = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 200, QS_ALLINPUT);
    if (waited == WAIT_OBJECT_0) break;
    PumpMessages();
    if (GetTickCount() > deadline) {
      ADD_FAILURE() << "the second instance did not end";
      TerminateProcess(process.hProcess, 99);
      WaitForSingleObject(process.hProcess, 5000);
      break;
    }
  }
  PumpMessages();
  DWORD exitCode = 0xFFFFFFFF;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exitCode;
}

int CountMainWindows() {
  int count = 0;
  for (HWND window = FindWindowExW(nullptr, nullptr, MAIN_WINDOW_CLASS, nullptr); window != nullptr;
       window = FindWindowExW(nullptr, window, MAIN_WINDOW_CLASS, nullptr))
    ++count;
  return count;
}

TEST_F(SingleInstanceTest, ASecondStartRestoresTheMinimisedWindowAndExits0) {
  HWND first = StartMainWindow(SW_SHOWMINIMIZED);
  ASSERT_TRUE(IsIconic(first));
  EXPECT_EQ(RunSecondInstance(), 0u);
  EXPECT_FALSE(IsIconic(first));
  EXPECT_TRUE(IsWindowVisible(first));
  EXPECT_EQ(CountMainWindows(), 1);
}

TEST_F(SingleInstanceTest, ASecondStartBringsTheWindowForwardAndExits0) {
  HWND first = StartMainWindow(SW_SHOWNORMAL);
  // Something else in front first.
  HWND other = CreateWindowExW(0, L"Static", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  SetForegroundWindow(other);
  PumpMessages();
  ASSERT_EQ(GetForegroundWindow(), other);
  EXPECT_EQ(RunSecondInstance(), 0u);
  EXPECT_EQ(GetForegroundWindow(), first);
  EXPECT_FALSE(IsIconic(first));
  EXPECT_EQ(CountMainWindows(), 1);
}

}  // namespace
