// The main window's commands, driven through its real buttons as a user would:
// every message box is answered from here and what it said is kept.
#include "ui/main_commands.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/command_test_support.h"
#include "tests/ui/ui_test_support.h"
#include "engine/folder_walk.h"
#include "ui/status_messages.h"

namespace {

class MainCommandsTest : public CommandsTest {};

TEST_F(MainCommandsTest, ShowStatusMessageShowsEachTextWithItsStyleAndLeavesTheStatus) {
  const Shown expected[] = {Completed,      NoDuplicates,   {L"ファイル情報の取得に失敗しました。", 0x10},
                            CheckBoxFailed, Aborted,        SomeNotDeleted,
                            NoSelection,    LogWriteFailed, {L"フォルダ名の取得に失敗しました。", 0x10}};
  MessageBoxAnswerer answerer;
  ScanStatus = StatusNoSelection;
  for (int32_t status = 0; status < StatusMessageCount; ++status) EXPECT_EQ(ShowStatusMessage(status, main_), IDOK);
  EXPECT_EQ(ShowStatusMessage(StatusMessageCount, main_), 0);
  EXPECT_EQ(ShownBy(answerer), std::vector<Shown>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(ScanStatus, StatusNoSelection);
}

// What a search passed over is one more line of whole sentences, one for
// each case; nothing but what the user left out is no line.
TEST_F(MainCommandsTest, ThePassedOverLineSaysEachCaseInWholeSentences) {
  struct Case {
    PassedOver counts;
    const wchar_t* line;
  };
  const Case cases[] = {
      {{}, L""},
      {{.Excluded = 7}, L""},
      {{.UnreadableFiles = 3, .OnlineOnly = 120},
       L"オンラインだけにあるファイル 120 個と、開けなかったファイル 3 個は比べていません。"},
      {{.OnlineOnly = 1200}, L"オンラインだけにあるファイル 1,200 個は比べていません。"},
      {{.UnreadableFiles = 1}, L"開けなかったファイル 1 個は比べていません。"},
      {{.UnreadableFolders = 2, .TrashAndSystem = 1},
       L"開けなかったフォルダ 2 個は検索していません。ごみ箱とシステムのフォルダ 1 個は検索していません。"},
      {{.TooLong = 4, .LinksNotEntered = 5, .FileLinks = 6},
       L"パスが長すぎるファイルとフォルダ 4 個は検索していません。検索済みのフォルダに通じるリンク 5 "
       L"個はたどっていません。"
       L"検索したフォルダにあるファイルへのリンク 6 個は一覧に入れていません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.counts.UnreadableFolders << c.counts.TooLong << c.counts.OnlineOnly);
    WCHAR line[768];
    PassedOverLine(c.counts, line, 768);
    EXPECT_EQ(std::wstring(line), c.line);
  }
}

// A file held open by another program is not compared: the window says so
// after its outcome, also when the search found no duplicates.
TEST_F(MainCommandsTest, TheOutcomeSaysWhatTheSearchPassedOver) {
  TempTree tree;
  std::filesystem::path held = tree.Write("held", "same");
  tree.Write("other", "diff");
  HANDLE file =
      CreateFileW(held.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  tree.Write("copy", "same");
  MessageBoxAnswerer answerer;
  TypeFolder(tree.Root());
  Click(SearchButton);
  WaitForCompletion();
  const Shown none{L"重複ファイルはありません。\n開けなかったファイル 1 個は比べていません。", 0x40};
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSearch, none}));
  CloseHandle(file);
}

TEST_F(MainCommandsTest, ASearchShowsEachGroupInItsColourWithACheckBoxPerRow) {
  TempTree tree;
  LayGroups(tree);
  MessageBoxAnswerer answerer;
  TypeFolder(tree.Root());
  Click(SearchButton);
  ASSERT_NE(ScanThread, nullptr);
  EXPECT_EQ(ButtonStates(), Searching);
  EXPECT_TRUE(IsWindowEnabled(MainControls[FolderEdit]));
  WaitForCompletion();

  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSearch, Completed}));
  EXPECT_EQ(ButtonStates(), AfterCompleted);
  ASSERT_EQ(ResultCount.load(), 7u);

  // The groups in row order, each as the set of its files.
  std::vector<std::set<std::wstring>> groups;
  for (uint32_t row = 0; row < 7; ++row) {
    if (row == 0 || ResultTable[row].Group != ResultTable[row - 1].Group) groups.emplace_back();
    const std::wstring path = ResultTable[row].Path;
    const std::wstring prefix = tree.Root().wstring() + L"\\";
    ASSERT_EQ(path.substr(0, prefix.size()), prefix);
    groups.back().insert(path.substr(prefix.size()));
  }
  const std::vector<std::set<std::wstring>> expectedGroups = {
      {L"a1", L"a2"}, {L"b1", L"b2", L"b3"}, {L"sub\\d1", L"sub\\d2"}};
  EXPECT_EQ(groups, expectedGroups);

  const COLORREF colours[] = {PaleYellow, PaleYellow, PaleCyan, PaleCyan, PaleCyan, PaleYellow, PaleYellow};
  EXPECT_EQ(GroupColours[0], PaleYellow);
  EXPECT_EQ(GroupColours[1], PaleCyan);
  std::vector<HWND> children = PanelChildren();
  EXPECT_EQ(children.size(), 7u);
  UpdateWindow(ResultsPanel);
  for (int row = 0; row < 7; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(ResultTable[row].Colour, colours[row]);
    // Left of the check box the row's band shows its colour.
    EXPECT_EQ(PixelAt(ResultsPanel, 4, 20 * row + 10), colours[row]);
    HWND box = CheckBoxTable[row];
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetParent(box), ResultsPanel);
    EXPECT_EQ(lstrcmpiW(ClassOf(box).c_str(), L"Button"), 0);
    EXPECT_EQ(TextOf(box), L"");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(box, GWL_STYLE)),
              static_cast<DWORD>(WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX));
    EXPECT_EQ(GetWindowLongW(box, GWL_EXSTYLE), 0);
    EXPECT_EQ(GetDlgCtrlID(box), 0);
    EXPECT_EQ(PlaceOf(box), (Box{10, 3 + 20 * row, 12, 12}));
    EXPECT_FALSE(Ticked(box));
    EXPECT_TRUE(IsWindowEnabled(box));
    EXPECT_EQ(SendMessageW(box, WM_GETFONT, 0, 0), 0);
  }
  for (int row = 7; row < 16; ++row) EXPECT_EQ(CheckBoxTable[row], nullptr);
}

