// The results panel inside a real main window, with a filled ResultTable:
// the scroll records, the steps and their clamps, the check boxes that move
// along, and the rows read back from the painted pixels.
#include "tests/ui/ui_test_support.h"

namespace {

constexpr COLORREF White = RGB(255, 255, 255);
const std::vector<COLORREF> RowColours = {0x00D0FFFF, 0x00FFFFD0, RGB(255, 208, 208)};
constexpr uint32_t Rows = 30;

class ResultsPanelTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    main_ = StartMainWindow();
    ASSERT_NE(main_, nullptr);
    SetForegroundWindow(main_);
  }

  // As the commands do it: a direct call, not a message through the queue.
  static void ResetPanelScroll() { ResultsPanelProc(ResultsPanel, WM_SIZE, 0, 0); }

  static void Fill(uint32_t count, bool checkBoxes) {
    FillRows(count, RowColours);
    ResetPanelScroll();
    if (checkBoxes) CreateRowCheckBoxes(count);
    // The commands repaint the main window and with it the panel.
    InvalidateRect(ResultsPanel, nullptr, TRUE);
    PumpMessages();
    UpdateWindow(ResultsPanel);
  }

  static void Request(UINT message, int code, int thumb = 0) {
    SendMessageW(ResultsPanel, message, MAKEWPARAM(code, thumb), 0);
  }

  // Paints whatever is pending, so that the next request's own invalidation
  // can be told apart.
  static void Settle() {
    UpdateWindow(ResultsPanel);
    for (uint32_t row = 0; row < Rows && CheckBoxTable[row] != nullptr; ++row) UpdateWindow(CheckBoxTable[row]);
  }

  static bool RepaintPending() {
    RECT update;
    return GetUpdateRect(ResultsPanel, &update, FALSE) != FALSE;
  }

  HWND main_ = nullptr;
};

TEST_F(ResultsPanelTest, ResetWithRowsBuildsBothRangesFromTheClientSize) {
  Fill(Rows, false);
  const Box client = ClientOf(ResultsPanel);
  EXPECT_EQ(HorizontalScrollInfo.cbSize, 28u);
  EXPECT_EQ(HorizontalScrollInfo.fMask, 7u);
  EXPECT_EQ(HorizontalScrollInfo.nMin, 0);
  EXPECT_EQ(HorizontalScrollInfo.nMax, 210);
  EXPECT_EQ(HorizontalScrollInfo.nPage, static_cast<UINT>(client.width / 20));
  EXPECT_EQ(HorizontalScrollInfo.nPos, 0);
  EXPECT_EQ(VerticalScrollInfo.cbSize, 28u);
  EXPECT_EQ(VerticalScrollInfo.fMask, 7u);
  EXPECT_EQ(VerticalScrollInfo.nMin, 0);
  EXPECT_EQ(VerticalScrollInfo.nMax, static_cast<int>(Rows) - 1);
  EXPECT_EQ(VerticalScrollInfo.nPage, static_cast<UINT>(client.height / 20));
  EXPECT_EQ(VerticalScrollInfo.nPos, 0);
  EXPECT_EQ(VisibleRows, client.height / 20);
  // The panel's 201 pixels lose its sunken edge and the horizontal bar.
  EXPECT_EQ(PlaceOf(ResultsPanel).height, 201);
  EXPECT_EQ(client.height, 201 - 4 - GetSystemMetrics(SM_CYHSCROLL));
  // The window's own scroll bars carry the same ranges.
  for (int bar : {SB_HORZ, SB_VERT}) {
    SCROLLINFO shown = {};
    shown.cbSize = sizeof shown;
    shown.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(ResultsPanel, bar, &shown));
    const SCROLLINFO& own = bar == SB_HORZ ? HorizontalScrollInfo : VerticalScrollInfo;
    EXPECT_EQ(shown.nMax, own.nMax);
    EXPECT_EQ(shown.nPage, own.nPage);
    EXPECT_EQ(shown.nPos, 0);
  }
}

