// The delete button on real files: every ticked file is compared in full
// with a file of its group that stays, on the worker, whatever the search
// compared; a group ticked whole is asked about; the delete shows how far it
// got and can be stopped between two files.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/command_test_support.h"
#include "tests/ui/ui_test_support.h"

namespace {

constexpr size_t Chunk = 65536;

Shown AskWhole(int groups) {
  return {
      std::to_wstring(groups) + L" 個のグループでは、すべてのファイルが選ばれています。それらも残さず削除しますか？",
      MB_OKCANCEL | MB_ICONWARNING};
}

// Whether a row's file is there, and how its box stands.
struct RowState {
  bool exists;
  bool ticked;
  bool enabled;
  bool operator==(const RowState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RowState& state) {
  return out << (state.exists ? "there" : "gone") << (state.ticked ? ", ticked" : "")
             << (state.enabled ? "" : ", disabled");
}

const RowState Kept{true, false, true};
const RowState Deleted{false, false, false};
const RowState LeftTicked{true, true, true};

class CheckedDeleteTest : public CommandsTest {
 protected:
  int RowOfName(const TempTree& tree, const char* relative) const { return RowOf(tree.At(relative).make_preferred()); }

  void Tick(const TempTree& tree, const char* relative) {
    const int row = RowOfName(tree, relative);
    ASSERT_GE(row, 0) << relative;
    SendMessageW(CheckBoxTable[row], BM_CLICK, 0, 0);
  }

  // Deletes what is ticked, answering the boxes in turn, and says what they said.
  std::vector<Shown> Delete(std::deque<int> answers = {}) {
    MessageBoxAnswerer answerer(std::move(answers));
    Click(DeleteButton);
    WaitForCompletion();
    return ShownBy(answerer);
  }