// Scrolled while the search ran, the panel still gets its boxes at the origin.
TEST_F(MainCommandsTest, CheckBoxesStandAtTheOriginAlsoWhenThePanelWasScrolled) {
  TempTree tree;
  for (int i = 0; i < 20; ++i) tree.Write("same" + std::to_string(i), "same");
  Search(tree.Root());
  ASSERT_EQ(ResultCount.load(), 20u);
  MessageBoxAnswerer answerer;
  Click(SearchButton);
  // The ranges still come from the previous list, so the panel scrolls.
  SendMessageW(ResultsPanel, WM_VSCROLL, SB_PAGEDOWN, 0);
  SendMessageW(ResultsPanel, WM_HSCROLL, SB_PAGEDOWN, 0);
  EXPECT_GT(VerticalScrollInfo.nPos, 0);
  EXPECT_GT(HorizontalScrollInfo.nPos, 0);
  WaitForCompletion();
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSearch, Completed}));
  ASSERT_EQ(ResultCount.load(), 20u);
  EXPECT_EQ(VerticalScrollInfo.nPos, 0);
  EXPECT_EQ(HorizontalScrollInfo.nPos, 0);
  for (int row = 0; row < 20; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(PlaceOf(CheckBoxTable[row]), (Box{10, 3 + 20 * row, 12, 12}));
    EXPECT_EQ(ResultTable[row].Colour, PaleYellow);  // one group throughout
  }
}

// Three copies of a 1-byte file and a pair of every size from 2 to 2048: the
// 4,096-row cut would leave the last pair one row, and that row goes too. The
// message says how many of the grouped files the list shows.
TEST_F(MainCommandsTest, TheCutListShowsNoGroupOfOneRowAndSaysSo) {
  TempTree tree;
  for (const char* name : {"s1_1", "s1_2", "s1_3"}) tree.WriteSized(name, 1);
  for (int size = 2; size <= 2048; ++size) {
    for (const char* copy : {"_1", "_2"})
      tree.WriteSized("s" + std::to_string(size) + copy, static_cast<uint64_t>(size));
  }
  MessageBoxAnswerer answerer;
  TypeFolder(tree.Root());
  Click(SearchButton);
  WaitForCompletion();
  const Shown cut{L"完了しました。\n重複ファイル 4,097 個のうち、小さい順に 4,095 個を表示しています。", 0x40};
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSearch, cut}));
  EXPECT_EQ(ScanStatus, StatusCompleted);
  const uint32_t count = ResultCount.load();
  ASSERT_EQ(count, 4095u);
  // The groups in row order, each as the set of its files, and each group in one colour.
  std::vector<std::set<std::wstring>> groups;
  const std::wstring prefix = tree.Root().wstring() + L"\\";
  for (uint32_t row = 0; row < count; ++row) {
    const bool starts = row == 0 || ResultTable[row].Group != ResultTable[row - 1].Group;
    if (starts) {
      groups.emplace_back();
    } else {
      EXPECT_EQ(ResultTable[row].Colour, ResultTable[row - 1].Colour) << row;
    }
    groups.back().insert(std::wstring(ResultTable[row].Path).substr(prefix.size()));
  }
  ASSERT_EQ(groups.size(), 2047u);
  EXPECT_EQ(groups.front(), (std::set<std::wstring>{L"s1_1", L"s1_2", L"s1_3"}));
  EXPECT_EQ(groups.back(), (std::set<std::wstring>{L"s2047_1", L"s2047_2"}));
  for (const std::set<std::wstring>& group : groups) EXPECT_GE(group.size(), 2u);
  EXPECT_EQ(PanelChildren().size(), 4095u);
  EXPECT_EQ(CheckBoxTable[4095], nullptr);
}

