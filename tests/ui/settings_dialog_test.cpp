// The settings window: its controls, the values it shows, OK and Cancel, the
// radio order, and the modal run with its nested loop, in a real main window.
#include <functional>

#include "tests/ui/ui_test_support.h"

namespace {

constexpr uint32_t RadioPrecision[4] = {0, 1, 2, 4};
constexpr int RadioX[4] = {187, 20, 79, 133};

HWND SettingsDialog() { return FindWindowW(SETTINGS_DIALOG_CLASS, nullptr); }

bool Checked(HWND control) { return SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void Click(HWND control) { SendMessageW(control, BM_CLICK, 0, 0); }

// The radio button that is checked, -1 for none.
int CheckedRadio() {
  int found = -1;
  for (int k = 0; k < 4; ++k) {
    if (!Checked(SettingsControls[FirstPrecisionRadio + k])) continue;
    if (found != -1) return -2;  // more than one
    found = k;
  }
  return found;
}

class SettingsDialogTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    main_ = StartMainWindow();
    ASSERT_NE(main_, nullptr);
  }

  // Runs the modal dialog; once it is up and its loop turns, action works on
  // it from inside that loop.
  int RunWith(std::function<void(HWND)> action) {
    Action = std::move(action);
    ActionRan = false;
    SetTimer(nullptr, 0, 10, RunAction);
    const int result = RunSettingsDialog(main_);
    EXPECT_TRUE(ActionRan);
    return result;
  }

  // After a dialog built by CreateSettingsDialog alone: its destruction posts
  // the WM_QUIT that a nested loop would have taken.
  static void DestroyDialog(HWND dialog) {
    DestroyWindow(dialog);
    int exitCode = -1;
    EXPECT_TRUE(QuitPending(&exitCode));
    EXPECT_EQ(exitCode, 0);
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  }

  static void CALLBACK RunAction(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = SettingsDialog();
    if (dialog == nullptr || !IsWindowVisible(dialog)) return;
    KillTimer(nullptr, timer);
    ActionRan = true;
    Action(dialog);
    // Whatever the action did, the dialog must end, or the test would hang.
    if (IsWindow(dialog)) DestroyWindow(dialog);
  }

  static inline std::function<void(HWND)> Action;
  static inline bool ActionRan = false;
  HWND main_ = nullptr;
};

