// Answers the message boxes that the code under test shows on this thread and
// keeps what each one said. A WH_CBT hook sees every box as it is activated,
// reads its caption, text, owner, buttons and icon, and posts the next answer.
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

enum class MessageBoxIcon { None, Information, Warning, Error, Question };

struct SeenMessageBox {
  std::wstring caption;
  std::wstring text;
  HWND owner;
  bool hasOk;
  bool hasCancel;
  MessageBoxIcon icon;
};

class MessageBoxAnswerer {
 public:
  static constexpr int PressEnter = -1;

  // Answers (IDOK, IDCANCEL, or PressEnter for the box's default button) are
  // used in order; once they run out every box is answered with IDOK.
  explicit MessageBoxAnswerer(std::deque<int> answers = {});
  ~MessageBoxAnswerer();
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

  const std::vector<SeenMessageBox>& Seen() const { return seen_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
  void Answer(HWND box);

  HHOOK hook_;
  std::deque<int> answers_;
  std::vector<SeenMessageBox> seen_;
  std::vector<HWND> answered_;
};

const char* ToString(MessageBoxIcon icon);