// Outcomes that leave an empty list: delete and save stay disabled.
TEST_F(MainCommandsTest, ASearchWithoutDuplicatesOrAbortedLeavesAnEmptyList) {
  struct Case {
    const char* name;
    std::function<void(TempTree&)> lay;
    bool abort;
    Shown outcome;
  };
  const Case cases[] = {
      {"no duplicates",
       [](TempTree& tree) {
         tree.Write("one", "1");
         tree.Write("two", "22");
         tree.Write("sub/three", "333");
       },
       false, NoDuplicates},
      {"aborted", LayLongSearch, true, Aborted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    c.lay(tree);
    MessageBoxAnswerer answerer;
    TypeFolder(tree.Root());
    Click(SearchButton);
    ASSERT_NE(ScanThread, nullptr);
    if (c.abort) {
      Click(SearchButton);
      EXPECT_EQ(AbortFlag.load(), 1u);
      // The abort changes nothing on screen until the worker has ended.
      EXPECT_EQ(ButtonStates(), Searching);
    }
    WaitForCompletion();
    EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSearch, c.outcome}));
    EXPECT_EQ(ResultCount.load(), 0u);
    EXPECT_TRUE(PanelChildren().empty());
    EXPECT_EQ(ButtonStates(), Idle);
    // Nothing of the search's progress is left on the panel.
    UpdateWindow(ResultsPanel);
    EXPECT_EQ(InkBox(ResultsPanel, ClientOf(ResultsPanel), RGB(255, 255, 255)).width, 0);
  }
  // The abort does not outlive its search.
  TempTree tree;
  LayGroups(tree);
  Search(tree.Root());
  EXPECT_EQ(ScanStatus, StatusCompleted);
  EXPECT_EQ(ResultCount.load(), 7u);
  EXPECT_EQ(ButtonStates(), AfterCompleted);
}

TEST_F(MainCommandsTest, AFolderThatCannotBeSearchedIsRefusedAndNothingChanges) {
  TempTree tree;
  tree.Write("file", "not a folder");
  const std::wstring root = tree.Root().wstring();
  // The same folder spelt with "\." steps, 258 characters long: too long to
  // take the pattern appended to it.
  std::wstring tooLong = root;
  while (tooLong.size() + 2 <= 258) tooLong += L"\\.";
  if (tooLong.size() < 258) tooLong += L"\\";
  ASSERT_EQ(tooLong.size(), 258u);
  ASSERT_NE(PathIsDirectoryW(tooLong.c_str()), FALSE);
  struct Case {
    const char* name;
    std::wstring folder;
  };
  const Case cases[] = {
      {"empty box", L""},
      {"missing", root + L"\\missing"},
      {"a file", root + L"\\file"},
      {"258 characters", tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBoxAnswerer answerer;
    TypeFolder(c.folder);
    Click(SearchButton);
    EXPECT_EQ(ShownBy(answerer), std::vector<Shown>{WrongFolder});
    EXPECT_EQ(ScanThread, nullptr);
    EXPECT_EQ(ButtonStates(), Idle);
  }
  // One character less is a folder name like any other: it gets as far as
  // the confirmation.
  MessageBoxAnswerer answerer({IDCANCEL});
  TypeFolder(tooLong.substr(0, 257));
  Click(SearchButton);
  EXPECT_EQ(ShownBy(answerer), std::vector<Shown>{AskSearch});
  EXPECT_EQ(ScanThread, nullptr);
}

// A relative name is taken from the current directory and made absolute, for
// the search and the deletes alike.
TEST_F(MainCommandsTest, ARelativeFolderIsSearchedFromTheCurrentDirectory) {
  TempTree tree;
  tree.Write("rel/x1", "same");
  tree.Write("rel/x2", "same");
  ASSERT_TRUE(SetCurrentDirectoryW(tree.Root().wstring().c_str()));
  Search("rel");
  ASSERT_EQ(ResultCount.load(), 2u);
  // Made absolute once: the rows name their files whatever the current folder later.
  const std::wstring folder = tree.At("rel").wstring() + L"\\";
  EXPECT_EQ(std::wstring(ResultTable[0].Path).substr(0, folder.size()), folder);
  SendMessageW(CheckBoxTable[0], BM_CLICK, 0, 0);
  MessageBoxAnswerer answerer;
  Click(DeleteButton);
  WaitForCompletion();
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskDelete, Completed}));
  EXPECT_FALSE(fs::exists(tree.Root() / ResultTable[0].Path));
  EXPECT_TRUE(fs::exists(tree.Root() / ResultTable[1].Path));
}