  RowState StateOf(const TempTree& tree, const char* relative) const {
    const int row = RowOfName(tree, relative);
    EXPECT_GE(row, 0) << relative;
    if (row < 0) return {};
    return {fs::exists(ResultTable[row].Path), Ticked(CheckBoxTable[row]),
            IsWindowEnabled(CheckBoxTable[row]) != FALSE};
  }
};

// Five chunks each; "skipped" differs from its twin in chunk 1, which a
// quarter-precision search never reads, "same" is a true copy. The delete
// compares every chunk.
TEST_F(CheckedDeleteTest, ACopyFoundAtAQuarterThatDiffersInASkippedChunkIsLeftTicked) {
  TempTree tree;
  std::string contents(5 * Chunk, 'q');
  tree.Write("skipped1", contents);
  contents[Chunk + 100] = 'Q';
  tree.Write("skipped2", contents);
  tree.Write("same1", std::string(5 * Chunk + 1, 's'));
  tree.Write("same2", std::string(5 * Chunk + 1, 's'));
  ScanOptions.Precision = PrecisionQuarter;
  Search(tree.Root());
  ASSERT_EQ(ResultCount.load(), 4u);
  Tick(tree, "skipped2");
  Tick(tree, "same2");
  EXPECT_EQ(Delete(), (std::vector<Shown>{AskDelete, SomeNotDeleted}));
  EXPECT_EQ(ScanStatus, StatusSomeNotDeleted);
  EXPECT_EQ(StateOf(tree, "skipped1"), Kept);
  EXPECT_EQ(StateOf(tree, "skipped2"), LeftTicked);
  EXPECT_EQ(StateOf(tree, "same1"), Kept);
  EXPECT_EQ(StateOf(tree, "same2"), Deleted);
  EXPECT_EQ(ReadWholeFile(tree.At("skipped2")), contents);
  EXPECT_EQ(ButtonStates(), AfterCompleted);
}

// After the search, before the delete, a file of the pair is changed or its
// path is given to another file: the ticked copy is left.
TEST_F(CheckedDeleteTest, AFileChangedOrReplacedAfterTheSearchIsLeft) {
  const std::string contents(3 * Chunk + 7, 'c');
  struct Case {
    const char* name;
    void (*change)(TempTree& tree, const std::string& contents);
  };
  const Case cases[] = {
      {"the copy rewritten, same size",
       [](TempTree& tree, const std::string& contents) {
         std::string other = contents;
         other.back() = 'x';
         tree.Write("x2", other);
       }},
      {"the copy grown", [](TempTree& tree, const std::string& contents) { tree.Write("x2", contents + "!"); }},
      {"the copy replaced by another file",
       [](TempTree& tree, const std::string& contents) {
         std::string other = contents;
         other[0] = 'x';
         fs::remove(tree.At("x2"));
         tree.Write("x2", other);
       }},
      {"the copy replaced by a second name of the kept file",
       [](TempTree& tree, const std::string&) {
         fs::remove(tree.At("x2"));
         fs::create_hard_link(tree.At("x1"), tree.At("x2"));
       }},
      {"the kept file rewritten, same size",
       [](TempTree& tree, const std::string& contents) {
         std::string other = contents;
         other[2 * Chunk] = 'x';
         tree.Write("x1", other);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("x1", contents);
    tree.Write("x2", contents);
    Search(tree.Root());
    ASSERT_EQ(ResultCount.load(), 2u);
    ASSERT_EQ(RowOfName(tree, "x1"), 0);
    Tick(tree, "x2");
    c.change(tree, contents);
    EXPECT_EQ(Delete(), (std::vector<Shown>{AskDelete, SomeNotDeleted}));
    EXPECT_EQ(StateOf(tree, "x1"), Kept);
    EXPECT_EQ(StateOf(tree, "x2"), LeftTicked);
  }
}

// Groups a (rows a1, a2) and d (sub/d1, sub/d2) ticked whole, b3 alone of
// group b: the question names the two groups, Enter answers it with Cancel,
// and b3 goes either way after its comparison with b1.
TEST_F(CheckedDeleteTest, GroupsTickedWholeAreAskedAboutCancelLeavesThemAndOkDeletesThem) {
  struct Case {
    const char* name;
    int answer;
    bool growD2;  // after the search: the whole group's file is no longer what the search saw
    Shown outcome;
  };
  const Case cases[] = {
      {"cancelled", IDCANCEL, false, Completed},
      {"Enter: the default", MessageBoxAnswerer::PressEnter, false, Completed},
      {"deleted", IDOK, false, Completed},
      {"deleted, but one changed since", IDOK, true, SomeNotDeleted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    LayGroups(tree);
    Search(tree.Root());
    ASSERT_EQ(ResultCount.load(), 7u);
    for (const char* name : {"a1", "a2", "b3", "sub/d1", "sub/d2"}) Tick(tree, name);
    if (c.growD2) tree.Write("sub/d2", "delta-delta and more");
    EXPECT_EQ(Delete({IDOK, c.answer}), (std::vector<Shown>{AskDelete, AskWhole(2), c.outcome}));
    const bool whole = c.answer == IDOK;
    EXPECT_EQ(StateOf(tree, "a1"), whole ? Deleted : LeftTicked);
    EXPECT_EQ(StateOf(tree, "a2"), whole ? Deleted : LeftTicked);
    EXPECT_EQ(StateOf(tree, "sub/d1"), whole ? Deleted : LeftTicked);
    EXPECT_EQ(StateOf(tree, "sub/d2"), whole && !c.growD2 ? Deleted : LeftTicked);
    EXPECT_EQ(StateOf(tree, "b1"), Kept);
    EXPECT_EQ(StateOf(tree, "b2"), Kept);
    EXPECT_EQ(StateOf(tree, "b3"), Deleted);
  }
  // Nothing but a group ticked whole, kept on request: nothing happens at all.
  TempTree tree;
  LayGroups(tree);
  Search(tree.Root());
  Tick(tree, "a1");
  Tick(tree, "a2");
  EXPECT_EQ(Delete({IDOK, IDCANCEL}), (std::vector<Shown>{AskDelete, AskWhole(1)}));
  EXPECT_EQ(StateOf(tree, "a1"), LeftTicked);
  EXPECT_EQ(StateOf(tree, "a2"), LeftTicked);
  // A group whose other rows are deleted already is ticked whole with its
  // last one.
  Tick(tree, "a1");
  EXPECT_EQ(Delete(), (std::vector<Shown>{AskDelete, Completed}));
  EXPECT_EQ(StateOf(tree, "a2"), Deleted);
  Tick(tree, "a1");
  EXPECT_EQ(Delete({IDOK, IDCANCEL}), (std::vector<Shown>{AskDelete, AskWhole(1)}));
  EXPECT_EQ(StateOf(tree, "a1"), LeftTicked);
}

// Four pairs of sparse files, compared whole although the search looked at
// sizes only: the first pair small, the others large. While the delete runs
// the rows give way to its line and bar, and only the search button, now
// "中止", can be pressed; stopped once the first copy is gone, the delete
// leaves that one gone and the others as they were.
TEST_F(CheckedDeleteTest, ADeleteShowsHowFarItGotAndStopsBetweenTwoFiles) {
  TempTree tree;
  const uint64_t sizes[] = {uint64_t{64} << 20, (uint64_t{4} << 30) + 1, (uint64_t{4} << 30) + 2,
                            (uint64_t{4} << 30) + 3};
  for (int i = 0; i < 4; ++i) {
    for (const char* copy : {"a", "b"})
      tree.WriteSized(Numbered("pair", static_cast<uint64_t>(i)) + copy, sizes[i], 0, true);
  }
  ScanOptions.Precision = PrecisionSizeOnly;
  Search(tree.Root());
  ASSERT_EQ(ResultCount.load(), 8u);
  for (int i = 0; i < 4; ++i) Tick(tree, (Numbered("pair", static_cast<uint64_t>(i)) + "b").c_str());

  MessageBoxAnswerer answerer;
  MenuDriver menus;
  Click(DeleteButton);
  ASSERT_NE(ScanThread, nullptr);
  EXPECT_EQ(ButtonStates(), Searching);
  // No tick has come yet: the delete's first line.
  EXPECT_TRUE(ShownProgress.Shown);
  EXPECT_EQ(std::wstring(ShownProgress.Text), L"確認して削除しています… 0 / 4 個、0 B");
  for (uint32_t row = 0; row < 8; ++row) EXPECT_FALSE(IsWindowVisible(CheckBoxTable[row])) << row;
  // No menu while it runs.
  PostMessageW(ResultsPanel, WM_KEYUP, VK_APPS, 0xC0000001);

  const COLORREF white = RGB(255, 255, 255);
  const COLORREF filled = GetSysColor(COLOR_HIGHLIGHT);
  const Box client = ClientOf(ResultsPanel);
  const Box line{0, 0, client.width, 30};
  std::vector<std::wstring> texts;
  std::vector<int> fills;
  bool stopped = false;
  const DWORD start = GetTickCount();
  while (ScanThread != nullptr && GetTickCount() - start < 120000) {
    PumpMessages();
    if (ScanThread == nullptr) break;
    if (!ShownProgress.Shown || (!texts.empty() && texts.back() == ShownProgress.Text)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      continue;
    }
    UpdateWindow(ResultsPanel);
    texts.push_back(ShownProgress.Text);
    EXPECT_EQ(InkBox(ResultsPanel, line, white), TextInk(ShownProgress.Text, MainFont, 10, 8, white, line));
    int fill = 0;
    while (11 + fill < client.width - 11 && PixelAt(ResultsPanel, 11 + fill, 39) == filled) ++fill;
    fills.push_back(fill);
    // Once the first copy is gone and the bar has grown in the second.
    if (!stopped && texts.back().find(L" 1 / 4 個、") != std::wstring::npos && fills.size() >= 3 &&
        fills.back() > fills[fills.size() - 2]) {
      Click(SearchButton);
      EXPECT_EQ(AbortFlag.load(), 1u);
      stopped = true;
    }
  }
  WaitForCompletion();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(menus.Seen().empty());
  EXPECT_EQ(ShownBy(answerer), (std::vector<Shown>{AskDelete, Aborted}));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back().rfind(L"確認して削除しています… 1 / 4 個、", 0), 0u);
  EXPECT_TRUE(std::is_sorted(fills.begin(), fills.end()));

  EXPECT_FALSE(ShownProgress.Shown);
  EXPECT_EQ(ButtonStates(), AfterCompleted);
  EXPECT_EQ(StateOf(tree, "pair0a"), Kept);
  EXPECT_EQ(StateOf(tree, "pair0b"), Deleted);
  for (const char* name : {"pair1b", "pair2b", "pair3b"}) EXPECT_EQ(StateOf(tree, name), LeftTicked) << name;
  for (uint32_t row = 0; row < 8; ++row) EXPECT_TRUE(IsWindowVisible(CheckBoxTable[row])) << row;
  // The rows are back as they were.
  UpdateWindow(ResultsPanel);
  EXPECT_EQ(PixelAt(ResultsPanel, 4, 10), ResultTable[0].Colour);
}

}  // namespace
