// Start-up and the main window, driven in-process with real windows.
#include <objbase.h>

#include "tests/ui/ui_test_support.h"

namespace {

using MainWindowTest = UiTest;

// Takes the main window through its life inside the test process: class registration, creation,
// layout, painting, commands, closing and whole runs of wWinMain. Tests that need a working window
// get it from StartMainWindow, while those about registration or creation call
// RegisterWindowClasses first and then CreateMainWindow, often with a CreationRecorder watching.
// State is shared through the program's globals, such as ScanThread, AbortFlag, ScanOptions and
// AppInstance, which tests both set up and read back. A test that starts the program more than
// once calls TearDown and SetUp between the rounds.
HBRUSH WhiteBrush() { return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)); }

TEST_F(MainWindowTest, RegistersTheThreeClassesAsDescribed) {
  ASSERT_TRUE(RegisterWindowClasses());
  // LR_SHARED gives back the system's cached handle for a predefined cursor, so the class cursor
  // can be compared by handle further down.
  HCURSOR arrow = static_cast<HCURSOR>(LoadImageW(nullptr, IDC_ARROW, IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
  struct Expected {
    const wchar_t* name;
    WNDPROC procedure;
    bool icons;
    HBRUSH background;
  };
  // A class background may be a system colour index plus one instead of a brush handle.
  // COLOR_BTNFACE is 15, so the dialog's expected value is 16 cast to HBRUSH.
  const Expected table[] = {
      {MAIN_WINDOW_CLASS, MainWindowProc, true, WhiteBrush()},
      {RESULTS_PANEL_CLASS, ResultsPanelProc, false, WhiteBrush()},
      {SETTINGS_DIALOG_CLASS, SettingsDialogProc, false,
       reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1))},
  };
  for (const Expected& expected : table) {
    // The cast prints the pointer itself, so a failure message never reads through it.
    SCOPED_TRACE(testing::Message() << "class " << static_cast<const void*>(expected.name));
    WNDCLASSEXW info = {};
    info.cbSize = sizeof info;
    // Stops at a missing class, since the fields below would then say nothing about it.
    ASSERT_TRUE(GetClassInfoExW(AppInstance, expected.name, &info));
    EXPECT_EQ(info.style, 0u);
    EXPECT_EQ(info.lpfnWndProc, expected.procedure);
    EXPECT_EQ(info.cbClsExtra, 0);
    EXPECT_EQ(info.cbWndExtra, 0);
    EXPECT_EQ(info.hCursor, arrow);
    EXPECT_EQ(info.hbrBackground, expected.background);
    EXPECT_EQ(info.lpszMenuName, nullptr);
    // Only the presence of the icons is compared here; which icons they are, and their size, is
    // left to the next test.
    EXPECT_EQ(info.hIcon != nullptr, expected.icons);
    EXPECT_EQ(info.hIconSm != nullptr, expected.icons);
  }
}