TEST_F(MainCommandsTest, CancellingAConfirmationLeavesListFilesAndButtonsAsTheyWere) {
  TempTree tree;
  LayGroups(tree);
  ASSERT_TRUE(SetCurrentDirectoryW(tree.MakeDir("out").wstring().c_str()));
  Search(tree.Root());
  ASSERT_EQ(ResultCount.load(), 7u);
  SendMessageW(CheckBoxTable[2], BM_CLICK, 0, 0);
  ASSERT_TRUE(Ticked(CheckBoxTable[2]));
  const std::vector<HWND> boxes = PanelChildren();
  struct Case {
    MainControlIndex button;
    Shown question;
  };
  for (const Case& c : {Case{SearchButton, AskSearch}, Case{DeleteButton, AskDelete}, Case{SaveButton, AskSave}}) {
    SCOPED_TRACE(c.button);
    MessageBoxAnswerer answerer({IDCANCEL});
    Click(c.button);
    EXPECT_EQ(ShownBy(answerer), std::vector<Shown>{c.question});
    EXPECT_EQ(ScanThread, nullptr);
    EXPECT_EQ(PanelChildren(), boxes);
    EXPECT_EQ(ResultCount.load(), 7u);
    EXPECT_TRUE(Ticked(CheckBoxTable[2]));
    EXPECT_TRUE(fs::exists(ResultTable[2].Path));
    EXPECT_TRUE(fs::is_empty(tree.At("out")));
    EXPECT_EQ(ButtonStates(), AfterCompleted);
  }
}

TEST_F(MainCommandsTest, DeleteRemovesTheTickedFilesOnlyAndSaysHowItWent) {
  struct Case {
    const char* name;
    std::vector<int> ticked;
    int heldOpen;              // a ticked row whose file is held open without sharing, or -1
    std::vector<Shown> asked;  // after the confirmation
    Shown outcome;
  };
  // Every file ticked leaves groups with nothing kept: that is asked, and
  // answered with OK.
  const Shown askAllThree{L"3 個のグループでは、すべてのファイルが選ばれています。それらも残さず削除しますか？", 0x31};
  const Case cases[] = {
      {"nothing ticked", {}, -1, {}, NoSelection},
      {"all ticked", {0, 1, 2, 3, 4, 5, 6}, -1, {askAllThree}, Completed},
      {"one held open", {1, 3, 6}, 3, {}, SomeNotDeleted},
      {"only the one held open", {5}, 5, {}, SomeNotDeleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    LayGroups(tree);
    Search(tree.Root());
    ASSERT_EQ(ResultCount.load(), 7u);
    for (int row : c.ticked) SendMessageW(CheckBoxTable[row], BM_CLICK, 0, 0);
    HANDLE held = INVALID_HANDLE_VALUE;
    if (c.heldOpen >= 0) {
      held = CreateFileW(ResultTable[c.heldOpen].Path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
      ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    {
      MessageBoxAnswerer answerer;
      Click(DeleteButton);
      WaitForCompletion();
      std::vector<Shown> expected{AskDelete};
      expected.insert(expected.end(), c.asked.begin(), c.asked.end());
      expected.push_back(c.outcome);
      EXPECT_EQ(ShownBy(answerer), expected);
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    EXPECT_EQ(ScanStatus, (c.outcome == Completed     ? StatusCompleted
                           : c.outcome == NoSelection ? StatusNoSelection
                                                      : StatusSomeNotDeleted));
    for (int row = 0; row < 7; ++row) {
      SCOPED_TRACE(row);
      const bool ticked = std::find(c.ticked.begin(), c.ticked.end(), row) != c.ticked.end();
      const bool gone = ticked && row != c.heldOpen;
      EXPECT_EQ(fs::exists(ResultTable[row].Path), !gone);
      EXPECT_EQ(Ticked(CheckBoxTable[row]), ticked && !gone);
      EXPECT_EQ(IsWindowEnabled(CheckBoxTable[row]) != FALSE, !gone);
    }
    // The rows stay, and deleting leaves the buttons as they were.
    EXPECT_EQ(ResultCount.load(), 7u);
    EXPECT_EQ(ButtonStates(), AfterCompleted);
  }
}

// The deleted files' boxes are passed over: with nothing else ticked a second
// delete finds nothing to do, also when a disabled box is ticked behind the
// user's back.
TEST_F(MainCommandsTest, ASecondDeletePassesOverTheFilesAlreadyDeleted) {
  TempTree tree;
  LayGroups(tree);
  Search(tree.Root());
  ASSERT_EQ(ResultCount.load(), 7u);
  SendMessageW(CheckBoxTable[0], BM_CLICK, 0, 0);
  SendMessageW(CheckBoxTable[4], BM_CLICK, 0, 0);
  MessageBoxAnswerer answerer;
  Click(DeleteButton);
  WaitForCompletion();
  SendMessageW(CheckBoxTable[0], BM_SETCHECK, BST_CHECKED, 0);
  Click(DeleteButton);
  WaitForCompletion();
  SendMessageW(CheckBoxTable[5], BM_CLICK, 0, 0);
  Click(DeleteButton);
  WaitForCompletion();
  EXPECT_EQ(ShownBy(answerer),
            (std::vector<Shown>{AskDelete, Completed, AskDelete, NoSelection, AskDelete, Completed}));
  for (int row = 0; row < 7; ++row)
    EXPECT_EQ(fs::exists(ResultTable[row].Path), row != 0 && row != 4 && row != 5) << row;
}

// The saved list's bytes: each row's path and CR LF, a line of 40 hyphens
// before every group but the first; UTF-16LE, nothing else.
std::string ExpectedLog() {
  std::wstring text;
  const uint32_t count = ResultCount.load();
  for (uint32_t row = 0; row < count; ++row) {
    if (row != 0 && ResultTable[row].Group != ResultTable[row - 1].Group) text += std::wstring(40, L'-') + L"\r\n";
    text += std::wstring(ResultTable[row].Path) + L"\r\n";
  }
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

std::string LocalStamp(std::time_t when) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S.txt", std::localtime(&when));
  return stamp;
}

TEST_F(MainCommandsTest, SaveWritesTheListIntoTheCurrentDirectoryAlsoAfterADelete) {
  TempTree tree;
  LayGroups(tree);
  Search(tree.Root());
  ASSERT_EQ(ResultCount.load(), 7u);
  for (bool afterDelete : {false, true}) {
    SCOPED_TRACE(afterDelete ? "after a delete" : "first");
    const fs::path out = tree.MakeDir(afterDelete ? "out2" : "out1");
    ASSERT_TRUE(SetCurrentDirectoryW(out.wstring().c_str()));
    if (afterDelete) {
      SendMessageW(CheckBoxTable[1], BM_CLICK, 0, 0);
      MessageBoxAnswerer deleting;
      Click(DeleteButton);
      WaitForCompletion();
      ASSERT_FALSE(fs::exists(ResultTable[1].Path));
    }
    const std::time_t before = std::time(nullptr);
    MessageBoxAnswerer answerer;
    Click(SaveButton);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSave, Completed}));
    std::vector<fs::path> written{fs::directory_iterator(out), fs::directory_iterator()};
    ASSERT_EQ(written.size(), 1u);
    std::set<std::string> names;
    for (std::time_t t = before; t <= after; ++t) names.insert(LocalStamp(t));
    EXPECT_TRUE(names.count(written[0].filename().string())) << written[0].filename();
    EXPECT_EQ(ReadWholeFile(written[0]), ExpectedLog());
    EXPECT_EQ(ButtonStates(), AfterCompleted);
  }
}

// Folders named as the next half-minute's lists leave no name to write to.
TEST_F(MainCommandsTest, ALogThatCannotBeWrittenIsReportedAndTheStatusKept) {
  TempTree tree;
  LayGroups(tree);
  Search(tree.Root());
  const fs::path out = tree.MakeDir("out");
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 2; t < now + 30; ++t) fs::create_directory(out / LocalStamp(t));
  ASSERT_TRUE(SetCurrentDirectoryW(out.wstring().c_str()));
  ScanStatus = StatusSomeNotDeleted;
  MessageBoxAnswerer answerer;
  Click(SaveButton);
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSave, LogWriteFailed}));
  EXPECT_EQ(ScanStatus, StatusSomeNotDeleted);
}

