// The results panel: paints one 20-pixel row per ResultTable entry straight
// from the table, and scrolls by whole rows and 20-pixel columns, from its
// scroll bars, the wheel and the keys. Its only children are the rows' check
// boxes, which every scroll carries along. A right click, Shift+F10 or the
// menu key opens its menu (ui/results_menu.h).
#include <algorithm>

#include "ui/ui_state.h"

// After the header above, which sets the program up for the wide calls.
#include <windowsx.h>

#include "ui/results_menu.h"

SCROLLINFO HorizontalScrollInfo;
SCROLLINFO VerticalScrollInfo;
int VisibleRows;
HGDIOBJ PanelDcBrush;
HGDIOBJ PanelDcPen;

namespace {

constexpr int HorizontalColumns = 210;
// Unscrolled right edge of a row band; at column 210 its last 37 pixels show.
constexpr int RowBandRight = 4237;
constexpr int TextLeft = 30;

// Where a running search's progress stands: its line, and the bar under it.
constexpr int ProgressLeft = 10;
constexpr int ProgressTextTop = 8;
constexpr int ProgressLineBottom = 30;
constexpr int ProgressBarTop = 32;
constexpr int ProgressBarBottom = 46;

RECT ProgressLineRect(const RECT& client) { return {0, 0, client.right, ProgressLineBottom}; }

RECT ProgressBarRect(const RECT& client) {
  return {ProgressLeft, ProgressBarTop, client.right - ProgressLeft, ProgressBarBottom};
}

// The filled width inside the bar's one-pixel frame; -1 when there is no bar.
int ProgressBarFill(const SearchProgressView& view, const RECT& client) {
  if (!view.Shown || !view.HasFraction) return -1;
  const RECT bar = ProgressBarRect(client);
  const int inside = bar.right - bar.left - 2;
  if (inside <= 0 || view.Total == 0) return 0;
  const uint64_t done = std::min(view.Done, view.Total);
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(view.Total) * inside);
}

// What the wheel has turned and not yet scrolled, for each axis: a
// high-resolution wheel sends less than a notch at a time.
int WheelRest[2];

void FillScrollInfo(SCROLLINFO& info, int maximum, int page) {
  info.cbSize = sizeof(SCROLLINFO);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  info.nMin = 0;
  info.nMax = maximum;
  info.nPage = static_cast<UINT>(page);
  info.nPos = 0;
}

// Back to the origin, ranges rebuilt from the current count. Each axis's
// offset is read right before its own scroll-back, and is 0 again before its
// SetScrollInfo, so a nested WM_SIZE from a scroll bar appearing or going
// moves nothing twice.
void ResetPanelScroll(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  const int width = client.right;
  const int height = client.bottom;
  const uint32_t count = ResultCount.load(std::memory_order_acquire);
  WheelRest[0] = WheelRest[1] = 0;

  ScrollWindow(window, RowHeight * HorizontalScrollInfo.nPos, 0, nullptr, nullptr);
  FillScrollInfo(HorizontalScrollInfo, count != 0 ? HorizontalColumns : 0, width / RowHeight);
  SetScrollInfo(window, SB_HORZ, &HorizontalScrollInfo, TRUE);

  ScrollWindow(window, 0, RowHeight * VerticalScrollInfo.nPos, nullptr, nullptr);
  FillScrollInfo(VerticalScrollInfo, count != 0 ? static_cast<int>(count) - 1 : 0, height / RowHeight);
  VisibleRows = height / RowHeight;
  SetScrollInfo(window, SB_VERT, &VerticalScrollInfo, TRUE);
}

