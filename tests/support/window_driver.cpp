// Drives the windows of another process from outside, one step per run, as a
// user would: waits for a window, types into an edit box, clicks buttons and
// check boxes, answers message boxes, and tells where a window stands on the
// screen. The packaging test and the screenshot script run it under Wine.
//
//   window_driver wait CLASS [SECONDS]          a visible top-level window of CLASS
//   window_driver wait-box TEXT [SECONDS]       a visible message box saying TEXT
//   window_driver answer TEXT ok|cancel [SECONDS]
//   window_driver type CLASS TEXT               the text of the first edit box of the CLASS window
//   window_driver click CLASS ID                a button press on control ID
//   window_driver tick ROW                      the check box of results row ROW (from 0)
//   window_driver menu ROW [SECONDS]            a right click on results row ROW, until its menu shows
//   window_driver close-menu [SECONDS]          Esc to the open menu, until it has gone
//   window_driver place CLASS X Y WIDTH HEIGHT  moves and sizes the window
//   window_driver move CLASS X Y                moves the window, its size as it is
//   window_driver rect TARGET...                WIDTHxHEIGHT+X+Y around every target
//   window_driver close CLASS [SECONDS]         asks the window to close and waits until it has
//
// A TARGET is a window class, box:TEXT for a message box, or menu for the
// pop-up menu shown. Exit status 0 on
// success, 1 when a window did not appear (or go) in time, 2 on bad arguments.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int MessageTextId = 0xFFFF;  // the text of a message box
constexpr int DefaultSeconds = 30;

std::wstring TextOf(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return buffer;
}