TEST_F(MainCommandsTest, ACheckBoxThatCannotBeMadeIsReportedAndTheOthersStillCome) {
  TempTree tree;
  LayGroups(tree);
  MessageBoxAnswerer answerer;
  TypeFolder(tree.Root());
  Click(SearchButton);
  {
    CreationRecorder refuseTheSecond(1);
    WaitForCompletion();
  }
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSearch, CheckBoxFailed}));
  ASSERT_EQ(ResultCount.load(), 7u);
  EXPECT_EQ(CheckBoxTable[1], nullptr);
  EXPECT_EQ(PanelChildren().size(), 6u);
  for (int row : {0, 2, 3, 4, 5, 6}) EXPECT_NE(CheckBoxTable[row], nullptr) << row;
  EXPECT_EQ(ResultTable[6].Colour, PaleYellow);
  EXPECT_EQ(ResultTable[2].Colour, PaleCyan);
  EXPECT_EQ(ButtonStates(), Idle);
}

// The settings window runs its own loop; a timer inside it plays the user.
std::function<void()> SettingsAction;

void CALLBACK ActInSettings(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = FindWindowW(SETTINGS_DIALOG_CLASS, nullptr);
  if (dialog == nullptr || !IsWindowVisible(dialog)) return;
  KillTimer(nullptr, timer);
  SettingsAction();
  if (IsWindow(dialog)) DestroyWindow(dialog);
}