// Both icons come at the default icon size, the small one too.
TEST_F(MainWindowTest, ClassIconsAreTheResourcesAtTheDefaultSize) {
  ASSERT_TRUE(RegisterWindowClasses());
  WNDCLASSEXW info = {};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetClassInfoExW(AppInstance, MAIN_WINDOW_CLASS, &info));
  const int expectedSize = GetSystemMetrics(SM_CXICON);
  for (HICON icon : {info.hIcon, info.hIconSm}) {
    ICONINFO iconInfo = {};
    // GetIconInfo makes new copies of the colour and mask bitmaps, and the caller owns them, hence
    // the two DeleteObject calls at the end of each round.
    ASSERT_TRUE(GetIconInfo(icon, &iconInfo));
    BITMAP bitmap = {};
    GetObjectW(iconInfo.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, expectedSize);
    EXPECT_EQ(bitmap.bmHeight, expectedSize);
    DeleteObject(iconInfo.hbmColor);
    DeleteObject(iconInfo.hbmMask);
  }
  // A shared load of the same resource at the same size returns the same handle, so equality shows
  // that the class holds this very resource.
  EXPECT_EQ(info.hIcon, LoadImageW(AppInstance, MAKEINTRESOURCEW(3001), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
  EXPECT_EQ(info.hIconSm,
            LoadImageW(AppInstance, MAKEINTRESOURCEW(3002), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
}

TEST_F(MainWindowTest, RegistrationStopsAtTheFirstClassThatFails) {
  WNDCLASSEXW taken = {};
  taken.cbSize = sizeof taken;
  taken.lpfnWndProc = DefWindowProcW;
  taken.hInstance = AppInstance;
  taken.lpszClassName = RESULTS_PANEL_CLASS;
  // A class name can be registered once per module, so holding the panel's name makes the second
  // of the three registrations fail.
  ASSERT_TRUE(RegisterClassExW(&taken));
  WNDCLASSEXW info = {};
  info.cbSize = sizeof info;
  EXPECT_FALSE(RegisterWindowClasses());
  // The main class went in before the failure and is not taken back; the settings class comes
  // after it and is never reached.
  EXPECT_TRUE(GetClassInfoExW(AppInstance, MAIN_WINDOW_CLASS, &info));
  EXPECT_FALSE(GetClassInfoExW(AppInstance, SETTINGS_DIALOG_CLASS, &info));
}

TEST_F(MainWindowTest, CreatesTheWindowsInOrderWithTheirStylesTextsIdsAndPlaces) {
  ASSERT_TRUE(RegisterWindowClasses());
  // Has to exist before CreateMainWindow runs, or the first creations would go unrecorded.
  CreationRecorder recorder;
  ASSERT_TRUE(CreateMainWindow(SW_SHOWNORMAL));
  HWND main = MainWindow();
  ASSERT_NE(main, nullptr);

  RECT desktop;
  GetClientRect(GetDesktopWindow(), &desktop);
  // The outer height that leaves 329 pixels of client area. With a caption of 23 and a frame of 4
  // it is 23 + 8 + 329 = 360, and on a desktop 1080 high the window starts at y = (1080 - 360) / 2
  // = 360.
  const int height = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME) + 329;
  const DWORD child = WS_CHILD | WS_VISIBLE;
  const DWORD button = child | BS_PUSHBUTTON;
  struct Expected {
    const wchar_t* className;
    DWORD exStyle;
    DWORD style;
    const wchar_t* text;
    INT_PTR id;
    bool childOfMain;
    Box place;
  };
  // Listed in creation order: main window, panel, then the six controls. The folder edit and the
  // browse button are created with no size, and the panel with only a position, because their
  // final places depend on the client size and come from the layout.
  const Expected table[] = {
      {L"P001_000",
       0,
       WS_OVERLAPPEDWINDOW,
       L"ぽみるか",
       0,
       false,
       {(desktop.right - 480) / 2, (desktop.bottom - height) / 2, 480, height}},
      {L"P001_001", WS_EX_OVERLAPPEDWINDOW, child | WS_VSCROLL | WS_HSCROLL, L"", 0, true, {10, 119, 0, 0}},
      {L"Edit", WS_EX_OVERLAPPEDWINDOW, child | ES_AUTOHSCROLL, L"", 0, true, {0, 0, 0, 0}},
      {L"Button", 0, button, L"検索", IDC_SEARCH, true, {10, 60, 60, 24}},
      {L"Button", 0, button, L"削除", IDC_DELETE, true, {80, 60, 60, 24}},
      {L"Button", 0, button, L"保存", IDC_SAVE, true, {150, 60, 60, 24}},
      {L"Button", 0, button, L"設定", IDC_SETTINGS, true, {220, 60, 60, 24}},
      {L"Button", 0, button, L"参照", IDC_BROWSE, true, {0, 0, 0, 0}},
  };
  const auto& created = recorder.Created();
  // Both arrays are walked with one index below, so unequal lengths must end the test here.
  ASSERT_EQ(created.size(), std::size(table));
  for (size_t i = 0; i < created.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "window " << i + 1);
    const Creation& seen = created[i];
    const Expected& expected = table[i];
    // Window class names are case-insensitive, so the system may report a different case from the
    // one requested.
    EXPECT_EQ(lstrcmpiW(seen.className.c_str(), expected.className), 0);
    // The system adds or drops WS_EX_WINDOWEDGE by the frame before anyone
    // sees the style; the rest is as requested.
    EXPECT_EQ(seen.exStyle & ~WS_EX_WINDOWEDGE, expected.exStyle & ~WS_EX_WINDOWEDGE);
    EXPECT_EQ(seen.style, expected.style);
    EXPECT_EQ(seen.text, expected.text);
    EXPECT_EQ(seen.id, expected.id);
    EXPECT_EQ(seen.parent, expected.childOfMain ? main : nullptr);
    EXPECT_EQ((Box{seen.x, seen.y, seen.width, seen.height}), expected.place);
    // No control is a tab stop or starts a group.
    if (expected.childOfMain) {
      // Limited to children because these two bits have another meaning on a top-level window,
      // where they are the maximise and minimise boxes.
      EXPECT_EQ(GetWindowLongW(seen.window, GWL_STYLE) & (WS_TABSTOP | WS_GROUP), 0);
    }
  }
  EXPECT_EQ(created[0].window, main);
  EXPECT_EQ(created[1].window, ResultsPanel);
  // Ties the handle array to creation order: MainControls[0] is the third window made, the folder
  // edit, and MainControls[5] the eighth, the browse button.
  for (int i = 0; i < MainControlCount; ++i) EXPECT_EQ(created[2 + i].window, MainControls[i]);
  // No WS_CLIPCHILDREN: invalidating the main window repaints the panel too.
  EXPECT_EQ(GetWindowLongW(main, GWL_STYLE) & WS_CLIPCHILDREN, 0);
}

TEST_F(MainWindowTest, OnlyDeleteAndSaveStartDisabled) {
  StartMainWindow();
  // In MainControls order, so the two false entries are the delete and save buttons.
  const bool enabled[MainControlCount] = {true, true, false, false, true, true};
  for (int i = 0; i < MainControlCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(IsWindowEnabled(MainControls[i]) != FALSE, enabled[i]);
  }
}

TEST_F(MainWindowTest, MainFontIsGivenToTheSixControlsAndNotToThePanel) {
  StartMainWindow();
  ASSERT_NE(MainFont, nullptr);
  LOGFONTW font = {};
  // GetObjectW returns the number of bytes it stored, so a full-size result proves that every
  // field checked below was filled in.
  ASSERT_EQ(GetObjectW(MainFont, sizeof font, &font), static_cast<int>(sizeof font));
  // The sign matters: a positive height is that of the character cell, while -16 would ask for the
  // character height and give a larger font.
  EXPECT_EQ(font.lfHeight, 16);
  EXPECT_EQ(font.lfWidth, 0);
  EXPECT_EQ(font.lfEscapement, 0);
  EXPECT_EQ(font.lfOrientation, 0);
  EXPECT_EQ(font.lfWeight, FW_DONTCARE);
  EXPECT_EQ(font.lfItalic, 0);
  EXPECT_EQ(font.lfUnderline, 0);
  EXPECT_EQ(font.lfStrikeOut, 0);
  EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(font.lfOutPrecision, OUT_DEFAULT_PRECIS);
  EXPECT_EQ(font.lfClipPrecision, CLIP_DEFAULT_PRECIS);
  EXPECT_EQ(font.lfQuality, PROOF_QUALITY);
  EXPECT_EQ(font.lfPitchAndFamily, 0x41);
  EXPECT_STREQ(font.lfFaceName, L"");
  for (HWND control : MainControls)
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), MainFont);
  EXPECT_EQ(SendMessageW(ResultsPanel, WM_GETFONT, 0, 0), 0);
}