// In client coordinates, whatever the scroll positions left by the previous
// list: the progress does not scroll. Its own background is filled, so a
// repaint of a part needs no erasing.
void PaintProgress(HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(dc, MainFont);
  TextOutW(dc, ProgressLeft, ProgressTextTop, ShownProgress.Text, lstrlenW(ShownProgress.Text));
  const int fill = ProgressBarFill(ShownProgress, client);
  if (fill < 0) return;
  const RECT bar = ProgressBarRect(client);
  FrameRect(dc, &bar, GetSysColorBrush(COLOR_BTNSHADOW));
  const RECT done{bar.left + 1, bar.top + 1, bar.left + 1 + fill, bar.bottom - 1};
  FillRect(dc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
}

void OnPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (ShownProgress.Shown) {
    PaintProgress(window, dc);
    EndPaint(window, &paint);
    return;
  }
  // Rows are drawn in unscrolled x coordinates.
  SetWindowOrgEx(dc, RowHeight * HorizontalScrollInfo.nPos, 0, nullptr);
  SelectObject(dc, MainFont);
  const uint32_t count = ResultCount.load(std::memory_order_acquire);
  if (count != 0 && VisibleRows > 0) {
    for (int i = 0; i < VisibleRows; ++i) {
      const int64_t row = static_cast<int64_t>(VerticalScrollInfo.nPos) + i;
      if (row >= count) break;
      const FileRecord& record = ResultTable[row];
      const COLORREF colour = record.Colour;
      SetDCPenColor(dc, colour);
      SetDCBrushColor(dc, colour);
      SelectObject(dc, PanelDcPen);
      SelectObject(dc, PanelDcBrush);
      SetBkColor(dc, colour);
      Rectangle(dc, 0, RowHeight * i, RowBandRight, RowHeight * i + RowHeight);
      TextOutW(dc, TextLeft, RowHeight * i + 1, record.Path, lstrlenW(record.Path));
    }
  }
  EndPaint(window, &paint);
}

// Moves one axis by step rows or columns, clamped to 0..nMax, not to the
// last full page, so the last row can be scrolled to the top.
void ScrollBy(HWND window, SCROLLINFO& info, int bar, int step) {
  if (step > info.nMax - info.nPos) step = info.nMax - info.nPos;
  if (step < -info.nPos) step = -info.nPos;
  if (step == 0) return;

  info.nPos += step;
  SetScrollInfo(window, bar, &info, TRUE);
  // No scroll rectangle: the check boxes move with the pixels.
  if (bar == SB_HORZ)
    ScrollWindow(window, -RowHeight * step, 0, nullptr, nullptr);
  else
    ScrollWindow(window, 0, -RowHeight * step, nullptr, nullptr);
  InvalidateRect(window, nullptr, FALSE);
}

// One request of a scroll bar.
void Scroll(HWND window, WPARAM wParam, SCROLLINFO& info, int bar) {
  int step;
  switch (LOWORD(wParam)) {
    case SB_LINEUP:
      step = -1;
      break;
    case SB_LINEDOWN:
      step = 1;
      break;
    case SB_PAGEUP:
      step = -static_cast<int>(info.nPage);
      break;
    case SB_PAGEDOWN:
      step = static_cast<int>(info.nPage);
      break;
    case SB_THUMBPOSITION:
      step = static_cast<int>(HIWORD(wParam)) - info.nPos;
      break;
    default:  // the list follows the thumb only once it is released
      step = 0;
      break;
  }
  ScrollBy(window, info, bar, step);
}

// The wheel scrolls as far as the system's setting says, in whole rows or
// columns; a setting of "one page" scrolls by the page.
void OnWheel(HWND window, int delta, bool sideways) {
  UINT lines = 3;
  SystemParametersInfoW(sideways ? SPI_GETWHEELSCROLLCHARS : SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  SCROLLINFO& info = sideways ? HorizontalScrollInfo : VerticalScrollInfo;
  int& rest = WheelRest[sideways ? 1 : 0];
  rest += delta;
  const int notches = rest / WHEEL_DELTA;
  rest -= notches * WHEEL_DELTA;
  if (notches == 0 || lines == 0) return;
  const int perNotch = lines == WHEEL_PAGESCROLL ? static_cast<int>(info.nPage) : static_cast<int>(lines);
  // Turned away from the user, the vertical wheel goes up the list; tilted
  // right, the list moves to the right.
  ScrollBy(window, info, sideways ? SB_HORZ : SB_VERT, sideways ? notches * perNotch : -notches * perNotch);
}

// The keys of every list: rows with the arrows and the page keys, the ends
// with Home and End, columns with Left and Right.
bool OnKey(HWND window, WPARAM key) {
  SCROLLINFO& rows = VerticalScrollInfo;
  switch (key) {
    case VK_UP:
      ScrollBy(window, rows, SB_VERT, -1);
      return true;
    case VK_DOWN:
      ScrollBy(window, rows, SB_VERT, 1);
      return true;
    case VK_PRIOR:
      ScrollBy(window, rows, SB_VERT, -static_cast<int>(rows.nPage));
      return true;
    case VK_NEXT:
      ScrollBy(window, rows, SB_VERT, static_cast<int>(rows.nPage));
      return true;
    case VK_HOME:
      ScrollBy(window, rows, SB_VERT, -rows.nPos);
      return true;
    case VK_END:
      ScrollBy(window, rows, SB_VERT, rows.nMax - rows.nPos);
      return true;
    case VK_LEFT:
      ScrollBy(window, HorizontalScrollInfo, SB_HORZ, -1);
      return true;
    case VK_RIGHT:
      ScrollBy(window, HorizontalScrollInfo, SB_HORZ, 1);
      return true;
    default:
      return false;
  }
}

// From the mouse: the row under the point, which may lie on a row's check
// box. From the keyboard (the point -1, -1): the row at the top, the menu
// under it. False for a point outside the rows' area, such as a scroll bar,
// whose own menu the default handling gives.
bool OnContextMenu(HWND window, LPARAM lParam) {
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const bool fromKeyboard = point.x == -1 && point.y == -1;
  POINT inside = point;
  ScreenToClient(window, &inside);
  RECT client;
  GetClientRect(window, &client);
  if (!fromKeyboard && !PtInRect(&client, inside)) return false;
  const uint32_t count = ResultCount.load(std::memory_order_acquire);
  if (count == 0 || ShownProgress.Shown) return true;
  uint32_t row;
  if (fromKeyboard) {
    row = static_cast<uint32_t>(VerticalScrollInfo.nPos);
    point = {TextLeft, RowHeight};
    ClientToScreen(window, &point);
  } else {
    // Only whole rows are painted: the strip below them shows none.
    if (inside.y / RowHeight >= VisibleRows) return true;
    row = static_cast<uint32_t>(VerticalScrollInfo.nPos + inside.y / RowHeight);
  }
  ShowResultsMenu(window, row, point);
  return true;
}

}  // namespace