TEST_F(MainCommandsTest, SettingsChangedInTheWindowReachTheNextSearch) {
  TempTree tree;
  tree.Write("top", "only one up here");
  tree.Write("sub/x1", "same");
  tree.Write("sub/x2", "same");
  Search(tree.Root());
  ASSERT_EQ(ResultCount.load(), 2u);
  const HWND oldBox = CheckBoxTable[0];

  bool acted = false;
  SettingsAction = [&acted] {
    acted = true;
    SendMessageW(SettingsControls[SubfoldersCheck], BM_CLICK, 0, 0);
    SendMessageW(SettingsControls[SettingsOk], BM_CLICK, 0, 0);
  };
  SetTimer(nullptr, 0, 10, ActInSettings);
  Click(SettingsButton);
  EXPECT_TRUE(acted);
  EXPECT_EQ(ScanOptions.IncludeSubfolders, 0u);
  EXPECT_EQ(ButtonStates(), AfterCompleted);

  MessageBoxAnswerer answerer;
  Click(SearchButton);
  WaitForCompletion();
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSearch, NoDuplicates}));
  // The previous list's boxes went with the start of this search.
  EXPECT_FALSE(IsWindow(oldBox));
  EXPECT_EQ(CheckBoxTable[0], nullptr);
  EXPECT_EQ(ButtonStates(), Idle);
}

// A click after the worker has ended but before a tick saw it is a new search:
// the ended worker's results are never shown.
TEST_F(MainCommandsTest, AClickAfterTheWorkerEndedBeforeTheTickStartsANewSearch) {
  TempTree tree;
  LayGroups(tree);
  MessageBoxAnswerer answerer;
  TypeFolder(tree.Root());
  Click(SearchButton);
  ASSERT_EQ(WaitForSingleObject(ScanThread, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(TextOf(MainControls[SearchButton]), L"中止");
  Click(SearchButton);
  EXPECT_NE(ScanThread, nullptr);
  EXPECT_EQ(AbortFlag.load(), 0u);
  WaitForCompletion();
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSearch, AskSearch, Completed}));
  EXPECT_EQ(PanelChildren().size(), 7u);
}

TEST_F(MainCommandsTest, ClosingTheWindowDuringASearchStopsTheWorkerAndQuits) {
  TempTree tree;
  LayLongSearch(tree);
  MessageBoxAnswerer answerer;
  TypeFolder(tree.Root());
  Click(SearchButton);
  ASSERT_NE(ScanThread, nullptr);
  SendMessageW(main_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(main_));
  DWORD exitCode = STILL_ACTIVE;
  ASSERT_TRUE(GetExitCodeThread(ScanThread, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(ScanStatus, StatusAborted);
  EXPECT_TRUE(QuitPending());
  PumpMessages();
  EXPECT_EQ(ShownBy(answerer), std::vector<Shown>{AskSearch});
}

// Four files of 1 GiB, all holes and of one size: each is compared with the
// first in turn, long enough for several ticks to show how far it got.
TEST_F(MainCommandsTest, ARunningSearchShowsItsStageAndABarThatGrowsThenTheRowsAsBefore) {
  TempTree tree;
  for (int i = 0; i < 4; ++i) tree.WriteSized(Numbered("big/f", static_cast<uint64_t>(i)), uint64_t{1} << 30, 0, true);
  // With COM, as the program runs, the taskbar button is given the progress
  // too, where the system has it to give.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  MessageBoxAnswerer answerer;
  TypeFolder(tree.Root());
  Click(SearchButton);
  ASSERT_NE(ScanThread, nullptr);

  const COLORREF white = RGB(255, 255, 255);
  const COLORREF filled = GetSysColor(COLOR_HIGHLIGHT);
  const Box client = ClientOf(ResultsPanel);
  const Box line{0, 0, client.width, 30};
  std::vector<std::wstring> texts;
  std::vector<int> fills;
  const DWORD start = GetTickCount();
  while (ScanThread != nullptr && GetTickCount() - start < 60000) {
    PumpMessages();
    if (ScanThread == nullptr) break;
    if (!ShownProgress.Shown || (!texts.empty() && texts.back() == ShownProgress.Text)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      continue;
    }
    // A tick changed the line: what the panel shows now is that line, in
    // MainFont, and under it while comparing the bar as far as it got.
    UpdateWindow(ResultsPanel);
    texts.push_back(ShownProgress.Text);
    EXPECT_EQ(InkBox(ResultsPanel, line, white), TextInk(ShownProgress.Text, MainFont, 10, 8, white, line));
    if (ShownProgress.HasFraction) {
      int fill = 0;
      while (11 + fill < client.width - 11 && PixelAt(ResultsPanel, 11 + fill, 39) == filled) ++fill;
      fills.push_back(fill);
    }
  }
  WaitForCompletion();
  CoUninitialize();
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSearch, Completed}));

  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().rfind(L"内容を比較しています… ", 0), 0u);
  EXPECT_NE(texts.back().find(L" / 4 個、"), std::wstring::npos);
  // The bar never shrinks, and it grew while it was watched.
  ASSERT_GE(fills.size(), 2u);
  EXPECT_TRUE(std::is_sorted(fills.begin(), fills.end()));
  EXPECT_GT(fills.back(), fills.front());

  // Then the rows, as after any search, and nothing of the progress; the
  // scroll bars of the list have come, so the client area is another.
  EXPECT_FALSE(ShownProgress.Shown);
  ASSERT_EQ(ResultCount.load(), 4u);
  UpdateWindow(ResultsPanel);
  const Box rows = ClientOf(ResultsPanel);
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(PixelAt(ResultsPanel, 4, 20 * row + 10), PaleYellow);
    EXPECT_EQ(PixelAt(ResultsPanel, rows.width - 12, 20 * row + 10), PaleYellow);
    EXPECT_EQ(PlaceOf(CheckBoxTable[row]), (Box{10, 3 + 20 * row, 12, 12}));
  }
  const Box firstRow{30, 0, rows.width - 30, 20};
  EXPECT_EQ(InkBox(ResultsPanel, firstRow, PaleYellow),
            TextInk(ResultTable[0].Path, MainFont, 30, 1, PaleYellow, firstRow));
  EXPECT_EQ(InkBox(ResultsPanel, {0, 80, rows.width, rows.height - 80}, white).width, 0);
}