TEST_F(MainWindowTest, ShowsTheWindowWithTheShowCommandGiven) {
  struct Case {
    int show;
    bool visible;
    bool iconic;
  };
  // A minimised window still counts as visible, which is why the second case expects both flags.
  for (Case c : {Case{SW_SHOWNORMAL, true, false}, Case{SW_SHOWMINNOACTIVE, true, true}, Case{SW_HIDE, false, false}}) {
    SCOPED_TRACE(c.show);
    // The framework runs these only once around the whole test, so each further round has to clear
    // away the previous window and start afresh by hand.
    TearDown();
    SetUp();
    HWND main = StartMainWindow(c.show);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(IsWindowVisible(main) != FALSE, c.visible);
    EXPECT_EQ(IsIconic(main) != FALSE, c.iconic);
  }
}

TEST_F(MainWindowTest, TheFirstShowLaysTheControlsOutFor329PixelsOfClientHeight) {
  HWND main = StartMainWindow();
  const Box client = ClientOf(main);
  EXPECT_EQ(client.height, 329);
  EXPECT_EQ(PlaceOf(MainControls[FolderEdit]), (Box{10, 30, client.width - 19, 22}));
  // The panel starts at y = 119 and ends 9 pixels above the bottom edge: 329 - 119 - 9 = 201. Its
  // width likewise leaves 10 pixels on the left and 9 on the right.
  EXPECT_EQ(PlaceOf(ResultsPanel), (Box{10, 119, client.width - 19, 201}));
}

