// The results panel: paints one 20-pixel row per ResultTable entry straight
// from the table, and scrolls by whole rows and 20-pixel columns. Its only
// children are the rows' check boxes, which every scroll carries along.
#include <algorithm>

#include "ui/ui_state.h"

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

// One step along one axis. The position is clamped to 0..nMax, not to the
// last full page, so the last row can be scrolled to the top.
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
    case WM_LBUTTONDOWN:
      SetFocus(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