TEST_F(SettingsDialogTest, CreatesAHiddenOwnedWindowWithEightControls) {
  CreationRecorder recorder;
  HWND dialog = CreateSettingsDialog(main_);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), main_);
  EXPECT_EQ(GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD, 0);

  RECT desktop;
  GetClientRect(GetDesktopWindow(), &desktop);
  const int width = 240 + 2 * GetSystemMetrics(SM_CXFRAME);
  const int height = 140 + 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION);
  const Box client = ClientOf(dialog);
  const int w = client.width, h = client.height;
  const DWORD child = WS_CHILD | WS_VISIBLE;
  struct Expected {
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
    Box place;
    INT_PTR id;
  };
  const Expected table[] = {
      {L"P001_002",
       L"設定",
       WS_CAPTION,
       {(desktop.right - width) / 2, (desktop.bottom - height) / 2, width, height},
       0},
      {L"Button", L"ＯＫ", child, {w - 160, h - 34, 70, 24}, IDC_SETTINGS_OK},
      {L"Button", L"キャンセル", child, {w - 80, h - 34, 70, 24}, IDC_SETTINGS_CANCEL},
      {L"Button", L"", child | BS_AUTOCHECKBOX, {10, 10, 12, 12}, 0},
      {L"Button", L"", child | BS_AUTOCHECKBOX, {10, 30, 12, 12}, 0},
      {L"Button", L"", child | BS_AUTORADIOBUTTON, {187, 75, 12, 12}, 0},
      {L"Button", L"", child | BS_AUTORADIOBUTTON, {20, 75, 12, 12}, 0},
      {L"Button", L"", child | BS_AUTORADIOBUTTON, {79, 75, 12, 12}, 0},
      {L"Button", L"", child | BS_AUTORADIOBUTTON, {133, 75, 12, 12}, 0},
  };
  const auto& created = recorder.Created();
  ASSERT_EQ(created.size(), std::size(table));
  for (size_t i = 0; i < created.size(); ++i) {
    SCOPED_TRACE(i);
    const Creation& seen = created[i];
    EXPECT_EQ(lstrcmpiW(seen.className.c_str(), table[i].className), 0);
    EXPECT_EQ(seen.text, table[i].text);
    EXPECT_EQ(seen.style, table[i].style);
    // WS_EX_WINDOWEDGE is the system's, added for the dialog frame.
    EXPECT_EQ(seen.exStyle & ~WS_EX_WINDOWEDGE, 0u);
    EXPECT_EQ((Box{seen.x, seen.y, seen.width, seen.height}), table[i].place);
    EXPECT_EQ(seen.id, table[i].id);
    EXPECT_EQ(seen.parent, i == 0 ? main_ : dialog);
    if (i > 0) {
      EXPECT_EQ(seen.window, SettingsControls[i - 1]);
      // A checked radio button gives itself WS_TABSTOP; none is asked for.
      const LONG extra = (seen.style & BS_TYPEMASK) == BS_AUTORADIOBUTTON ? WS_GROUP : WS_GROUP | WS_TABSTOP;
      EXPECT_EQ(GetWindowLongW(seen.window, GWL_STYLE) & extra, 0);
    }
  }
  // A caption alone: no system menu, close, minimise or maximise box, no frame.
  EXPECT_EQ(GetWindowLongW(dialog, GWL_STYLE) & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);

  // The font only on OK and Cancel.
  ASSERT_NE(SettingsFont, nullptr);
  LOGFONTW font = {};
  ASSERT_EQ(GetObjectW(SettingsFont, sizeof font, &font), static_cast<int>(sizeof font));
  EXPECT_EQ(font.lfHeight, 12);
  EXPECT_EQ(font.lfWidth, 0);
  EXPECT_EQ(font.lfWeight, FW_DONTCARE);
  EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(font.lfQuality, PROOF_QUALITY);
  EXPECT_EQ(font.lfPitchAndFamily, 0x41);
  EXPECT_STREQ(font.lfFaceName, L"");
  for (int i = 0; i < SettingsControlCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(SettingsControls[i], WM_GETFONT, 0, 0)),
              i < 2 ? SettingsFont : nullptr);
  }
  HFONT settingsFont = SettingsFont;
  DestroyDialog(dialog);
  EXPECT_EQ(GetObjectType(settingsFont), 0u);  // deleted with the window
}

TEST_F(SettingsDialogTest, ShowsTheCurrentSettings) {
  struct Case {
    ScanSettings options;
    bool subfolders, emptyFiles;
    int radio;
  };
  const Case cases[] = {
      {{1, 1, PrecisionFull}, true, true, 1},
      {{0, 1, PrecisionSizeOnly}, false, true, 0},
      {{1, 0, PrecisionHalf}, true, false, 2},
      {{0, 0, PrecisionQuarter}, false, false, 3},
      {{7, 1, PrecisionFull}, true, true, 1},  // any non-zero value ticks
      {{1, 1, 3}, true, true, -1},
      {{1, 1, 5}, true, true, -1},
      {{0, 0, 0xFFFFFFFFu}, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options.IncludeSubfolders << c.options.IncludeEmptyFiles << " precision "
                                    << c.options.Precision);
    ScanOptions = c.options;
    HWND dialog = CreateSettingsDialog(main_);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Checked(SettingsControls[SubfoldersCheck]), c.subfolders);
    EXPECT_EQ(Checked(SettingsControls[EmptyFilesCheck]), c.emptyFiles);
    EXPECT_EQ(CheckedRadio(), c.radio);
    DestroyDialog(dialog);
  }
}

