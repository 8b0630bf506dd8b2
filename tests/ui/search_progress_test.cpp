// The progress of a running search: the line made from each stage and its
// counters, and what the results panel paints and repaints on each tick. A
// worker that only waits for the abort stands in for the search, so that the
// test alone sets the counters each tick reads.
#include "ui/search_progress.h"

#include <cstdint>
#include <string>

#include "engine/scan_progress.h"
#include "tests/support/message_box_answerer.h"
#include "tests/ui/ui_test_support.h"

namespace {

constexpr COLORREF White = RGB(255, 255, 255);
constexpr uint64_t GiB = uint64_t{1} << 30;

std::string Utf8(const std::wstring& text) {
  char bytes[512] = {};
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes, sizeof bytes - 1, nullptr, nullptr);
  return bytes;
}

TEST(SearchProgressText, CountsAreWrittenWithTheirThousandsMarked) {
  struct Case {
    uint64_t count;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {0, L"0"},          {999, L"999"},           {1000, L"1,000"},
      {12345, L"12,345"}, {1234567, L"1,234,567"}, {UINT64_MAX, L"18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    WCHAR text[32];
    FormatCount(c.count, text, 32);
    EXPECT_EQ(std::wstring(text), c.expected);
  }
  // A buffer too small keeps what fits, terminated.
  WCHAR small[4] = {L'?', L'?', L'?', L'?'};
  FormatCount(12345, small, 4);
  EXPECT_EQ(std::wstring(small), L"12,");
}

TEST(SearchProgressText, BytesAreWrittenInTheLargestUnitCutToOneDecimal) {
  struct Case {
    uint64_t bytes;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {0, L"0 B"},
      {1023, L"1,023 B"},
      {1024, L"1.0 KB"},
      {1535, L"1.4 KB"},  // 1.499 KB: cut, not rounded
      {1024 * 1024 - 1, L"1,023.9 KB"},
      {1024 * 1024, L"1.0 MB"},
      {GiB * 12 / 10 + 1, L"1.2 GB"},
      {GiB * 1024 * 5, L"5.0 TB"},
      {GiB * 1024 * 1024, L"1,024.0 TB"},
      {UINT64_MAX, L"16,777,215.9 TB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    WCHAR text[32];
    FormatBytes(c.bytes, text, 32);
    EXPECT_EQ(std::wstring(text), c.expected);
  }
}

TEST(SearchProgressText, EachStageHasItsLineAndOnlyComparingAFraction) {
  struct Case {
    const char* name;
    uint32_t stage;
    uint64_t counted, toCompare, compared, bytes;
    const wchar_t* text;  // nullptr: the stage says nothing
    bool hasFraction;
    uint64_t done, total;
  };
  const Case cases[] = {
      {"counting", StageCounting, 12345, 0, 0, 0, L"ファイルを数えています… 12,345 個", false, 0, 0},
      {"collecting keeps the count", StageCollecting, 12345, 100, 0, 0, L"ファイルを数えています… 12,345 個", false, 0,
       0},
      {"sorting", StageSorting, 12345, 12345, 0, 0, L"ファイルを数えています… 12,345 個", false, 0, 0},
      {"comparing", StageComparing, 12345, 12345, 3456, GiB * 12 / 10 + 1,
       L"内容を比較しています… 3,456 / 12,345 個、1.2 GB", true, 3456, 12345},
      {"comparing, nothing read yet", StageComparing, 7, 7, 0, 0, L"内容を比較しています… 0 / 7 個、0 B", true, 0, 7},
      {"comparing never shows more than were found", StageComparing, 4, 4, 6, 2048,
       L"内容を比較しています… 4 / 4 個、2.0 KB", true, 4, 4},
      {"before the first stage", StageIdle, 5, 5, 5, 5, nullptr, false, 0, 0},
      {"after the last stage", StageDone, 5, 5, 5, 5, nullptr, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchProgressView view{};
    view.Shown = true;
    lstrcpyW(view.Text, L"before");
    view.HasFraction = true;
    view.Done = 1;
    view.Total = 2;
    const bool described = DescribeSearchProgress(c.stage, c.counted, c.toCompare, c.compared, c.bytes, view);
    EXPECT_EQ(described, c.text != nullptr);
    EXPECT_TRUE(view.Shown);
    if (c.text == nullptr) {
      // Left as it was.
      EXPECT_EQ(std::wstring(view.Text), L"before");
      EXPECT_TRUE(view.HasFraction);
      EXPECT_EQ(view.Done, 1u);
      continue;
    }
    EXPECT_EQ(std::wstring(view.Text), c.text) << Utf8(view.Text);
    EXPECT_EQ(view.HasFraction, c.hasFraction);
    EXPECT_EQ(view.Done, c.done);
    EXPECT_EQ(view.Total, c.total);
  }
}

// A delete knows its work from the start: it always has a fraction.
TEST(SearchProgressText, TheDeleteHasItsLineAndAlwaysAFraction) {
  struct Case {
    const char* name;
    uint64_t checked, ticked, bytes, done, total;
    const wchar_t* text;
    uint64_t shownDone;
  };
  const Case cases[] = {
      {"at the start", 0, 40, 0, 0, 81, L"確認して削除しています… 0 / 40 個、0 B", 0},
      {"under way", 12, 40, GiB * 12 / 10 + 1, 5000, 9000, L"確認して削除しています… 12 / 40 個、1.2 GB", 5000},
      {"never more than ticked", 41, 40, 1024, 9001, 9000, L"確認して削除しています… 40 / 40 個、1.0 KB", 9000},
      {"thousands", 1234, 4095, 0, 1, 2, L"確認して削除しています… 1,234 / 4,095 個、0 B", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchProgressView view{};
    view.Shown = true;
    lstrcpyW(view.Text, L"before");
    DescribeDeleteProgress(c.checked, c.ticked, c.bytes, c.done, c.total, view);
    EXPECT_TRUE(view.Shown);
    EXPECT_EQ(std::wstring(view.Text), c.text) << Utf8(view.Text);
    EXPECT_TRUE(view.HasFraction);
    EXPECT_EQ(view.Done, c.shownDone);
    EXPECT_EQ(view.Total, c.total);
  }
}

DWORD WINAPI WorkerUntilAborted(LPVOID) {
  while (AbortFlag.load() == 0) Sleep(5);
  return 0;
}

class SearchProgressPanelTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    main_ = StartMainWindow();
    ASSERT_NE(main_, nullptr);
    SetForegroundWindow(main_);
    ScanProgress.Stage.store(StageIdle);
    ScanThread = CreateThread(nullptr, 0, WorkerUntilAborted, nullptr, 0, nullptr);
    ASSERT_NE(ScanThread, nullptr);
    client_ = ClientOf(ResultsPanel);
  }

  void TearDown() override {
    if (ScanThread != nullptr) {
      AbortFlag.store(1);
      WaitForSingleObject(ScanThread, INFINITE);
      CloseHandle(ScanThread);
    }
    UiTest::TearDown();
  }

  // One ScanPollTimer tick with the counters as given.
  void Tick(uint32_t stage, uint64_t counted, uint64_t toCompare, uint64_t compared, uint64_t bytes) {
    UpdateWindow(ResultsPanel);
    ScanProgress.Stage.store(stage);
    ScanProgress.FilesCounted.store(counted);
    ScanProgress.FilesToCompare.store(toCompare);
    ScanProgress.FilesCompared.store(compared);
    ScanProgress.BytesRead.store(bytes);
    SendMessageW(main_, WM_TIMER, ScanPollTimer, 0);
  }

  // What the tick left to repaint: nothing, or the box around it.
  static Box Pending() {
    RECT update;
    if (!GetUpdateRect(ResultsPanel, &update, FALSE)) return {0, 0, 0, 0};
    return {update.left, update.top, update.right - update.left, update.bottom - update.top};
  }

  // The line is the text in MainFont at x 10, y 8 on white.
  void ExpectLine(const wchar_t* text) {
    SCOPED_TRACE(Utf8(text));
    UpdateWindow(ResultsPanel);
    EXPECT_EQ(std::wstring(ShownProgress.Text), text);
    const Box line{0, 0, client_.width, 30};
    const Box ink = InkBox(ResultsPanel, line, White);
    ASSERT_GT(ink.width, 100);
    EXPECT_EQ(ink, TextInk(text, MainFont, 10, 8, White, line));
  }

  // How far the bar is filled inside its frame from x 10 to the width less
  // 10, y 32 to 46; -1 when there is no bar.
  int BarFill() {
    UpdateWindow(ResultsPanel);
    const COLORREF frame = GetSysColor(COLOR_BTNSHADOW);
    if (PixelAt(ResultsPanel, 10, 32) != frame) {
      EXPECT_EQ(InkBox(ResultsPanel, {0, 30, client_.width, client_.height - 30}, White).width, 0);
      return -1;
    }
    EXPECT_EQ(PixelAt(ResultsPanel, client_.width - 11, 45), frame);
    EXPECT_EQ(PixelAt(ResultsPanel, 9, 39), White);
    EXPECT_EQ(PixelAt(ResultsPanel, client_.width - 10, 39), White);
    const COLORREF filled = GetSysColor(COLOR_HIGHLIGHT);
    int fill = 0;
    while (11 + fill < client_.width - 11 && PixelAt(ResultsPanel, 11 + fill, 39) == filled) ++fill;
    // The rest inside is white, and nothing is drawn below the bar.
    for (int x = 11 + fill; x < client_.width - 11; ++x) EXPECT_EQ(PixelAt(ResultsPanel, x, 39), White) << x;
    EXPECT_EQ(InkBox(ResultsPanel, {0, 46, client_.width, client_.height - 46}, White).width, 0);
    return fill;
  }

  int ExpectedFill(uint64_t done, uint64_t total) const {
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * (client_.width - 22));
  }

  HWND main_ = nullptr;
  Box client_{};
};

TEST_F(SearchProgressPanelTest, EachTickRepaintsOnlyWhatChangedAndTheEndLeavesThePanelEmpty) {
  // The previous list, whose ranges stay in force while the search runs.
  FillRows(30, {0x00D0FFFF});
  ResultsPanelProc(ResultsPanel, WM_SIZE, 0, 0);
  InvalidateRect(ResultsPanel, nullptr, TRUE);
  UpdateWindow(ResultsPanel);
  ASSERT_EQ(PixelAt(ResultsPanel, 4, 10), 0x00D0FFFFu);
  client_ = ClientOf(ResultsPanel);

  BeginSearchProgress(main_);
  EXPECT_TRUE(ShownProgress.Shown);
  ResultCount.store(0);  // as the worker does first
  // The progress covers the rows of the previous list.
  EXPECT_EQ(Pending(), ClientOf(ResultsPanel));
  ExpectLine(L"ファイルを数えています… 0 個");
  EXPECT_EQ(BarFill(), -1);

  const Box line{0, 0, client_.width, 30};
  const Box lineAndBar{0, 0, client_.width, 46};
  Tick(StageCounting, 12345, 0, 0, 0);
  EXPECT_EQ(Pending(), line);
  ExpectLine(L"ファイルを数えています… 12,345 個");
  EXPECT_EQ(BarFill(), -1);

  Tick(StageCollecting, 12345, 6000, 0, 0);
  EXPECT_EQ(Pending(), (Box{0, 0, 0, 0}));
  Tick(StageDone, 12345, 6000, 0, 0);  // nothing new to say
  EXPECT_EQ(Pending(), (Box{0, 0, 0, 0}));

  Tick(StageComparing, 12345, 12345, 3456, GiB * 12 / 10 + 1);
  EXPECT_EQ(Pending(), lineAndBar);
  ExpectLine(L"内容を比較しています… 3,456 / 12,345 個、1.2 GB");
  const int quarter = BarFill();
  EXPECT_EQ(quarter, ExpectedFill(3456, 12345));
  EXPECT_GT(quarter, 0);

  Tick(StageComparing, 12345, 12345, 3456, GiB * 13 / 10 + 1);
  EXPECT_EQ(Pending(), line);
  ExpectLine(L"内容を比較しています… 3,456 / 12,345 個、1.3 GB");
  EXPECT_EQ(BarFill(), quarter);

  Tick(StageComparing, 12345, 12345, 12000, GiB * 5);
  EXPECT_EQ(Pending(), lineAndBar);
  ExpectLine(L"内容を比較しています… 12,000 / 12,345 個、5.0 GB");
  EXPECT_EQ(BarFill(), ExpectedFill(12000, 12345));
  EXPECT_GT(BarFill(), quarter);

  Tick(StageComparing, 12345, 12345, 12000, GiB * 5);
  EXPECT_EQ(Pending(), (Box{0, 0, 0, 0}));

  // Scrolled with the ranges of the previous list, the progress stays put.
  SendMessageW(ResultsPanel, WM_VSCROLL, SB_LINEDOWN, 0);
  SendMessageW(ResultsPanel, WM_HSCROLL, SB_LINERIGHT, 0);
  ASSERT_EQ(VerticalScrollInfo.nPos, 1);
  ASSERT_EQ(HorizontalScrollInfo.nPos, 1);
  ExpectLine(L"内容を比較しています… 12,000 / 12,345 個、5.0 GB");
  EXPECT_EQ(BarFill(), ExpectedFill(12000, 12345));

  // The worker ends; the next tick hands over and the progress goes.
  ResultCount.store(0);
  ScanStatus = StatusAborted;
  AbortFlag.store(1);
  ASSERT_EQ(WaitForSingleObject(ScanThread, 10000), WAIT_OBJECT_0);
  {
    MessageBoxAnswerer answerer;
    SendMessageW(main_, WM_TIMER, ScanPollTimer, 0);
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, L"中止しました。");
  }
  EXPECT_EQ(ScanThread, nullptr);
  EXPECT_FALSE(ShownProgress.Shown);
  PumpMessages();
  UpdateWindow(ResultsPanel);
  EXPECT_EQ(InkBox(ResultsPanel, ClientOf(ResultsPanel), White).width, 0);
}

// A resize while comparing draws the bar across the new width.
TEST_F(SearchProgressPanelTest, AResizeRedrawsTheBarAtTheNewWidth) {
  BeginSearchProgress(main_);
  Tick(StageComparing, 10, 10, 5, 0);
  EXPECT_EQ(BarFill(), ExpectedFill(5, 10));
  const Box window = ClientOf(main_);
  SetClientSize(main_, window.width + 100, window.height);
  client_ = ClientOf(ResultsPanel);
  ASSERT_EQ(client_.width, ClientOf(ResultsPanel).width);
  ExpectLine(L"内容を比較しています… 5 / 10 個、0 B");
  EXPECT_EQ(BarFill(), ExpectedFill(5, 10));
}

}  // namespace
