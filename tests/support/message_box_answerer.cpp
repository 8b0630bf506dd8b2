#include "tests/support/message_box_answerer.h"

#include <utility>

namespace {

// One answerer per thread at a time; the hook procedure has no context.
thread_local MessageBoxAnswerer* Current = nullptr;

constexpr int MessageTextId = 0xFFFF;
// The icon's static control: 20 in the system's own box template, stc1
// (0x0440) in Wine's.
constexpr int IconIds[] = {20, 0x0440};

std::wstring TextOf(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return buffer;
}

MessageBoxIcon IconOf(HWND box) {
  for (int id : IconIds) {
    HWND control = GetDlgItem(box, id);
    if (control == nullptr) continue;
    HICON icon = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
    if (icon == nullptr) continue;
    if (icon == LoadIconW(nullptr, IDI_INFORMATION)) return MessageBoxIcon::Information;
    if (icon == LoadIconW(nullptr, IDI_WARNING)) return MessageBoxIcon::Warning;
    if (icon == LoadIconW(nullptr, IDI_ERROR)) return MessageBoxIcon::Error;
    if (icon == LoadIconW(nullptr, IDI_QUESTION)) return MessageBoxIcon::Question;
  }
  return MessageBoxIcon::None;
}

}  // namespace

MessageBoxAnswerer::MessageBoxAnswerer(std::deque<int> answers) : answers_(std::move(answers)) {
  Current = this;
  hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
}

MessageBoxAnswerer::~MessageBoxAnswerer() {
  UnhookWindowsHookEx(hook_);
  Current = nullptr;
}

LRESULT CALLBACK MessageBoxAnswerer::Hook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && Current != nullptr) {
    HWND window = reinterpret_cast<HWND>(wParam);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (std::wstring(className) == L"#32770") Current->Answer(window);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void MessageBoxAnswerer::Answer(HWND box) {
  // A box is activated again when another window gave the focus back to it;
  // it is answered once.
  for (HWND answered : answered_)
    if (answered == box) return;
  answered_.push_back(box);
  SeenMessageBox seen;
  seen.caption = TextOf(box);
  seen.text = TextOf(GetDlgItem(box, MessageTextId));
  seen.owner = GetWindow(box, GW_OWNER);
  seen.hasOk = GetDlgItem(box, IDOK) != nullptr;
  seen.hasCancel = GetDlgItem(box, IDCANCEL) != nullptr;
  seen.icon = IconOf(box);
  seen_.push_back(seen);
  int answer = IDOK;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  // Enter is read once the box has set itself up, so it finds the default
  // button the box chose.
  if (answer == PressEnter)
    PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
  else
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
}

const char* ToString(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::None:
      return "none";
    case MessageBoxIcon::Information:
      return "information";
    case MessageBoxIcon::Warning:
      return "warning";
    case MessageBoxIcon::Error:
      return "error";
    case MessageBoxIcon::Question:
      return "question";
  }
  return "?";
}