// Radio k stands for 4 >> (3 - k); they form one group, so a click checks one.
TEST_F(SettingsDialogTest, EachRadioButtonGivesItsPrecisionOnOk) {
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    ScanOptions = {1, 1, k == 1 ? PrecisionQuarter : PrecisionFull};
    EXPECT_EQ(RunWith([k](HWND) {
                EXPECT_EQ(PlaceOf(SettingsControls[FirstPrecisionRadio + k]).x, RadioX[k]);
                Click(SettingsControls[FirstPrecisionRadio + k]);
                EXPECT_EQ(CheckedRadio(), k);
                Click(SettingsControls[SettingsOk]);
              }),
              0);
    EXPECT_EQ(ScanOptions.Precision, RadioPrecision[k]);
    EXPECT_EQ(ScanOptions.IncludeSubfolders, 1u);
    EXPECT_EQ(ScanOptions.IncludeEmptyFiles, 1u);
    // Reopened, it shows what OK took over.
    HWND dialog = CreateSettingsDialog(main_);
    EXPECT_EQ(CheckedRadio(), k);
    DestroyDialog(dialog);
  }
}

TEST_F(SettingsDialogTest, OkTakesTheCheckBoxesOverAsExactly1Or0) {
  struct Case {
    ScanSettings before;
    bool clickSubfolders, clickEmptyFiles;
    uint32_t subfolders, emptyFiles;
  };
  const Case cases[] = {
      {{1, 1, PrecisionFull}, true, false, 0, 1},
      {{0, 0, PrecisionFull}, true, true, 1, 1},
      {{5, 9, PrecisionHalf}, false, false, 1, 1},
      {{1, 1, PrecisionHalf}, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before.IncludeSubfolders << c.before.IncludeEmptyFiles);
    ScanOptions = c.before;
    RunWith([&c](HWND) {
      if (c.clickSubfolders) Click(SettingsControls[SubfoldersCheck]);
      if (c.clickEmptyFiles) Click(SettingsControls[EmptyFilesCheck]);
      Click(SettingsControls[SettingsOk]);
    });
    EXPECT_EQ(ScanOptions.IncludeSubfolders, c.subfolders);
    EXPECT_EQ(ScanOptions.IncludeEmptyFiles, c.emptyFiles);
    EXPECT_EQ(ScanOptions.Precision, c.before.Precision);
  }
}

TEST_F(SettingsDialogTest, CancelAndClosingLeaveEverySettingAsItWas) {
  const std::function<void(HWND)> endings[] = {
      [](HWND) { Click(SettingsControls[SettingsCancel]); },
      [](HWND dialog) { SendMessageW(dialog, WM_CLOSE, 0, 0); },
      [](HWND dialog) { DestroyWindow(dialog); },
  };
  for (size_t i = 0; i < std::size(endings); ++i) {
    SCOPED_TRACE(i);
    ScanOptions = {1, 0, PrecisionHalf};
    EXPECT_EQ(RunWith([&](HWND dialog) {
                Click(SettingsControls[SubfoldersCheck]);
                Click(SettingsControls[EmptyFilesCheck]);
                Click(SettingsControls[FirstPrecisionRadio]);
                endings[i](dialog);
              }),
              0);
    EXPECT_EQ(ScanOptions.IncludeSubfolders, 1u);
    EXPECT_EQ(ScanOptions.IncludeEmptyFiles, 0u);
    EXPECT_EQ(ScanOptions.Precision, static_cast<uint32_t>(PrecisionHalf));
    EXPECT_EQ(SettingsDialog(), nullptr);
  }
}

