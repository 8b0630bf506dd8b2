// The results panel's pop-up menu on real search results: where it opens
// from, what each item ticks, and what 「フォルダを開く」 asks of the shell.
// The menus are answered from the keyboard as they open.
#include "ui/results_menu.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/command_test_support.h"
#include "tests/ui/ui_test_support.h"

namespace {

const std::vector<SeenMenuItem> MenuItems = {
    {L"各グループの最初のファイル以外を選択", false},
    {L"各グループの最新のファイル以外を選択", false},
    {L"各グループの最も古いファイル以外を選択", false},
    {L"このフォルダのファイルを選択", false},
    {L"このフォルダのファイルの選択を解除", false},
    {L"すべての選択を解除", false},
    {L"", false},
    {L"フォルダを開く", false},
};

// What the stand-in for the shell was asked.
std::vector<std::pair<std::wstring, std::wstring>> ShellAsked;

void RecordShellCall(LPCWSTR folder, LPCWSTR file) { ShellAsked.emplace_back(folder, file); }

// Ages from one moment, so that equal ages are equal times.
void SetAge(const fs::path& path, int hoursAgo) {
  static const fs::file_time_type now = fs::file_time_type::clock::now();
  fs::last_write_time(path, now - std::chrono::hours(hoursAgo));
}

class ResultsMenuTest : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    ShellAsked.clear();
    ShowFileInFolder = RecordShellCall;
  }
  void TearDown() override {
    ShowFileInFolder = ShowFileInFolderWithShell;
    CommandsTest::TearDown();
  }

  // The menu of the row under a right click at a point of the panel.
  static void RightClick(int x, int y) {
    PostMessageW(ResultsPanel, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
    PostMessageW(ResultsPanel, WM_RBUTTONUP, 0, MAKELPARAM(x, y));
    PumpMessages();
  }

  static void RightClickRow(int row) { RightClick(200, RowHeight * (row - VerticalScrollInfo.nPos) + 10); }

  // Chooses item on the menu of row.
  static void Choose(UINT item, int row) {
    MenuDriver driver({item});
    RightClickRow(row);
    ASSERT_EQ(driver.Seen().size(), 1u);
  }

  static std::set<std::wstring> TickedNames(const TempTree& tree) {
    std::set<std::wstring> names;
    const std::wstring prefix = tree.Root().wstring() + L"\\";
    for (uint32_t row = 0; row < ResultCount.load(); ++row)
      if (Ticked(CheckBoxTable[row])) names.insert(std::wstring(ResultTable[row].Path).substr(prefix.size()));
    return names;
  }

  int RowOfName(const TempTree& tree, const char* relative) const { return RowOf(tree.At(relative).make_preferred()); }
};

