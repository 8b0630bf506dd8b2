// Our POSIX versions of the calls that delete a file through its handle or by
// name, held to the Win32 contract of who may delete a name.

#include <gtest/gtest.h>

#include "platform/posix/call_hooks.h"
#include "platform/win32.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// Share mode 0 keeps out any other open until this handle is closed, so a test closes one before
// it opens the next.
HANDLE OpenExclusive(const fs::path& path, DWORD access) {
  return CreateFileW(ToWide(path).c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The name goes during this call and not at the close, which the first test sees by looking for
// the file while the handle is still open.
BOOL MarkForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Nonzero makes the call fail; it is returned just for the kind of call context points to, and
// others get 0 and go on. The value pointed to must live as long as the hook is set.
int FailEveryOne(PlatformCall call, void* context) { return call == *static_cast<PlatformCall*>(context); }

}  // namespace

TEST(LinksAndDeletes, ADispositionDeletesOnlyThroughAHandleOpenedForIt) {
  TempTree tree;
  fs::path file = tree.Write("file", "content");

  HANDLE reading = OpenExclusive(file, GENERIC_READ);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MarkForDeletion(reading));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(reading);
  EXPECT_TRUE(fs::exists(file));

  HANDLE deleting = OpenExclusive(file, GENERIC_READ | DELETE);
  ASSERT_NE(deleting, INVALID_HANDLE_VALUE);
  // Asking to keep the file is refused too, even through a handle with DELETE access.
  FILE_DISPOSITION_INFO keep = {FALSE};
  EXPECT_FALSE(SetFileInformationByHandle(deleting, FileDispositionInfo, &keep, sizeof keep));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(MarkForDeletion(deleting));
  EXPECT_FALSE(fs::exists(file));
  CloseHandle(deleting);
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}

TEST(LinksAndDeletes, ADispositionLeavesAnotherFileThatTookTheName) {
  TempTree tree;
  fs::path file = tree.Write("file", "first");
  HANDLE deleting = OpenExclusive(file, GENERIC_READ | DELETE);
  ASSERT_NE(deleting, INVALID_HANDLE_VALUE);
  // The rename puts a second file under the name while the handle still holds the first. Deleting
  // by path alone would take the wrong file, so the call has to fail.
  fs::rename(tree.Write("other", "second"), file);
  EXPECT_FALSE(MarkForDeletion(deleting));
  CloseHandle(deleting);
  EXPECT_EQ(ReadWholeFile(file), "second");
}

TEST(LinksAndDeletes, ANameGoesOnlyWhenEveryHolderSharesDeletion) {
  TempTree tree;
  fs::path file = tree.Write("file", "content");
  fs::create_hard_link(file, tree.At("name"));
  auto open = [&](DWORD share) {
    return CreateFileW(ToWide(file).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  };

  HANDLE keeping = open(0);
  ASSERT_NE(keeping, INVALID_HANDLE_VALUE);
  // The handle was opened through the other link, yet it blocks this one: sharing is judged by the
  // file, not by the path used.
  EXPECT_FALSE(DeleteFileW(ToWide(tree.At("name")).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(keeping);

  HANDLE sharing = open(FILE_SHARE_DELETE);
  ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
  // Shared for deletion only: no reader or writer comes in beside it.
  EXPECT_EQ(open(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(DeleteFileW(ToWide(tree.At("name")).c_str()));
  EXPECT_FALSE(fs::exists(tree.At("name")));
  CloseHandle(sharing);
  EXPECT_EQ(ReadWholeFile(file), "content");
  EXPECT_EQ(fs::hard_link_count(file), 1u);
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}

TEST(LinksAndDeletes, ADispositionCanBeMadeToFail) {
  TempTree tree;
  tree.Write("file", "content");
  auto markFile = [&] {
    // With DELETE access asked for, the refusal below comes from the hook and not from the
    // handle's rights.
    HANDLE file = OpenExclusive(tree.At("file"), GENERIC_READ | DELETE);
    BOOL done = MarkForDeletion(file);
    CloseHandle(file);
    return done;
  };
  PlatformCall failing = CallSetFileInformation;
  SetPlatformCallHook(FailEveryOne, &failing);
  EXPECT_FALSE(markFile());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The hook points at a local, so it must go before the test returns.
  SetPlatformCallHook(nullptr, nullptr);
  EXPECT_EQ(ReadWholeFile(tree.At("file")), "content");
  EXPECT_TRUE(markFile());
  EXPECT_FALSE(fs::exists(tree.At("file")));
}