TEST_F(MainWindowTest, LayoutFollowsTheClientSize) {
  HWND main = StartMainWindow();
  struct Size {
    int width, height;
  };
  // Covers growing, shrinking and widths under 350, where the buttons overlap. At 120 x 140 the
  // browse button is at x = 50 and the panel is 101 x 12, so no size here reaches zero yet.
  for (Size size : {Size{472, 329}, Size{600, 500}, Size{349, 329}, Size{300, 200}, Size{120, 140}}) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    SetClientSize(main, size.width, size.height);
    const Box client = ClientOf(main);
    // The size really reached is checked first, so that a window held at some minimum size is not
    // mistaken for a layout error.
    ASSERT_EQ(client.width, size.width);
    ASSERT_EQ(client.height, size.height);
    EXPECT_EQ(PlaceOf(MainControls[FolderEdit]), (Box{10, 30, size.width - 19, 22}));
    EXPECT_EQ(PlaceOf(MainControls[BrowseButton]), (Box{size.width - 70, 60, 60, 24}));
    EXPECT_EQ(PlaceOf(ResultsPanel), (Box{10, 119, size.width - 19, size.height - 128}));
    // These four never move.
    EXPECT_EQ(PlaceOf(MainControls[SearchButton]), (Box{10, 60, 60, 24}));
    EXPECT_EQ(PlaceOf(MainControls[DeleteButton]), (Box{80, 60, 60, 24}));
    EXPECT_EQ(PlaceOf(MainControls[SaveButton]), (Box{150, 60, 60, 24}));
    EXPECT_EQ(PlaceOf(MainControls[SettingsButton]), (Box{220, 60, 60, 24}));
    for (HWND control : {MainControls[FolderEdit], MainControls[BrowseButton], ResultsPanel})
      EXPECT_TRUE(IsWindowVisible(control));
  }
}