// The right button on a row or on its check box, or a context-menu request
// at a point, gives the menu of the row there; Shift+F10 and the menu key
// give that of the row at the top. Which row it was is what 「フォルダを開く」
// then asks the shell to show.
TEST_F(ResultsMenuTest, TheMenuOpensForTheRowUnderTheMouseOrAtTheTopFromTheKeyboard) {
  TempTree tree;
  for (int i = 0; i < 12; ++i) tree.Write(Numbered("f", static_cast<uint64_t>(10 + i)), "same");
  Search(tree.Root());
  ASSERT_EQ(ResultCount.load(), 12u);
  // The list scrolled: row 3 is at the top.
  for (int i = 0; i < 3; ++i) SendMessageW(ResultsPanel, WM_VSCROLL, SB_LINEDOWN, 0);
  ASSERT_EQ(VerticalScrollInfo.nPos, 3);
  SetFocus(ResultsPanel);

  struct Case {
    const char* name;
    void (*open)();
    int row;
  };
  const Case cases[] = {
      {"right button", [] { RightClick(200, 2 * RowHeight + 5); }, 5},
      {"right button on a check box",
       [] {
         PostMessageW(CheckBoxTable[7], WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(4, 4));
         PostMessageW(CheckBoxTable[7], WM_RBUTTONUP, 0, MAKELPARAM(4, 4));
         PumpMessages();
       },
       7},
      {"a request at a point",
       [] {
         POINT point{40, 3 * RowHeight + 1};
         ClientToScreen(ResultsPanel, &point);
         SendMessageW(ResultsPanel, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ResultsPanel),
                      MAKELPARAM(point.x, point.y));
       },
       6},
      {"Shift+F10",
       [] {
         BYTE keys[256];
         GetKeyboardState(keys);
         keys[VK_SHIFT] = 0x80;
         SetKeyboardState(keys);
         PostMessageW(ResultsPanel, WM_SYSKEYDOWN, VK_F10, 1);
         PumpMessages();
         keys[VK_SHIFT] = 0;
         SetKeyboardState(keys);
       },
       3},
      {"the menu key",
       [] {
         PostMessageW(ResultsPanel, WM_KEYDOWN, VK_APPS, 1);
         PostMessageW(ResultsPanel, WM_KEYUP, VK_APPS, 0xC0000001);
         PumpMessages();
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellAsked.clear();
    MenuDriver driver({MenuOpenFolder});
    c.open();
    ASSERT_EQ(driver.Seen().size(), 1u);
    EXPECT_EQ(driver.Seen()[0], MenuItems);
    EXPECT_EQ(driver.Owners()[0], ResultsPanel);
    ASSERT_EQ(ShellAsked.size(), 1u);
    EXPECT_EQ(ShellAsked[0].first, tree.Root().wstring());
    EXPECT_EQ(ShellAsked[0].second, std::wstring(ResultTable[c.row].Path));
  }
  // Dismissed, the menu does nothing.
  ShellAsked.clear();
  MenuDriver dismissing({0});
  RightClickRow(4);
  EXPECT_EQ(dismissing.Seen().size(), 1u);
  EXPECT_TRUE(ShellAsked.empty());
  EXPECT_TRUE(TickedNames(tree).empty());
}

// The shell is given full paths, also for the rows of a relative search,
// and a deleted file's row offers nothing to show.
TEST_F(ResultsMenuTest, OpeningTheFolderAsksTheShellForTheFullPathsAndNotForADeletedFile) {
  TempTree tree;
  tree.Write("rel/deep/x1", "same");
  tree.Write("rel/deep/x2", "same");
  ASSERT_TRUE(SetCurrentDirectoryW(tree.Root().wstring().c_str()));
  Search("rel");
  ASSERT_EQ(ResultCount.load(), 2u);
  Choose(MenuOpenFolder, 1);
  ASSERT_EQ(ShellAsked.size(), 1u);
  EXPECT_EQ(ShellAsked[0].first, (tree.Root() / "rel" / "deep").wstring());
  EXPECT_EQ(ShellAsked[0].second, (tree.Root() / ResultTable[1].Path).wstring());

  SendMessageW(CheckBoxTable[1], BM_CLICK, 0, 0);
  {
    MessageBoxAnswerer answerer;
    Click(DeleteButton);
    WaitForCompletion();
  }
  ASSERT_FALSE(IsWindowEnabled(CheckBoxTable[1]));
  ShellAsked.clear();
  MenuDriver driver({MenuOpenFolder});
  RightClickRow(1);
  ASSERT_EQ(driver.Seen().size(), 1u);
  std::vector<SeenMenuItem> grayed = MenuItems;
  grayed.back().grayed = true;
  EXPECT_EQ(driver.Seen()[0], grayed);
  EXPECT_TRUE(ShellAsked.empty());
}

TEST_F(ResultsMenuTest, NoMenuOnAnEmptyListBelowTheLastRowOrWhileASearchRuns) {
  MenuDriver driver;
  RightClick(200, 10);
  PostMessageW(ResultsPanel, WM_KEYUP, VK_APPS, 0xC0000001);
  PumpMessages();
  EXPECT_TRUE(driver.Seen().empty());

  TempTree tree;
  LayGroups(tree);
  Search(tree.Root());
  ASSERT_EQ(ResultCount.load(), 7u);
  RightClick(200, 7 * RowHeight + 5);
  EXPECT_TRUE(driver.Seen().empty());

  TempTree big;
  LayLongSearch(big);
  MessageBoxAnswerer answerer;
  TypeFolder(big.Root());
  Click(SearchButton);
  ASSERT_NE(ScanThread, nullptr);
  RightClick(200, 10);
  PostMessageW(ResultsPanel, WM_KEYUP, VK_APPS, 0xC0000001);
  PumpMessages();
  EXPECT_TRUE(driver.Seen().empty());
  Click(SearchButton);
  WaitForCompletion();
}

// Three groups: p with three times, q with two equal times, and r whose
// first row was deleted and whose link row leads out of the searched
// folder. Each rule replaces whatever was ticked with all but the file it
// keeps, and never ticks the link's row or the deleted one.
TEST_F(ResultsMenuTest, EachKeepRuleTicksEveryFileButTheOneItKeeps) {
  TempTree tree;
  SetAge(tree.Write("t/p1", "ppp"), 5);
  SetAge(tree.Write("t/p2", "ppp"), 1);
  SetAge(tree.Write("t/p3", "ppp"), 9);
  SetAge(tree.Write("t/q1", "qqqq"), 2);
  SetAge(tree.Write("t/q2", "qqqq"), 2);
  SetAge(tree.Write("t/r0", "rrrrr"), 1);
  SetAge(tree.Write("t/r1", "rrrrr"), 3);
  SetAge(tree.Write("t/r2", "rrrrr"), 4);
  SetAge(tree.Write("elsewhere/r", "rrrrr"), 20);
  tree.LinkFolder("t/s", "../elsewhere");
  tree.Write("t/e1", "");
  tree.Write("t/e2", "");
  Search(tree.At("t"));
  ASSERT_EQ(ResultCount.load(), 11u);
  const int r0 = RowOfName(tree, "t/r0");
  ASSERT_GE(r0, 0);
  SendMessageW(CheckBoxTable[r0], BM_CLICK, 0, 0);
  {
    MessageBoxAnswerer answerer;
    Click(DeleteButton);
    WaitForCompletion();
  }
  ASSERT_FALSE(IsWindowEnabled(CheckBoxTable[r0]));

  struct Case {
    UINT item;
    std::set<std::wstring> ticked;
  };
  // The link's row, t\s\r, leads out of t: it stays unticked; so do the
  // empty files, which no rule acts on.
  const Case cases[] = {
      {MenuAllButFirst, {L"t\\p2", L"t\\p3", L"t\\q2", L"t\\r2"}},
      {MenuAllButNewest, {L"t\\p1", L"t\\p3", L"t\\q2", L"t\\r2"}},
      {MenuAllButOldest, {L"t\\p1", L"t\\p2", L"t\\q2", L"t\\r1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // What was ticked before counts for nothing: the kept ones ticked, the others not.
    for (uint32_t row = 0; row < 11; ++row) {
      if (!IsWindowEnabled(CheckBoxTable[row])) continue;
      const bool tick =
          c.ticked.count(std::wstring(ResultTable[row].Path).substr(tree.Root().wstring().size() + 1)) == 0;
      SendMessageW(CheckBoxTable[row], BM_SETCHECK, tick ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    Choose(c.item, 0);
    EXPECT_EQ(TickedNames(tree), c.ticked);
    EXPECT_FALSE(Ticked(CheckBoxTable[r0]));
    EXPECT_FALSE(IsWindowEnabled(CheckBoxTable[r0]));
  }
}

// What the rules need of the files and of the searched folder is read once,
// as the search ends, not on the window's thread at each click: a time changed
// afterwards is not seen, nor the folder moved away (read at a click, its real
// path would be unknown and every file outside it, so none ticked).
TEST_F(ResultsMenuTest, TheRulesUseWhatWasReadAsTheSearchEnded) {
  TempTree tree;
  SetAge(tree.Write("t/p1", "ppp"), 5);
  const fs::path p2 = tree.Write("t/p2", "ppp");
  SetAge(p2, 1);
  SetAge(tree.Write("t/p3", "ppp"), 9);
  Search(tree.At("t"));
  ASSERT_EQ(ResultCount.load(), 3u);
  SetAge(p2, 30);
  fs::rename(tree.At("t"), tree.At("moved"));
  Choose(MenuAllButNewest, 0);
  EXPECT_EQ(TickedNames(tree), (std::set<std::wstring>{L"t\\p1", L"t\\p3"}));
  Choose(MenuAllButOldest, 0);
  EXPECT_EQ(TickedNames(tree), (std::set<std::wstring>{L"t\\p1", L"t\\p2"}));
}

// Clicked on sub\a: the folder is sub, with what lies below it, and not
// "subway". A group whose every unticked row lies there keeps its first.
TEST_F(ResultsMenuTest, TheFolderItemsTickAndUntickItsRowsButNeverAGroupWhole) {
  TempTree tree;
  tree.Write("top/a", "aa");
  tree.Write("sub/a", "aa");
  tree.Write("sub/deeper/a", "aa");
  tree.Write("sub/b1", "bbb");
  tree.Write("sub/deeper/b2", "bbb");
  tree.Write("other/c", "cccc");
  tree.Write("sub/c", "cccc");
  tree.Write("subway/d", "ddddd");
  tree.Write("top/d", "ddddd");
  Search(tree.Root());
  ASSERT_EQ(ResultCount.load(), 9u);
  SendMessageW(CheckBoxTable[RowOfName(tree, "other/c")], BM_CLICK, 0, 0);
  const int clicked = RowOfName(tree, "sub/a");
  ASSERT_GE(clicked, 0);

  Choose(MenuFolder, clicked);
  EXPECT_EQ(TickedNames(tree), (std::set<std::wstring>{L"sub\\a", L"sub\\deeper\\a", L"sub\\deeper\\b2", L"other\\c"}));
  // Again: nothing more, the last unticked rows stay.
  Choose(MenuFolder, clicked);
  EXPECT_EQ(TickedNames(tree), (std::set<std::wstring>{L"sub\\a", L"sub\\deeper\\a", L"sub\\deeper\\b2", L"other\\c"}));

  SendMessageW(CheckBoxTable[RowOfName(tree, "top/d")], BM_CLICK, 0, 0);
  Choose(MenuFolderOff, clicked);
  EXPECT_EQ(TickedNames(tree), (std::set<std::wstring>{L"other\\c", L"top\\d"}));
  Choose(MenuAllOff, clicked);
  EXPECT_TRUE(TickedNames(tree).empty());
}

}  // namespace