TEST_F(ResultsPanelTest, WithNoRowsEveryRequestIsAStepOf0AndRepaintsNothing) {
  Fill(0, false);
  EXPECT_EQ(HorizontalScrollInfo.nMax, 0);
  EXPECT_EQ(VerticalScrollInfo.nMax, 0);
  for (UINT message : {WM_HSCROLL, WM_VSCROLL}) {
    for (int code : {SB_LINEDOWN, SB_PAGEDOWN, SB_LINEUP, SB_PAGEUP, SB_THUMBPOSITION}) {
      SCOPED_TRACE(testing::Message() << message << " " << code);
      Settle();
      Request(message, code, 5);
      EXPECT_EQ(HorizontalScrollInfo.nPos, 0);
      EXPECT_EQ(VerticalScrollInfo.nPos, 0);
      EXPECT_FALSE(RepaintPending());
    }
  }
  // Nothing but the white background.
  EXPECT_EQ(InkBox(ResultsPanel, ClientOf(ResultsPanel), White).width, 0);
}

struct StepCase {
  const char* name;
  int start;  // position reached first, with a released thumb
  int code;
  int thumb;
  int expected;  // -1: the page size; -2: nMax
};

// Runs one axis's table: positions, the check boxes carried along, and a
// repaint exactly when the position moved.
void RunSteps(UINT message, const StepCase* cases, size_t count) {
  const bool horizontal = message == WM_HSCROLL;
  SCROLLINFO& own = horizontal ? HorizontalScrollInfo : VerticalScrollInfo;
  const SCROLLINFO& other = horizontal ? VerticalScrollInfo : HorizontalScrollInfo;
  for (size_t i = 0; i < count; ++i) {
    const StepCase& c = cases[i];
    SCOPED_TRACE(c.name);
    ResultsPanelProc(ResultsPanel, WM_SIZE, 0, 0);
    if (c.start != 0) SendMessageW(ResultsPanel, message, MAKEWPARAM(SB_THUMBPOSITION, c.start), 0);
    ASSERT_EQ(own.nPos, c.start);
    UpdateWindow(ResultsPanel);
    SendMessageW(ResultsPanel, message, MAKEWPARAM(c.code, c.thumb), 0);
    const int expected = c.expected == -1   ? c.start + static_cast<int>(own.nPage)
                         : c.expected == -2 ? own.nMax
                                            : c.expected;
    EXPECT_EQ(own.nPos, expected);
    EXPECT_EQ(other.nPos, 0);
    for (int row : {0, 5, static_cast<int>(Rows) - 1}) {
      const Box box = PlaceOf(CheckBoxTable[row]);
      EXPECT_EQ(box.x, horizontal ? 10 - 20 * expected : 10) << "row " << row;
      EXPECT_EQ(box.y, horizontal ? 20 * row + 3 : 20 * row + 3 - 20 * expected) << "row " << row;
    }
    RECT update;
    const bool repaint = GetUpdateRect(ResultsPanel, &update, FALSE) != FALSE;
    EXPECT_EQ(repaint, expected != c.start);
    if (expected != c.start) {
      // The whole client area, not only the strip the scroll uncovered.
      const Box client = ClientOf(ResultsPanel);
      EXPECT_EQ(update.right - update.left, client.width);
      EXPECT_EQ(update.bottom - update.top, client.height);
    }
  }
}

TEST_F(ResultsPanelTest, VerticalStepsMoveByRowsAndClampAt0AndAtTheLastRow) {
  Fill(Rows, true);
  const StepCase cases[] = {
      {"line down", 0, SB_LINEDOWN, 0, 1},
      {"line up at the top", 0, SB_LINEUP, 0, 0},
      {"line up", 4, SB_LINEUP, 0, 3},
      {"line down to the last row at the top", 28, SB_LINEDOWN, 0, 29},
      {"line down at the last row", 29, SB_LINEDOWN, 0, 29},
      {"page down", 0, SB_PAGEDOWN, 0, -1},
      {"page down stops at nMax", 25, SB_PAGEDOWN, 0, -2},
      {"page up stops at 0", 3, SB_PAGEUP, 0, 0},
      {"thumb released", 0, SB_THUMBPOSITION, 17, 17},
      {"thumb released beyond nMax", 2, SB_THUMBPOSITION, 500, 29},
      {"thumb dragged", 5, SB_THUMBTRACK, 17, 5},
      {"top", 5, SB_TOP, 0, 5},
      {"bottom", 5, SB_BOTTOM, 0, 5},
      {"end of scroll", 5, SB_ENDSCROLL, 0, 5},
  };
  RunSteps(WM_VSCROLL, cases, std::size(cases));
}