void InvalidatePanelProgress(const SearchProgressView& before, const SearchProgressView& after) {
  if (before.Shown != after.Shown) {
    // Coming, it covers the rows; going, it leaves the class background.
    InvalidateRect(ResultsPanel, nullptr, TRUE);
    return;
  }
  if (!after.Shown) return;
  RECT client;
  GetClientRect(ResultsPanel, &client);
  if (lstrcmpW(before.Text, after.Text) != 0) {
    const RECT line = ProgressLineRect(client);
    InvalidateRect(ResultsPanel, &line, FALSE);
  }
  if (ProgressBarFill(before, client) != ProgressBarFill(after, client)) {
    const RECT bar = ProgressBarRect(client);
    InvalidateRect(ResultsPanel, &bar, FALSE);
  }
}

LRESULT CALLBACK ResultsPanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      PanelDcBrush = GetStockObject(DC_BRUSH);
      PanelDcPen = GetStockObject(DC_PEN);
      return 0;
    case WM_SIZE:
      ResetPanelScroll(window);
      // The bar spans the width: a new size redraws all of the progress.
      if (ShownProgress.Shown) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_PAINT:
      OnPaint(window);
      return 0;
    case WM_HSCROLL:
      Scroll(window, wParam, HorizontalScrollInfo, SB_HORZ);
      return 0;
    case WM_VSCROLL:
      Scroll(window, wParam, VerticalScrollInfo, SB_VERT);
      return 0;
    case WM_MOUSEWHEEL:
      OnWheel(window, GET_WHEEL_DELTA_WPARAM(wParam), (GET_KEYSTATE_WPARAM(wParam) & MK_SHIFT) != 0);
      return 0;
    case WM_MOUSEHWHEEL:
      OnWheel(window, GET_WHEEL_DELTA_WPARAM(wParam), true);
      return 0;
    case WM_KEYDOWN:
      if (OnKey(window, wParam)) return 0;
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_CONTEXTMENU:
      if (OnContextMenu(window, lParam)) return 0;
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_KEYUP:
      // Pressed and released, the menu key asks for the menu; taken here, it
      // asks nothing more of the default handling.
      if (wParam != VK_APPS) return DefWindowProcW(window, message, wParam, lParam);
      OnContextMenu(window, MAKELPARAM(-1, -1));
      return 0;
    case WM_SYSKEYDOWN:
      // Taken here, Shift+F10 does not go on to open the window menu when
      // F10 is released.
      if (wParam != VK_F10 || (GetKeyState(VK_SHIFT) & 0x8000) == 0)
        return DefWindowProcW(window, message, wParam, lParam);
      OnContextMenu(window, MAKELPARAM(-1, -1));
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
