#include "platform/thread_files.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/win32.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

HANDLE Open(const fs::path& path, DWORD share) {
  return CreateFileW(ToWide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// A thread with a table of its own opens, reads and closes its files as any
// thread does, and holds none of those open before it took the table: one
// closed on the thread that opened it is free at once, while the other lives.
TEST(ThreadFiles, AThreadWithItsOwnTableHoldsNoneOfTheFilesOpenBefore) {
  TempTree tree;
  fs::path heldFile = tree.Write("held", "content");
  fs::path ownFile = tree.Write("own", "its own");
  HANDLE held = Open(heldFile, 0);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  std::promise<bool> readOwn;
  std::promise<void> mayEnd;
  std::thread helper([&] {
    UseOwnFileTable();
    char bytes[16] = {};
    DWORD got = 0;
    HANDLE own = Open(ownFile, FILE_SHARE_READ);
    bool ok = own != INVALID_HANDLE_VALUE && ReadFile(own, bytes, sizeof bytes, &got, nullptr) && got == 7;
    if (own != INVALID_HANDLE_VALUE) CloseHandle(own);
    readOwn.set_value(ok);
    mayEnd.get_future().wait();
  });
  EXPECT_TRUE(readOwn.get_future().get());

  CloseHandle(held);
  HANDLE again = Open(heldFile, 0);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the helper still holds the file closed on its own thread";
  if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
  mayEnd.set_value();
  helper.join();
}