struct BoxSearch {
  const wchar_t* text;
  HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (std::wcscmp(className, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  if (TextOf(GetDlgItem(window, MessageTextId)) != search->text) return TRUE;
  search->found = window;
  return FALSE;
}

HWND FindMessageBox(const wchar_t* text) {
  BoxSearch search{text, nullptr};
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindVisible(const wchar_t* className) {
  HWND window = FindWindowW(className, nullptr);
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

BOOL CALLBACK FindShownMenu(HWND window, LPARAM context) {
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (std::wcscmp(className, L"#32768") != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(context) = window;
  return FALSE;
}

// A pop-up menu is a top-level window of this class while it shows; hidden
// ones may wait for the next.
HWND FindMenu() {
  HWND found = nullptr;
  EnumWindows(FindShownMenu, reinterpret_cast<LPARAM>(&found));
  return found;
}

// A target as the rect command names it.
HWND FindTarget(const std::wstring& target) {
  const std::wstring boxPrefix = L"box:";
  if (target.compare(0, boxPrefix.size(), boxPrefix) == 0) return FindMessageBox(target.c_str() + boxPrefix.size());
  if (target == L"menu") return FindMenu();
  return FindVisible(target.c_str());
}

// Lets the window's thread work through what is queued for it, painting
// included, before the caller looks at the screen.
void Settle(HWND window) {
  for (int round = 0; round < 3; ++round) {
    DWORD_PTR result;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    Sleep(50);
  }
}

template <typename Find>
HWND WaitFor(Find find, int seconds) {
  for (int waited = 0; waited < seconds * 20; ++waited) {
    HWND window = find();
    if (window != nullptr) {
      Settle(window);
      return window;
    }
    Sleep(50);
  }
  return nullptr;
}

bool WaitUntilGone(HWND window, int seconds) {
  for (int waited = 0; waited < seconds * 20; ++waited) {
    if (!IsWindow(window)) return true;
    Sleep(50);
  }
  return false;
}

int SecondsArgument(const std::vector<std::wstring>& args, size_t index) {
  return index < args.size() ? _wtoi(args[index].c_str()) : DefaultSeconds;
}

// In UTF-8 and straight to the handle: the C library would turn the line end
// into CR LF and stop at the first character outside its code page.
void WriteLine(DWORD stream, const std::wstring& text) {
  std::wstring line = text + L"\n";
  int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size, nullptr, nullptr);
  DWORD written;
  WriteFile(GetStdHandle(stream), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

int Fail(const wchar_t* what, const std::wstring& which) {
  WriteLine(STD_ERROR_HANDLE, std::wstring(L"window_driver: ") + what + L" " + which);
  return 1;
}

HWND EditOf(const std::wstring& className) {
  HWND window = FindVisible(className.c_str());
  return window != nullptr ? FindWindowExW(window, nullptr, L"Edit", nullptr) : nullptr;
}

HWND ControlOf(const std::wstring& className, const std::wstring& id) {
  HWND window = FindVisible(className.c_str());
  return window != nullptr ? GetDlgItem(window, _wtoi(id.c_str())) : nullptr;
}

struct RowSearch {
  HWND panel;
  int top;
  HWND found;
};

BOOL CALLBACK FindCheckBoxAt(HWND child, LPARAM context) {
  auto* search = reinterpret_cast<RowSearch*>(context);
  RECT rect;
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, search->panel, reinterpret_cast<POINT*>(&rect), 2);
  if (rect.top != search->top) return TRUE;
  search->found = child;
  return FALSE;
}

int Tick(int row) {
  HWND main = FindVisible(L"P001_000");
  HWND panel = main != nullptr ? FindWindowExW(main, nullptr, L"P001_001", nullptr) : nullptr;
  if (panel == nullptr) return Fail(L"no results panel", L"");
  // Row i's check box stands at y 3 + 20 i in the unscrolled panel.
  RowSearch search{panel, 3 + 20 * row, nullptr};
  EnumChildWindows(panel, FindCheckBoxAt, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return Fail(L"no check box in row", std::to_wstring(row));
  PostMessageW(search.found, BM_CLICK, 0, 0);
  Settle(main);
  return 0;
}

HWND ResultsPanelOf() {
  HWND main = FindVisible(L"P001_000");
  return main != nullptr ? FindWindowExW(main, nullptr, L"P001_001", nullptr) : nullptr;
}

// Posted, as the mouse would: the menu runs its own loop in the program.
int OpenMenu(int row, int seconds) {
  HWND panel = ResultsPanelOf();
  if (panel == nullptr) return Fail(L"no results panel", L"");
  const LPARAM point = MAKELPARAM(200, 20 * row + 10);
  PostMessageW(panel, WM_RBUTTONDOWN, MK_RBUTTON, point);
  PostMessageW(panel, WM_RBUTTONUP, 0, point);
  return WaitFor(FindMenu, seconds) != nullptr ? 0 : Fail(L"no menu for row", std::to_wstring(row));
}

int CloseMenu(int seconds) {
  HWND menu = FindMenu();
  HWND panel = ResultsPanelOf();
  if (menu == nullptr || panel == nullptr) return Fail(L"no menu open", L"");
  // The menu's loop reads the keys of its thread, whichever window they name.
  PostMessageW(panel, WM_KEYDOWN, VK_ESCAPE, 0);
  for (int waited = 0; waited < seconds * 20; ++waited) {
    if (!IsWindowVisible(menu)) return 0;
    Sleep(50);
  }
  return Fail(L"the menu stayed open", L"");
}

int Rect(const std::vector<std::wstring>& targets) {
  RECT all{};
  bool any = false;
  for (const std::wstring& target : targets) {
    HWND window = FindTarget(target);
    if (window == nullptr) return Fail(L"no window", target);
    RECT rect;
    GetWindowRect(window, &rect);
    if (any) {
      UnionRect(&all, &all, &rect);
    } else {
      all = rect;
      any = true;
    }
  }
  WriteLine(STD_OUTPUT_HANDLE, std::to_wstring(all.right - all.left) + L"x" + std::to_wstring(all.bottom - all.top) +
                                   L"+" + std::to_wstring(all.left) + L"+" + std::to_wstring(all.top));
  return 0;
}

int Run(const std::vector<std::wstring>& args) {
  const size_t n = args.size();
  if (n >= 2 && args[0] == L"wait") {
    const std::wstring& className = args[1];
    HWND window = WaitFor([&] { return FindVisible(className.c_str()); }, SecondsArgument(args, 2));
    return window != nullptr ? 0 : Fail(L"no visible window of class", className);
  }
  if (n >= 2 && args[0] == L"wait-box") {
    const std::wstring& text = args[1];
    HWND box = WaitFor([&] { return FindMessageBox(text.c_str()); }, SecondsArgument(args, 2));
    return box != nullptr ? 0 : Fail(L"no message box saying", text);
  }
  if (n >= 3 && args[0] == L"answer" && (args[2] == L"ok" || args[2] == L"cancel")) {
    const std::wstring& text = args[1];
    HWND box = WaitFor([&] { return FindMessageBox(text.c_str()); }, SecondsArgument(args, 3));
    if (box == nullptr) return Fail(L"no message box saying", text);
    const int answer = args[2] == L"ok" ? IDOK : IDCANCEL;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    return WaitUntilGone(box, DefaultSeconds) ? 0 : Fail(L"the message box stayed:", text);
  }
  if (n == 3 && args[0] == L"type") {
    HWND edit = EditOf(args[1]);
    if (edit == nullptr) return Fail(L"no edit box in", args[1]);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(args[2].c_str()));
    return 0;
  }
  if (n == 3 && args[0] == L"click") {
    HWND control = ControlOf(args[1], args[2]);
    if (control == nullptr) return Fail(L"no control", args[2]);
    // Posted: the click may open a modal box, and a sent message would wait
    // for it to be answered.
    PostMessageW(control, BM_CLICK, 0, 0);
    return 0;
  }
  if (n == 2 && args[0] == L"tick") return Tick(_wtoi(args[1].c_str()));
  if (n >= 2 && args[0] == L"menu") return OpenMenu(_wtoi(args[1].c_str()), SecondsArgument(args, 2));
  if (n >= 1 && args[0] == L"close-menu") return CloseMenu(SecondsArgument(args, 1));
  if (n == 6 && args[0] == L"place") {
    HWND window = FindVisible(args[1].c_str());
    if (window == nullptr) return Fail(L"no visible window of class", args[1]);
    SetWindowPos(window, nullptr, _wtoi(args[2].c_str()), _wtoi(args[3].c_str()), _wtoi(args[4].c_str()),
                 _wtoi(args[5].c_str()), SWP_NOZORDER | SWP_NOACTIVATE);
    Settle(window);
    return 0;
  }
  if (n == 4 && args[0] == L"move") {
    HWND window = FindVisible(args[1].c_str());
    if (window == nullptr) return Fail(L"no visible window of class", args[1]);
    SetWindowPos(window, nullptr, _wtoi(args[2].c_str()), _wtoi(args[3].c_str()), 0, 0,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    Settle(window);
    return 0;
  }
  if (n >= 2 && args[0] == L"rect") return Rect(std::vector<std::wstring>(args.begin() + 1, args.end()));
  if (n >= 2 && args[0] == L"close") {
    HWND window = FindWindowW(args[1].c_str(), nullptr);
    if (window == nullptr) return Fail(L"no window of class", args[1]);
    PostMessageW(window, WM_CLOSE, 0, 0);
    return WaitUntilGone(window, SecondsArgument(args, 2)) ? 0 : Fail(L"the window stayed open:", args[1]);
  }
  WriteLine(STD_ERROR_HANDLE, L"window_driver: bad arguments; see the comment at the top of window_driver.cpp");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) { return Run(std::vector<std::wstring>(argv + 1, argv + argc)); }