// Below 350 pixels the browse button lies over the settings button: the layout
// brings it to the top of the sibling order.
TEST_F(MainWindowTest, UnderAWidthOf350TheBrowseButtonCoversTheSettingsButton) {
  HWND main = StartMainWindow();
  SetClientSize(main, 320, 329);
  // 320 - 70 = 250, while the settings button spans 220 to 280, so the two share 30 pixels. At a
  // width of 350 they would just touch.
  EXPECT_EQ(PlaceOf(MainControls[BrowseButton]).x, 250);
  bool browseSeenFirst = false;
  // GW_CHILD starts at the top of the sibling order and GW_HWNDNEXT goes down, so whichever button
  // is met first lies over the other. Meeting the settings button first ends the walk with the
  // flag still false.
  for (HWND child = GetWindow(main, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (child == MainControls[BrowseButton]) browseSeenFirst = true;
    if (child == MainControls[SettingsButton]) break;
  }
  EXPECT_TRUE(browseSeenFirst);
}

TEST_F(MainWindowTest, MinimisingLaysOutAnEmptyClientAreaAndRestoringLaysOutAgain) {
  HWND main = StartMainWindow();
  // Kept from before minimising, as the reference for the restored window.
  const Box normal = ClientOf(main);
  ShowWindow(main, SW_MINIMIZE);
  PumpMessages();
  ASSERT_TRUE(IsIconic(main));
  EXPECT_EQ(ClientOf(main), (Box{0, 0, 0, 0}));
  // Widths of -19 and a height of -128 count as zero.
  EXPECT_EQ(PlaceOf(MainControls[FolderEdit]), (Box{10, 30, 0, 22}));
  // Only sizes are held at zero; a position may go negative, here 0 - 70.
  EXPECT_EQ(PlaceOf(MainControls[BrowseButton]), (Box{-70, 60, 60, 24}));
  EXPECT_EQ(PlaceOf(ResultsPanel), (Box{10, 119, 0, 0}));
  ShowWindow(main, SW_RESTORE);
  PumpMessages();
  EXPECT_EQ(ClientOf(main), normal);
  EXPECT_EQ(PlaceOf(MainControls[FolderEdit]), (Box{10, 30, normal.width - 19, 22}));
  EXPECT_EQ(PlaceOf(MainControls[BrowseButton]), (Box{normal.width - 70, 60, 60, 24}));
  EXPECT_EQ(PlaceOf(ResultsPanel), (Box{10, 119, normal.width - 19, 201}));
}

// The two labels are painted in MainFont, black on white, at their places:
// the ink on screen is where the same text drawn there off screen puts it.
TEST_F(MainWindowTest, PaintsTheTwoLabelsInMainFont) {
  HWND main = StartMainWindow();
  // The labels are read from the screen, so nothing may cover the window, and UpdateWindow has any
  // pending paint done before the first reading.
  SetForegroundWindow(main);
  UpdateWindow(main);
  struct Label {
    const wchar_t* text;
    int x, y;
  };
  for (Label label : {Label{L"検索フォルダ", 10, 10}, Label{L"検索結果", 10, 99}}) {
    SCOPED_TRACE(testing::Message() << label.y);
    // The strip ends exactly where the next window begins: 6 to 30 above the folder edit and 95 to
    // 119 above the panel. A taller strip would take their borders for ink.
    const Box area{0, label.y - 4, 300, 24};
    const Box ink = InkBox(main, area, RGB(255, 255, 255));
    // Without a minimum width, two empty boxes would compare equal and a label that was never
    // painted would pass.
    ASSERT_GT(ink.width, 40);
    EXPECT_EQ(ink, TextInk(label.text, MainFont, label.x, label.y, RGB(255, 255, 255), area));
    EXPECT_GT(InkBox(main, ink, RGB(0, 0, 0)).width, 0);  // black text
  }
  // Above the first label only white.
  EXPECT_EQ(InkBox(main, {0, 0, 300, 9}, RGB(255, 255, 255)).width, 0);
}

// Ids other than the five buttons', and a tick with no search, change nothing.
TEST_F(MainWindowTest, OtherCommandIdsAndAStrayTickAreIgnoredAndAnswered0) {
  HWND main = StartMainWindow();
  for (int id : {0, 4000, 4006, 4011}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(SendMessageW(main, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0), 0);
  }
  // Gives anything a command may have posted the chance to happen before its effects are looked
  // for.
  PumpMessages();
  EXPECT_EQ(SendMessageW(main, WM_TIMER, ScanPollTimer, 0), 0);
  EXPECT_EQ(FindWindowW(SETTINGS_DIALOG_CLASS, nullptr), nullptr);
  EXPECT_EQ(ScanThread, nullptr);
  EXPECT_EQ(TextOf(MainControls[SearchButton]), L"検索");
  EXPECT_FALSE(IsWindowEnabled(MainControls[DeleteButton]));
  // A modal dialog disables its owner, so an enabled main window is one more sign that none was
  // opened.
  EXPECT_TRUE(IsWindowEnabled(main));
}

TEST_F(MainWindowTest, ClosingWithNoSearchDestroysTheWindowAndQuitsWith0) {
  HWND main = StartMainWindow();
  // Copied before the close, so the later check does not depend on what becomes of the global.
  HFONT font = MainFont;
  EXPECT_EQ(SendMessageW(main, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(main));
  // GetObjectType answers 0 for a handle that no longer names a GDI object.
  EXPECT_EQ(GetObjectType(font), 0u);  // deleted
  // Starts at a value other than the expected one, so the 0 has to come from the quit message.
  int exitCode = -1;
  EXPECT_TRUE(QuitPending(&exitCode));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(AbortFlag.load(), 0u);
}

// A worker that has already ended is not waited for and not told to stop.
TEST_F(MainWindowTest, ClosingAfterTheWorkerEndedNeitherAbortsNorWaits) {
  HWND main = StartMainWindow();
  ScanThread = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
  // A thread handle is signalled once its thread has ended, so from here on the close handler
  // meets a search handle that is set but finished.
  ASSERT_EQ(WaitForSingleObject(ScanThread, 10000), WAIT_OBJECT_0);
  SendMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(AbortFlag.load(), 0u);
  CloseHandle(ScanThread);
}

// The worker stays alive until it sees AbortFlag, and then takes a while
// more: the window must be gone only after the worker has ended.
DWORD WINAPI WorkerUntilAborted(LPVOID) {
  while (AbortFlag.load(std::memory_order_acquire) == 0) Sleep(1);
  // Makes a missing wait show up: a close that returned at once would leave the thread running,
  // and its exit code would read STILL_ACTIVE instead of 0.
  Sleep(300);
  return 0;
}

TEST_F(MainWindowTest, ClosingDuringASearchAbortsAndWaitsForTheWorker) {
  HWND main = StartMainWindow();
  ScanThread = CreateThread(nullptr, 0, WorkerUntilAborted, nullptr, 0, nullptr);
  ASSERT_NE(ScanThread, nullptr);
  // At 250 ms a poll tick falls due before the worker's last 300 ms are over, so the close is
  // tried with the timer of a running search in place.
  SetTimer(main, ScanPollTimer, 250, nullptr);
  // SendMessageW returns only when the close has been handled, so any waiting for the worker
  // happens inside this call.
  SendMessageW(main, WM_CLOSE, 0, 0);
  DWORD exitCode = STILL_ACTIVE;
  // The handle is left open, and the worker has ended by now.
  ASSERT_TRUE(GetExitCodeThread(ScanThread, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(AbortFlag.load(), 1u);
  EXPECT_FALSE(IsWindow(main));
  CloseHandle(ScanThread);
}

TEST_F(MainWindowTest, CreationFailsAtTheFirstWindowThatCannotBeMade) {
  // Indexes count from 0 in creation order: 0 is the main window, 1 the panel and 2 to 7 the
  // controls.
  for (int refuse = 0; refuse < 8; ++refuse) {
    SCOPED_TRACE(refuse);
    TearDown();
    SetUp();
    ASSERT_TRUE(RegisterWindowClasses());
    bool created;
    {
      CreationRecorder recorder(refuse);
      created = CreateMainWindow(SW_SHOWNORMAL);
      // Main window and panel are checked at once; the controls after all six.
      EXPECT_EQ(recorder.Created().size(), refuse < 2 ? static_cast<size_t>(refuse + 1) : 8u);
    }
    EXPECT_FALSE(created);
    HWND main = MainWindow();
    // A later failure does not take the main window away again. It stays hidden, because showing
    // it comes after every creation has succeeded.
    EXPECT_EQ(main != nullptr, refuse > 0);
    if (main != nullptr) {
      EXPECT_FALSE(IsWindowVisible(main));
    }
  }
}

// wWinMain in this process: the window is closed from inside its loop, which
// also shows which options the first dispatched message found.
ScanSettings OptionsSeenInLoop;
void CALLBACK RecordOptionsAndClose(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND main = FindWindowW(MAIN_WINDOW_CLASS, nullptr);
  // A tick that comes before the window exists leaves the timer running, and the next one tries
  // again.
  if (main == nullptr) return;
  // The id comes from the parameter because a timer without a window gets its id from the system.
  KillTimer(nullptr, timer);
  // Copied before the close is posted, while the loop is still running.
  OptionsSeenInLoop = ScanOptions;
  // Posted, not sent, so that wWinMain's own loop handles the close after this callback has
  // returned.
  PostMessageW(main, WM_CLOSE, 0, 0);
}

TEST_F(MainWindowTest, WinMainRunsTheWindowUntilClosedWithDefaultsSetAndExits0) {
  // Both variables start away from the defaults: the zeros show whether wWinMain sets the options,
  // and the sevens whether the callback ran at all.
  ScanOptions = {0, 0, PrecisionQuarter};
  OptionsSeenInLoop = {7, 7, 7};
  // Must come before wWinMain, which does not return until the window is closed. With no window
  // given, the ticks go to this thread's queue and the program's loop dispatches them to the
  // callback.
  SetTimer(nullptr, 0, 10, RecordOptionsAndClose);
  const int exitCode = wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(OptionsSeenInLoop.IncludeSubfolders, 1u);
  EXPECT_EQ(OptionsSeenInLoop.IncludeEmptyFiles, 1u);
  EXPECT_EQ(OptionsSeenInLoop.Precision, static_cast<uint32_t>(PrecisionFull));
  EXPECT_EQ(MainWindow(), nullptr);
  // The loop must have consumed the quit message; one left behind would end the next message loop
  // on this thread.
  EXPECT_FALSE(QuitPending());
  // COM was set up for this thread and released again: a fresh
  // initialisation is the first one, not a nested one.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

TEST_F(MainWindowTest, WinMainReturnsMinus1WhenAClassOrAWindowCannotBeMade) {
  {
    WNDCLASSEXW taken = {};
    taken.cbSize = sizeof taken;
    taken.lpfnWndProc = DefWindowProcW;
    taken.hInstance = GetModuleHandleW(nullptr);
    // The last of the three names to be registered, so the failure comes after two classes have
    // already gone in.
    taken.lpszClassName = SETTINGS_DIALOG_CLASS;
    ASSERT_TRUE(RegisterClassExW(&taken));
    EXPECT_EQ(wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWNORMAL), -1);
    EXPECT_EQ(MainWindow(), nullptr);
  }
  TearDown();
  SetUp();
  {
    CreationRecorder recorder(4);  // the search button
    EXPECT_EQ(wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWNORMAL), -1);
  }
}

// Another instance's window, here one of this process: restored when
// minimised, otherwise brought forward; no second window either way.
TEST_F(MainWindowTest, WinMainHandsOverToAMainWindowThatExists) {
  HWND first = StartMainWindow(SW_SHOWMINIMIZED);
  ASSERT_TRUE(IsIconic(first));
  // Cleared so that the check below can tell whether the second run got as far as setting it.
  AppInstance = nullptr;
  EXPECT_EQ(wWinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOWNORMAL), 0);
  // Lets the restore finish if it reached the window as a message.
  PumpMessages();
  EXPECT_FALSE(IsIconic(first));
  EXPECT_EQ(AppInstance, nullptr);  // it did not get as far as start-up
  EXPECT_EQ(FindWindowExW(nullptr, first, MAIN_WINDOW_CLASS, nullptr), nullptr);
}

}  // namespace
