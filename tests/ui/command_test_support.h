// What the tests of the main window's commands share: the texts and styles of
// its message boxes, the states of its buttons, the trees they search, and a
// fixture that types, clicks and waits as a user would.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/message_box_answerer.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/ui_test_support.h"

namespace fs = std::filesystem;

constexpr COLORREF PaleYellow = 0x00D0FFFF;
constexpr COLORREF PaleCyan = 0x00FFFFD0;

struct Shown {
  std::wstring text;
  UINT style;
  bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Shown& shown);

// The buttons and the icon a box showed, as MessageBoxW's style bits.
UINT StyleOf(const SeenMessageBox& box);

const Shown AskSearch{L"検索しますか？", 0x21};
const Shown AskDelete{L"削除しますか？", 0x21};
const Shown AskSave{L"保存しますか？", 0x21};
const Shown WrongFolder{L"正しいフォルダ名を入力してください。", 0x30};
const Shown Completed{L"完了しました。", 0x40};
const Shown NoDuplicates{L"重複ファイルはありません。", 0x40};
const Shown CheckBoxFailed{L"チェックボックスの生成に失敗しました。", 0x10};
const Shown Aborted{L"中止しました。", 0x10};
const Shown SomeNotDeleted{L"一部のファイルは削除されませんでした。", 0x30};
const Shown NoSelection{L"削除するファイルを選択してください。", 0x30};
const Shown LogWriteFailed{L"ログの書き込みに失敗しました。", 0x10};

// The search button's caption and whether delete, save, settings and browse
// are enabled.
struct Buttons {
  std::wstring search;
  std::array<bool, 4> enabled;
  bool operator==(const Buttons&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Buttons& buttons);

const Buttons Idle{L"検索", {false, false, true, true}};
const Buttons Searching{L"中止", {false, false, false, false}};
const Buttons AfterCompleted{L"検索", {true, true, true, true}};

std::vector<HWND> PanelChildren();
bool Ticked(HWND box);

// Large files of one size, all holes: each is read in full, so the search
// lasts long enough to be aborted or closed on.
void LayLongSearch(TempTree& tree);

// Three groups of two, three and two files, the last one in a subfolder, and
// files that belong to none.
void LayGroups(TempTree& tree);

class CommandsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ScanStatus = StatusCompleted;
    GetCurrentDirectoryW(MAX_PATH, startDirectory_);
    main_ = StartMainWindow();
    ASSERT_NE(main_, nullptr);
  }

  void TearDown() override {
    if (ScanThread != nullptr) {
      AbortFlag.store(1);
      WaitForSingleObject(ScanThread, INFINITE);
      CloseHandle(ScanThread);
    }
    SetCurrentDirectoryW(startDirectory_);
    UiTest::TearDown();
  }

  void TypeFolder(const fs::path& folder) { TypeFolder(folder.wstring()); }
  void TypeFolder(const std::wstring& folder) { SetWindowTextW(MainControls[FolderEdit], folder.c_str()); }

  static void Click(MainControlIndex button) { SendMessageW(MainControls[button], BM_CLICK, 0, 0); }

  // Dispatches until a tick has handed the worker's work over, a search's or
  // a delete's, as the message loop would.
  static void WaitForCompletion() {
    const DWORD start = GetTickCount();
    while (ScanThread != nullptr) {
      PumpMessages();
      if (GetTickCount() - start > 60000) {
        ADD_FAILURE() << "the worker did not complete";
        return;
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }

  // Searches folder, answering the confirmation and the outcome with OK.
  void Search(const fs::path& folder) {
    MessageBoxAnswerer answerer;
    TypeFolder(folder);
    Click(SearchButton);
    WaitForCompletion();
    ASSERT_EQ(answerer.Seen().size(), 2u);
    EXPECT_EQ(answerer.Seen()[0].text, AskSearch.text);
  }

  // What each box said; every one must be owned by the main window and bear
  // the program's name.
  std::vector<Shown> ShownBy(const MessageBoxAnswerer& answerer) const {
    std::vector<Shown> shown;
    for (const SeenMessageBox& box : answerer.Seen()) {
      EXPECT_EQ(box.caption, L"ぽみるか");
      EXPECT_EQ(box.owner, main_);
      shown.push_back({box.text, StyleOf(box)});
    }
    return shown;
  }

  static Buttons ButtonStates() {
    return {
        TextOf(MainControls[SearchButton]),
        {IsWindowEnabled(MainControls[DeleteButton]) != FALSE, IsWindowEnabled(MainControls[SaveButton]) != FALSE,
         IsWindowEnabled(MainControls[SettingsButton]) != FALSE, IsWindowEnabled(MainControls[BrowseButton]) != FALSE}};
  }

  // The row that lists this file, or -1.
  static int RowOf(const fs::path& file) {
    const uint32_t count = ResultCount.load();
    for (uint32_t row = 0; row < count; ++row)
      if (fs::path(ResultTable[row].Path) == file) return static_cast<int>(row);
    return -1;
  }

  HWND main_ = nullptr;
  WCHAR startDirectory_[MAX_PATH] = {};
};

// One item of a pop-up menu as it was shown: a separator has no text.
struct SeenMenuItem {
  std::wstring text;
  bool grayed;
  bool operator==(const SeenMenuItem&) const = default;
};
std::ostream& operator<<(std::ostream& out, const SeenMenuItem& item);

// Answers the pop-up menus shown on this thread while it lives, as a user at
// the keyboard would: each menu is read as it opens, then the item with the
// next id given is chosen with the arrow keys and Enter (0, or none left:
// the menu is dismissed with Esc).
class MenuDriver {
 public:
  explicit MenuDriver(std::vector<UINT> picks = {});
  ~MenuDriver();
  MenuDriver(const MenuDriver&) = delete;
  MenuDriver& operator=(const MenuDriver&) = delete;
  const std::vector<std::vector<SeenMenuItem>>& Seen() const { return seen_; }
  // The window that owned each menu.
  const std::vector<HWND>& Owners() const { return owners_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
  void Answer(HWND owner, HMENU menu);

  HHOOK hook_;
  std::vector<UINT> picks_;
  size_t next_ = 0;
  std::vector<std::vector<SeenMenuItem>> seen_;
  std::vector<HWND> owners_;
};