TEST_F(ResultsPanelTest, HorizontalStepsMoveByColumnsAndClampAt0AndAt210) {
  Fill(Rows, true);
  const StepCase cases[] = {
      {"line right", 0, SB_LINERIGHT, 0, 1},
      {"line left at 0", 0, SB_LINELEFT, 0, 0},
      {"line left", 7, SB_LINELEFT, 0, 6},
      {"line right at 210", 210, SB_LINERIGHT, 0, 210},
      {"page right", 0, SB_PAGERIGHT, 0, -1},
      {"page right stops at 210", 205, SB_PAGERIGHT, 0, 210},
      {"page left stops at 0", 3, SB_PAGELEFT, 0, 0},
      {"thumb released", 0, SB_THUMBPOSITION, 100, 100},
      {"thumb dragged", 4, SB_THUMBTRACK, 100, 4},
      {"left", 4, SB_LEFT, 0, 4},
      {"right", 4, SB_RIGHT, 0, 4},
  };
  RunSteps(WM_HSCROLL, cases, std::size(cases));
}

// The wheel and the keys scroll as the bars do, the check boxes along.
TEST_F(ResultsPanelTest, TheWheelAndTheKeysScrollByTheSystemsSetting) {
  Fill(Rows, true);
  UINT lines = 0, chars = 0;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0));
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWHEELSCROLLCHARS, 0, &chars, 0));
  ASSERT_GT(lines, 0u);
  ASSERT_LT(lines, 10u);
  const int page = static_cast<int>(VerticalScrollInfo.nPage);
  struct Case {
    const char* name;
    std::vector<std::pair<UINT, WPARAM>> messages;
    int rows;  // where the list stands after them
    int columns;
  };
  auto wheel = [](int delta, WORD keys = 0) { return std::pair<UINT, WPARAM>(WM_MOUSEWHEEL, MAKEWPARAM(keys, delta)); };
  auto key = [](WPARAM vk) { return std::pair<UINT, WPARAM>(WM_KEYDOWN, vk); };
  const Case cases[] = {
      {"one notch towards the user", {wheel(-WHEEL_DELTA)}, static_cast<int>(lines), 0},
      {"two half notches make one", {wheel(-WHEEL_DELTA / 2), wheel(-WHEEL_DELTA / 2)}, static_cast<int>(lines), 0},
      {"half a notch scrolls nothing", {wheel(-WHEEL_DELTA / 2)}, 0, 0},
      {"away from the user at the top", {wheel(WHEEL_DELTA)}, 0, 0},
      {"down and back", {wheel(-2 * WHEEL_DELTA), wheel(WHEEL_DELTA)}, static_cast<int>(lines), 0},
      {"with Shift, sideways", {wheel(-WHEEL_DELTA, MK_SHIFT)}, 0, 0},
      {"with Shift, sideways to the right", {wheel(WHEEL_DELTA, MK_SHIFT)}, 0, static_cast<int>(chars)},
      {"tilted right", {{WM_MOUSEHWHEEL, MAKEWPARAM(0, WHEEL_DELTA)}}, 0, static_cast<int>(chars)},
      {"down arrow", {key(VK_DOWN), key(VK_DOWN)}, 2, 0},
      {"up arrow at the top", {key(VK_UP)}, 0, 0},
      {"page down", {key(VK_NEXT)}, page, 0},
      {"page down, page up", {key(VK_NEXT), key(VK_PRIOR)}, 0, 0},
      {"end", {key(VK_END)}, static_cast<int>(Rows) - 1, 0},
      {"end, home", {key(VK_END), key(VK_HOME)}, 0, 0},
      {"right arrow", {key(VK_RIGHT)}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPanelScroll();  // also forgets half a notch of the case before
    for (const auto& [message, wParam] : c.messages) SendMessageW(ResultsPanel, message, wParam, 0);
    EXPECT_EQ(VerticalScrollInfo.nPos, c.rows);
    EXPECT_EQ(HorizontalScrollInfo.nPos, c.columns);
    EXPECT_EQ(PlaceOf(CheckBoxTable[5]), (Box{10 - 20 * c.columns, 20 * 5 + 3 - 20 * c.rows, 12, 12}));
  }
}

// The wheel reaches the main window while another control has the focus; the
// list under the pointer scrolls, and only then.
TEST_F(ResultsPanelTest, TheWheelOverTheListScrollsItWhateverHasTheFocus) {
  Fill(Rows, true);
  SetFocus(MainControls[FolderEdit]);
  RECT panel;
  GetWindowRect(ResultsPanel, &panel);
  const LPARAM inside = MAKELPARAM(panel.left + 50, panel.top + 50);
  const LPARAM above = MAKELPARAM(panel.left + 50, panel.top - 30);
  SendMessageW(main_, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), above);
  EXPECT_EQ(VerticalScrollInfo.nPos, 0);
  SendMessageW(main_, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), inside);
  EXPECT_GT(VerticalScrollInfo.nPos, 0);
}