// What the shell posts when items are dropped on a window: DROPFILES and the
// wide paths after it, each ending in a zero, one more zero at the end. The
// receiver frees it.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  size_t characters = 1;
  for (const std::wstring& path : paths) characters += path.size() + 1;
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* at = reinterpret_cast<wchar_t*>(drop + 1);
  for (const std::wstring& path : paths) {
    std::copy(path.begin(), path.end(), at);
    at += path.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// Made and removed in the extended form, which has no MAX_PATH limit.
std::wstring Extended(const fs::path& path) { return L"\\\\?\\" + path.wstring(); }

// A folder inside the tree whose full path is exactly length characters long,
// made one component of at most 50 characters at a time.
fs::path FolderOfLength(const TempTree& tree, size_t length, wchar_t fill) {
  std::wstring path = tree.Root().wstring();
  while (path.size() < length) {
    const size_t left = length - path.size() - 1;
    path += L"\\" + std::wstring(left > 60 ? 50 : left, fill);
    EXPECT_TRUE(CreateDirectoryW(Extended(path).c_str(), nullptr)) << GetLastError();
  }
  return path;
}

fs::path WriteLongFile(const fs::path& folder, const std::wstring& name) {
  const fs::path file = folder.wstring() + L"\\" + name;
  HANDLE created =
      CreateFileW(Extended(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(created, INVALID_HANDLE_VALUE);
  CloseHandle(created);
  return file;
}

TEST_F(MainCommandsTest, ADroppedFolderGoesIntoTheBoxAsIfTypedAndADroppedFileGivesItsFolder) {
  TempTree tree;
  const fs::path folder = tree.MakeDir("dropped");
  // With backslashes throughout, as the shell hands paths over.
  const fs::path file = tree.Write("dropped/sub/file.txt", "x").make_preferred();
  const fs::path other = tree.MakeDir("other");
  // A file at a drive's root gives the root, with its backslash.
  const std::wstring atRoot = L"C:\\pomiruka-dropped.txt";
  {
    HANDLE created =
        CreateFileW(atRoot.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);
  }
  const fs::path longest = FolderOfLength(tree, 257, L'a');
  const fs::path tooLong = FolderOfLength(tree, 258, L'b');
  ASSERT_EQ(longest.wstring().size(), 257u);
  ASSERT_EQ(tooLong.wstring().size(), 258u);
  const fs::path longFile = WriteLongFile(longest, std::wstring(20, L'f'));
  const fs::path inTooLong = WriteLongFile(tooLong, L"f");
  ASSERT_GT(longFile.wstring().size(), static_cast<size_t>(MAX_PATH));

  struct Case {
    const char* name;
    std::vector<std::wstring> dropped;
    std::wstring expected;
    bool refused;
  };
  const Case cases[] = {
      {"a folder", {folder.wstring()}, folder.wstring(), false},
      {"a file", {file.wstring()}, (folder / "sub").wstring(), false},
      {"a file at a drive's root", {atRoot}, L"C:\\", false},
      {"several items: the first", {file.wstring(), other.wstring()}, (folder / "sub").wstring(), false},
      {"a folder of 257 characters", {longest.wstring()}, longest.wstring(), false},
      {"a file past MAX_PATH in a folder of 257", {longFile.wstring()}, longest.wstring(), false},
      {"a folder of 258 characters", {tooLong.wstring()}, L"typed before", true},
      {"a file in a folder of 258", {inTooLong.wstring()}, L"typed before", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeFolder(std::wstring(L"typed before"));
    lstrcpyW(FolderPath, L"untouched");
    MessageBoxAnswerer answerer;
    PostMessageW(main_, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(c.dropped)), 0);
    PumpMessages();
    EXPECT_EQ(TextOf(MainControls[FolderEdit]), c.expected);
    EXPECT_EQ(ShownBy(answerer), c.refused ? std::vector<Shown>{WrongFolder} : std::vector<Shown>{});
    // As typing would: nothing else changes, nothing starts.
    EXPECT_EQ(std::wstring(FolderPath), L"untouched");
    EXPECT_EQ(ScanThread, nullptr);
    EXPECT_EQ(ButtonStates(), Idle);
  }
  DeleteFileW(atRoot.c_str());

  // The box takes it as a typed folder: the search goes there.
  MessageBoxAnswerer answerer;
  PostMessageW(main_, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({file.wstring()})), 0);
  PumpMessages();
  Click(SearchButton);
  WaitForCompletion();
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSearch, NoDuplicates}));
  // The pattern the worker appends follows the dropped file's folder.
  EXPECT_EQ(std::wstring(FolderPath), (folder / "sub").wstring() + L"\\*");
}

