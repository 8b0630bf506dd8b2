// What the window tests share: a fixture that gives every test fresh window
// classes and program state and removes every window it made, a recorder of
// window creations (which can also refuse one), geometry and pixel readers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ui_state.h"

struct Box {
  int x, y, width, height;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& box);

// A window's rectangle in the client coordinates of its parent (or owner-less
// screen coordinates for a top-level window).
Box PlaceOf(HWND window);
Box ClientOf(HWND window);

// Gives a window the client size asked for, whatever its frame.
void SetClientSize(HWND window, int width, int height);
// Resizes the main window until the results panel's client area is this high.
void SetPanelClientHeight(HWND mainWindow, int height);

// Dispatches what is waiting in the queue, WM_QUIT left alone.
void PumpMessages();
bool QuitPending(int* exitCode = nullptr);

std::wstring TextOf(HWND window);
std::wstring ClassOf(HWND window);

COLORREF PixelAt(HWND window, int x, int y);
// The smallest box of pixels in the given area that differ from background;
// width 0 when there are none.
Box InkBox(HWND window, Box area, COLORREF background);
Box InkBox(HDC dc, Box area, COLORREF background);
// Where the ink of a text drawn at x, y in font falls, within area: the same
// drawing done off screen, for comparison with what a window painted.
Box TextInk(const wchar_t* text, HFONT font, int x, int y, COLORREF background, Box area);

// Rows of the ResultTable as the commands would leave them after a search.
void FillRows(uint32_t count, const std::vector<COLORREF>& colours);
void CreateRowCheckBoxes(uint32_t count);

struct Creation {
  std::wstring className;
  std::wstring text;
  DWORD exStyle;
  DWORD style;
  int x, y, width, height;
  INT_PTR id;
  HWND parent;
  HWND window;
};

// Records every window this thread creates of our classes, "BUTTON" and
// "EDIT"; with refuse set, the creation with that index (counted from 0 among
// the recorded ones) fails.
class CreationRecorder {
 public:
  explicit CreationRecorder(int refuse = -1);
  ~CreationRecorder();
  CreationRecorder(const CreationRecorder&) = delete;
  CreationRecorder& operator=(const CreationRecorder&) = delete;
  const std::vector<Creation>& Created() const { return created_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
  HHOOK hook_;
  int refuse_;
  std::vector<Creation> created_;
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Registers the classes and creates the main window as start-up does.
  HWND StartMainWindow(int showCommand = SW_SHOWNORMAL);
  static HWND MainWindow() { return FindWindowW(MAIN_WINDOW_CLASS, nullptr); }
};