// The panel's own position may run past the last full page; the scroll bar's
// thumb stops there, and its position is never read back.
TEST_F(ResultsPanelTest, OwnPositionRunsPastWhereTheThumbStops) {
  Fill(Rows, false);
  Request(WM_VSCROLL, SB_THUMBPOSITION, 29);
  Request(WM_VSCROLL, SB_LINEUP);
  EXPECT_EQ(VerticalScrollInfo.nPos, 28);
  SCROLLINFO shown = {};
  shown.cbSize = sizeof shown;
  shown.fMask = SIF_POS;
  GetScrollInfo(ResultsPanel, SB_VERT, &shown);
  EXPECT_EQ(shown.nPos, static_cast<int>(Rows - VerticalScrollInfo.nPage));
}

TEST_F(ResultsPanelTest, AResizeWhileScrolledBringsRowsAndCheckBoxesBackToTheOrigin) {
  Fill(Rows, true);
  Request(WM_VSCROLL, SB_THUMBPOSITION, 7);
  Request(WM_HSCROLL, SB_THUMBPOSITION, 3);
  ASSERT_EQ(PlaceOf(CheckBoxTable[0]), (Box{10 - 60, 3 - 140, 12, 12}));
  const Box client = ClientOf(main_);
  SetClientSize(main_, client.width + 40, client.height + 60);
  EXPECT_EQ(HorizontalScrollInfo.nPos, 0);
  EXPECT_EQ(VerticalScrollInfo.nPos, 0);
  EXPECT_EQ(VerticalScrollInfo.nPage, static_cast<UINT>(ClientOf(ResultsPanel).height / 20));
  for (uint32_t row = 0; row < Rows; ++row)
    EXPECT_EQ(PlaceOf(CheckBoxTable[row]), (Box{10, 20 * static_cast<int>(row) + 3, 12, 12})) << "row " << row;
  UpdateWindow(ResultsPanel);
  EXPECT_EQ(PixelAt(ResultsPanel, 2, 10), RowColours[0]);
  EXPECT_EQ(PixelAt(ResultsPanel, 2, 30), RowColours[1]);
}

// Between resets the ranges stay: with the count at 0, as during a search,
// nothing is painted but the steps still move the check boxes.
TEST_F(ResultsPanelTest, RangesOutliveTheCountUntilTheNextReset) {
  Fill(Rows, true);
  ResultCount.store(0);
  InvalidateRect(ResultsPanel, nullptr, TRUE);
  UpdateWindow(ResultsPanel);
  Request(WM_VSCROLL, SB_LINEDOWN);
  EXPECT_EQ(VerticalScrollInfo.nPos, 1);
  EXPECT_EQ(PlaceOf(CheckBoxTable[1]).y, 3);
  UpdateWindow(ResultsPanel);
  EXPECT_EQ(PixelAt(ResultsPanel, 100, 10), White);
  ResetPanelScroll();
  EXPECT_EQ(VerticalScrollInfo.nMax, 0);
  EXPECT_EQ(HorizontalScrollInfo.nMax, 0);
}