TEST_F(MainCommandsTest, ADropDuringASearchIsIgnored) {
  TempTree tree;
  LayLongSearch(tree);
  const fs::path other = tree.MakeDir("other");
  MessageBoxAnswerer answerer;
  TypeFolder(tree.Root());
  Click(SearchButton);
  ASSERT_NE(ScanThread, nullptr);
  PostMessageW(main_, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({other.wstring()})), 0);
  PumpMessages();
  EXPECT_EQ(TextOf(MainControls[FolderEdit]), tree.Root().wstring());
  EXPECT_EQ(ButtonStates(), Searching);
  Click(SearchButton);
  WaitForCompletion();
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskSearch, Aborted}));
  // Once the search is over, a drop lands again.
  PostMessageW(main_, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({other.wstring()})), 0);
  PumpMessages();
  EXPECT_EQ(TextOf(MainControls[FolderEdit]), other.wstring());
}

// Drives the shell's folder browser when it is activated: reads its title
// line, optionally selects a folder, then answers OK or Cancel.
class FolderBrowserDriver {
 public:
  FolderBrowserDriver(std::wstring select, int answer) : select_(std::move(select)), answer_(answer) {
    Current = this;
    hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
  }
  ~FolderBrowserDriver() {
    UnhookWindowsHookEx(hook_);
    Current = nullptr;
  }
  int seen = 0;
  bool titleShown = false;
  bool treeShown = false;
  HWND owner = nullptr;

 private:
  static BOOL CALLBACK FindTitle(HWND child, LPARAM self) {
    auto* driver = reinterpret_cast<FolderBrowserDriver*>(self);
    if (TextOf(child) == L"フォルダの選択") driver->titleShown = true;
    if (ClassOf(child) == L"SysTreeView32") driver->treeShown = true;
    return TRUE;
  }
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    HWND window = reinterpret_cast<HWND>(wParam);
    if (code != HCBT_ACTIVATE || Current == nullptr || ClassOf(window) != L"#32770")
      return CallNextHookEx(nullptr, code, wParam, lParam);
    if (std::find(Current->answered_.begin(), Current->answered_.end(), window) != Current->answered_.end())
      return CallNextHookEx(nullptr, code, wParam, lParam);
    Current->answered_.push_back(window);
    if (Current->seen++ != 0) {
      // Anything after the browser is a message box: answered, and counted.
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    } else {
      Current->owner = GetWindow(window, GW_OWNER);
      EnumChildWindows(window, FindTitle, reinterpret_cast<LPARAM>(Current));
      if (!Current->select_.empty())
        SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(Current->select_.c_str()));
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(Current->answer_, BN_CLICKED), 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline FolderBrowserDriver* Current = nullptr;
  HHOOK hook_;
  std::vector<HWND> answered_;
  std::wstring select_;
  int answer_;
};

TEST_F(MainCommandsTest, BrowsingPutsTheChosenFolderIntoTheBoxAndStartsNothing) {
  TempTree tree;
  const fs::path chosen = tree.MakeDir("chosen");
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  struct Case {
    const char* name;
    std::wstring select;
    int answer;
    std::wstring expected;
  };
  const Case cases[] = {
      {"cancelled", chosen.wstring(), IDCANCEL, L"typed before"},
      {"chosen", chosen.wstring(), IDOK, chosen.wstring()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeFolder(std::wstring(L"typed before"));
    FolderBrowserDriver driver(c.select, c.answer);
    Click(BrowseButton);
    EXPECT_EQ(driver.seen, 1);  // the browser, and no message box after it
    EXPECT_TRUE(driver.titleShown);
    EXPECT_TRUE(driver.treeShown);  // the old-style browser
    EXPECT_EQ(driver.owner, main_);
    EXPECT_EQ(TextOf(MainControls[FolderEdit]), c.expected);
    if (c.answer == IDOK) {
      EXPECT_EQ(std::wstring(FolderPath), c.expected);
    }
    EXPECT_EQ(ScanThread, nullptr);
    EXPECT_EQ(ButtonStates(), Idle);
  }
  CoUninitialize();
}

}  // namespace
