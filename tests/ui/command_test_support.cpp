#include "tests/ui/command_test_support.h"

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  char text[512] = {};
  WideCharToMultiByte(CP_UTF8, 0, shown.text.c_str(), -1, text, sizeof text - 1, nullptr, nullptr);
  return out << "{\"" << text << "\", 0x" << std::hex << shown.style << std::dec << "}";
}

UINT StyleOf(const SeenMessageBox& box) {
  UINT style = box.hasCancel ? MB_OKCANCEL : MB_OK;
  switch (box.icon) {
    case MessageBoxIcon::Information:
      return style | MB_ICONINFORMATION;
    case MessageBoxIcon::Warning:
      return style | MB_ICONWARNING;
    case MessageBoxIcon::Error:
      return style | MB_ICONERROR;
    case MessageBoxIcon::Question:
      return style | MB_ICONQUESTION;
    case MessageBoxIcon::None:
      break;
  }
  return style;
}

std::ostream& operator<<(std::ostream& out, const Buttons& buttons) {
  out << (buttons.search == L"検索" ? "search" : buttons.search == L"中止" ? "abort" : "?");
  for (bool enabled : buttons.enabled) out << (enabled ? " on" : " off");
  return out;
}

std::vector<HWND> PanelChildren() {
  std::vector<HWND> children;
  for (HWND child = GetWindow(ResultsPanel, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

bool Ticked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Large files of one size, all holes: each is read in full, so the search
// lasts long enough to be aborted or closed on.
void LayLongSearch(TempTree& tree) {
  for (int i = 0; i < 4; ++i) tree.WriteSized("long/f" + std::to_string(i), uint64_t{256} << 20, 0, true);
}

// Three groups of two, three and two files, the last one in a subfolder, and
// files that belong to none.
void LayGroups(TempTree& tree) {
  tree.Write("a1", "alpha");
  tree.Write("a2", "alpha");
  tree.Write("b1", "bravo!");
  tree.Write("b2", "bravo!");
  tree.Write("b3", "bravo!");
  tree.Write("c1", "charly");
  tree.Write("sub/d1", "delta-delta");
  tree.Write("sub/d2", "delta-delta");
  tree.Write("unique", "nothing like it");
}

std::ostream& operator<<(std::ostream& out, const SeenMenuItem& item) {
  char text[512] = {};
  WideCharToMultiByte(CP_UTF8, 0, item.text.c_str(), -1, text, sizeof text - 1, nullptr, nullptr);
  return out << "{\"" << text << "\"" << (item.grayed ? ", grayed" : "") << "}";
}

namespace {

thread_local MenuDriver* CurrentMenuDriver = nullptr;

}  // namespace

MenuDriver::MenuDriver(std::vector<UINT> picks) : picks_(std::move(picks)) {
  CurrentMenuDriver = this;
  hook_ = SetWindowsHookExW(WH_CALLWNDPROC, Hook, nullptr, GetCurrentThreadId());
}

MenuDriver::~MenuDriver() {
  UnhookWindowsHookEx(hook_);
  CurrentMenuDriver = nullptr;
}

// A pop-up menu is announced to its owner before its loop starts; keys
// posted then are the first thing the loop reads.
LRESULT CALLBACK MenuDriver::Hook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && CurrentMenuDriver != nullptr && sent->message == WM_INITMENUPOPUP &&
      HIWORD(sent->lParam) == FALSE)
    CurrentMenuDriver->Answer(sent->hwnd, reinterpret_cast<HMENU>(sent->wParam));
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void MenuDriver::Answer(HWND owner, HMENU menu) {
  const UINT pick = next_ < picks_.size() ? picks_[next_] : 0;
  next_ += 1;
  std::vector<SeenMenuItem> items;
  int downs = 0;
  int steps = 0;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 255;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    const bool separator = (info.fType & MFT_SEPARATOR) != 0;
    // Wine marks separators grayed; they are nothing to choose either way.
    items.push_back({separator ? L"" : text, !separator && (info.fState & MFS_GRAYED) != 0});
    // The arrow keys pass over separators; the first press selects the first item.
    if (separator) continue;
    steps += 1;
    if (pick != 0 && info.wID == pick) downs = steps;
  }
  seen_.push_back(items);
  owners_.push_back(owner);
  for (int i = 0; i < downs; ++i) PostMessageW(owner, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(owner, WM_KEYDOWN, downs != 0 ? VK_RETURN : VK_ESCAPE, 0);
}