// The row band of each visible row in its colour; the path in black from x 30,
// one pixel below the band's top; the remainder strip left white.
TEST_F(ResultsPanelTest, PaintsEachVisibleRowInItsColourWithItsPath) {
  Fill(Rows, false);
  const Box client = ClientOf(ResultsPanel);
  ASSERT_GT(VisibleRows, 2);
  struct Case {
    int vpos;
    int hpos;
  };
  for (Case c : {Case{0, 0}, Case{4, 0}, Case{0, 1}, Case{29, 0}}) {
    SCOPED_TRACE(testing::Message() << "at " << c.vpos << ", " << c.hpos);
    ResetPanelScroll();
    if (c.vpos) Request(WM_VSCROLL, SB_THUMBPOSITION, c.vpos);
    if (c.hpos) Request(WM_HSCROLL, SB_THUMBPOSITION, c.hpos);
    InvalidateRect(ResultsPanel, nullptr, TRUE);
    UpdateWindow(ResultsPanel);
    const int shown = std::min<int>(VisibleRows, static_cast<int>(Rows) - c.vpos);
    for (int i = 0; i < shown; ++i) {
      SCOPED_TRACE(testing::Message() << "band " << i);
      const COLORREF colour = RowColours[(c.vpos + i) % RowColours.size()];
      EXPECT_EQ(PixelAt(ResultsPanel, 0, 20 * i), colour);
      EXPECT_EQ(PixelAt(ResultsPanel, 5, 20 * i + 19), colour);
      EXPECT_EQ(PixelAt(ResultsPanel, client.width - 1, 20 * i + 10), colour);
      const Box ink = InkBox(ResultsPanel, {0, 20 * i, 250, 20}, colour);
      ASSERT_GT(ink.width, 50);
      // The path drawn at x 30 - 20 * hpos, y 1 of its band.
      Box expected = TextInk(ResultTable[c.vpos + i].Path, MainFont, 30 - 20 * c.hpos + 100, 20 * i + 1, colour,
                             {100, 20 * i, 250, 20});
      expected.x -= 100;  // drawn 100 pixels further right, where nothing cuts it off
      EXPECT_EQ(ink, expected);
      // The ink is the black text, on an opaque cell of the row colour.
      EXPECT_NE(InkBox(ResultsPanel, ink, colour).width, 0);
      EXPECT_GT(InkBox(ResultsPanel, ink, RGB(0, 0, 0)).width, 0);
    }
    // Below the last painted row: the class background only.
    const int below = 20 * shown;
    if (below < client.height) {
      EXPECT_EQ(InkBox(ResultsPanel, {0, below, client.width, client.height - below}, White).width, 0);
    }
  }
}

TEST_F(ResultsPanelTest, AtColumn210OnlyTheLast37PixelsOfEachBandShow) {
  Fill(Rows, false);
  Request(WM_HSCROLL, SB_THUMBPOSITION, 210);
  ASSERT_EQ(HorizontalScrollInfo.nPos, 210);
  UpdateWindow(ResultsPanel);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PixelAt(ResultsPanel, 36, 20 * i + 10), RowColours[i]);
    EXPECT_EQ(PixelAt(ResultsPanel, 37, 20 * i + 10), White);
  }
}

TEST_F(ResultsPanelTest, A59PixelClientShowsTwoRowsAndTheThirdRowsCheckBoxInTheStrip) {
  FillRows(Rows, RowColours);
  SetPanelClientHeight(main_, 59);
  ASSERT_EQ(ClientOf(ResultsPanel).height, 59);
  EXPECT_EQ(VisibleRows, 2);
  CreateRowCheckBoxes(Rows);
  PumpMessages();
  UpdateWindow(ResultsPanel);
  UpdateWindow(CheckBoxTable[2]);
  EXPECT_EQ(PixelAt(ResultsPanel, 2, 10), RowColours[0]);
  EXPECT_EQ(PixelAt(ResultsPanel, 2, 30), RowColours[1]);
  EXPECT_EQ(InkBox(ResultsPanel, {25, 40, 300, 19}, White).width, 0);
  // The third row's check box stands in the white strip.
  EXPECT_EQ(PlaceOf(CheckBoxTable[2]), (Box{10, 43, 12, 12}));
  EXPECT_GT(InkBox(ResultsPanel, {10, 43, 12, 12}, White).width, 0);
}

TEST_F(ResultsPanelTest, ALeftClickOnlyTakesTheFocus) {
  Fill(Rows, false);
  Request(WM_VSCROLL, SB_LINEDOWN);
  SetFocus(MainControls[FolderEdit]);
  ASSERT_EQ(GetFocus(), MainControls[FolderEdit]);
  EXPECT_EQ(SendMessageW(ResultsPanel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 50)), 0);
  EXPECT_EQ(GetFocus(), ResultsPanel);
  EXPECT_EQ(VerticalScrollInfo.nPos, 1);
  EXPECT_EQ(HorizontalScrollInfo.nPos, 0);
}

TEST_F(ResultsPanelTest, HandledMessagesAnswer0) {
  Fill(Rows, false);
  EXPECT_EQ(ResultsPanelProc(ResultsPanel, WM_SIZE, 0, 0), 0);
  EXPECT_EQ(SendMessageW(ResultsPanel, WM_VSCROLL, SB_LINEDOWN, 0), 0);
  EXPECT_EQ(SendMessageW(ResultsPanel, WM_HSCROLL, SB_LINERIGHT, 0), 0);
  EXPECT_EQ(SendMessageW(ResultsPanel, WM_VSCROLL, SB_TOP, 0), 0);
}

}  // namespace