TEST_F(SettingsDialogTest, APrecisionOutside0124StaysOnOkWhileTheCheckBoxesAreTaken) {
  for (uint32_t precision : {3u, 5u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(precision);
    ScanOptions = {1, 1, precision};
    RunWith([](HWND) {
      EXPECT_EQ(CheckedRadio(), -1);
      Click(SettingsControls[EmptyFilesCheck]);
      Click(SettingsControls[SettingsOk]);
    });
    EXPECT_EQ(ScanOptions.Precision, precision);
    EXPECT_EQ(ScanOptions.IncludeSubfolders, 1u);
    EXPECT_EQ(ScanOptions.IncludeEmptyFiles, 0u);
  }
}

// Modal by hand: the owner is disabled while the dialog's own loop runs; the
// loop takes the dialog's WM_QUIT, so the program's loop never sees it.
TEST_F(SettingsDialogTest, RunsModallyAndGivesTheOwnerBackEnabledAndOnTop) {
  bool ownerEnabledWhileOpen = true;
  bool dialogShown = false;
  EXPECT_EQ(RunWith([&](HWND dialog) {
              ownerEnabledWhileOpen = IsWindowEnabled(main_) != FALSE;
              dialogShown = IsWindowVisible(dialog) && !IsIconic(dialog);
              Click(SettingsControls[SettingsOk]);
            }),
            0);
  EXPECT_FALSE(ownerEnabledWhileOpen);
  EXPECT_TRUE(dialogShown);
  EXPECT_TRUE(IsWindow(main_));
  EXPECT_TRUE(IsWindowEnabled(main_));
  EXPECT_FALSE(QuitPending());
  EXPECT_EQ(GetTopWindow(nullptr), main_);
}

TEST_F(SettingsDialogTest, ADialogThatCannotBeBuiltReturnsMinus1AndChangesNothing) {
  // 0 is the window itself, 1 to 8 its controls in order.
  for (int refuse = 0; refuse <= 8; ++refuse) {
    SCOPED_TRACE(refuse);
    ScanOptions = {0, 1, PrecisionHalf};
    int result;
    {
      CreationRecorder recorder(refuse);
      result = RunSettingsDialog(main_);
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(IsWindowEnabled(main_));
    EXPECT_EQ(SettingsDialog(), nullptr);
    EXPECT_FALSE(QuitPending());
    EXPECT_EQ(ScanOptions.IncludeSubfolders, 0u);
    EXPECT_EQ(ScanOptions.IncludeEmptyFiles, 1u);
    EXPECT_EQ(ScanOptions.Precision, static_cast<uint32_t>(PrecisionHalf));
  }
}

// The labels and the frame of the precision group, read from the screen.
TEST_F(SettingsDialogTest, PaintsTheLabelsAndThePrecisionFrame) {
  RunWith([](HWND dialog) {
    UpdateWindow(dialog);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const COLORREF black = RGB(0, 0, 0);
    // The frame, one black pixel wide, filled with the button face.
    EXPECT_EQ(PixelAt(dialog, 10, 80), black);
    EXPECT_EQ(PixelAt(dialog, 239, 80), black);
    EXPECT_EQ(PixelAt(dialog, 120, 100), black);
    EXPECT_EQ(PixelAt(dialog, 120, 61), black);
    EXPECT_EQ(PixelAt(dialog, 120, 96), face);
    EXPECT_EQ(PixelAt(dialog, 120, 101), face);
    HDC dc = GetDC(dialog);
    SelectObject(dc, SettingsFont);
    struct Label {
      const wchar_t* text;
      int x, y;
    };
    const Label labels[] = {
        {L"サブフォルダも検索する", 30, 10},
        {L"空のファイルも検索する", 30, 30},
        {L"検索精度", 20, 55},
        {L"100％", 35, 75},
        {L"50％", 95, 75},
        {L"25％", 149, 75},
        {L"0％", 203, 75},
    };
    for (const Label& label : labels) {
      SCOPED_TRACE(testing::Message() << label.x << ", " << label.y);
      SIZE extent;
      GetTextExtentPoint32W(dc, label.text, lstrlenW(label.text), &extent);
      EXPECT_EQ(extent.cy, 12);
      // Within the label's own cell, the ink is the text's, drawn at its place.
      const Box cell{label.x, label.y, extent.cx, extent.cy};
      const Box ink = InkBox(dialog, cell, face);
      EXPECT_GT(ink.width, extent.cx / 2);
      EXPECT_EQ(ink, TextInk(label.text, SettingsFont, label.x, label.y, face, cell));
      EXPECT_GT(InkBox(dialog, ink, black).width, 0);
    }
    // The title's opaque cell covers the frame line behind it.
    SIZE title;
    GetTextExtentPoint32W(dc, L"検索精度", 4, &title);
    int covered = 0;
    for (int x = 20; x < 20 + title.cx; ++x)
      if (PixelAt(dialog, x, 61) == face) ++covered;
    EXPECT_GT(covered, title.cx / 3);
    ReleaseDC(dialog, dc);
    Click(SettingsControls[SettingsCancel]);
  });
}

}  // namespace
