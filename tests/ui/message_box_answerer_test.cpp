// The answerer that the window tests use for message boxes, on real boxes.
#include "tests/support/message_box_answerer.h"

#include <gtest/gtest.h>

namespace {

// Puts up real message boxes and checks that a MessageBoxAnswerer presses the scripted button and
// notes what each box showed. The answerer has to be built before the first MessageBoxW, since
// that call blocks until the box is answered. Answers are used in order, and boxes beyond the end
// of the script still return IDOK, as three of the four do here. The records are read afterwards
// through Seen, in the order the boxes appeared.
TEST(MessageBoxAnswererTest, AnswersInOrderAndRecordsWhatEachBoxSaid) {
  HWND owner = CreateWindowExW(0, L"Static", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  MessageBoxAnswerer answerer({IDCANCEL});
  EXPECT_EQ(MessageBoxW(owner, L"検索しますか？", L"ぽみるか", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
  EXPECT_EQ(MessageBoxW(owner, L"中止しました。", L"ぽみるか", MB_OK | MB_ICONERROR), IDOK);
  EXPECT_EQ(MessageBoxW(owner, L"注意", L"ぽみるか", MB_OK | MB_ICONWARNING), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"完了しました。", L"ぽみるか", MB_OK | MB_ICONINFORMATION), IDOK);
  struct Expected {
    const wchar_t* text;
    HWND owner;
    bool hasCancel;
    MessageBoxIcon icon;
  };
  const Expected table[] = {
      {L"検索しますか？", owner, true, MessageBoxIcon::Question},
      {L"中止しました。", owner, false, MessageBoxIcon::Error},
      {L"注意", owner, false, MessageBoxIcon::Warning},
      {L"完了しました。", nullptr, false, MessageBoxIcon::Information},
  };
  ASSERT_EQ(answerer.Seen().size(), std::size(table));
  for (size_t i = 0; i < std::size(table); ++i) {
    SCOPED_TRACE(i);
    const SeenMessageBox& seen = answerer.Seen()[i];
    EXPECT_EQ(seen.caption, L"ぽみるか");
    EXPECT_EQ(seen.text, table[i].text);
    EXPECT_EQ(seen.owner, table[i].owner);
    EXPECT_TRUE(seen.hasOk);
    EXPECT_EQ(seen.hasCancel, table[i].hasCancel);
    EXPECT_EQ(ToString(seen.icon), ToString(table[i].icon));
  }
  DestroyWindow(owner);
}

// Enter presses whichever button the box made its default.
TEST(MessageBoxAnswererTest, EnterPressesTheDefaultButton) {
  HWND owner = CreateWindowExW(0, L"Static", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  // One entry per box; PressEnter asks for the key instead of naming a button.
  MessageBoxAnswerer answerer({MessageBoxAnswerer::PressEnter, MessageBoxAnswerer::PressEnter});
  EXPECT_EQ(MessageBoxW(owner, L"first", L"ぽみるか", MB_OKCANCEL | MB_ICONQUESTION), IDOK);
  // MB_DEFBUTTON2 makes Cancel the default, so the same key that gave IDOK above now gives
  // IDCANCEL.
  EXPECT_EQ(MessageBoxW(owner, L"second", L"ぽみるか", MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2), IDCANCEL);
  // Shows that both results came from boxes the answerer handled.
  EXPECT_EQ(answerer.Seen().size(), 2u);
  DestroyWindow(owner);
}

}  // namespace
