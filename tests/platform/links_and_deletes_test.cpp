// Our POSIX versions of the calls that delete a file through its handle, make
// a hard link and rename one file over another, held to the Win32 contract
// the acts on groups rely on.
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/posix/call_hooks.h"
#include "platform/win32.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

HANDLE OpenExclusive(const fs::path& path, DWORD access) {
  return CreateFileW(ToWide(path).c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL MarkForDeletion(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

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
  fs::rename(tree.Write("other", "second"), file);
  EXPECT_FALSE(MarkForDeletion(deleting));
  CloseHandle(deleting);
  EXPECT_EQ(ReadWholeFile(file), "second");
}

TEST(LinksAndDeletes, AHardLinkIsTheSameFileUnderANewName) {
  TempTree tree;
  fs::path file = tree.Write("file", "content");
  tree.Write("taken", "other");
  ASSERT_TRUE(CreateHardLinkW(ToWide(tree.At("link")).c_str(), ToWide(file).c_str(), nullptr));
  EXPECT_TRUE(fs::equivalent(file, tree.At("link")));

  EXPECT_FALSE(CreateHardLinkW(ToWide(tree.At("taken")).c_str(), ToWide(file).c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadWholeFile(tree.At("taken")), "other");
  EXPECT_FALSE(CreateHardLinkW(ToWide(tree.At("new")).c_str(), ToWide(tree.At("missing")).c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  fs::path memory = InMemoryFolder();
  if (!memory.empty()) {
    fs::path across = memory / ("pomiruka-link-" + std::to_string(getpid()));
    EXPECT_FALSE(CreateHardLinkW(ToWide(across).c_str(), ToWide(file).c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_FALSE(fs::exists(across));
  }
}

TEST(LinksAndDeletes, AMoveReplacesOnlyWhenAskedAndNeverAFileHeldOpen) {
  TempTree tree;
  fs::path from = tree.Write("from", "new");
  fs::path to = tree.Write("to", "old");

  EXPECT_FALSE(MoveFileExW(ToWide(from).c_str(), ToWide(to).c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE held = OpenExclusive(to, GENERIC_READ);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFileExW(ToWide(from).c_str(), ToWide(to).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(held);
  held = OpenExclusive(from, GENERIC_READ);
  EXPECT_FALSE(MoveFileExW(ToWide(from).c_str(), ToWide(to).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(held);
  EXPECT_EQ(ReadWholeFile(to), "old");

  EXPECT_TRUE(MoveFileExW(ToWide(from).c_str(), ToWide(to).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadWholeFile(to), "new");
  EXPECT_FALSE(fs::exists(from));
  EXPECT_TRUE(MoveFileExW(ToWide(to).c_str(), ToWide(from).c_str(), 0));
  EXPECT_EQ(ReadWholeFile(from), "new");
}

TEST(LinksAndDeletes, ANameMovesOrGoesOnlyWhenEveryHolderSharesDeletion) {
  TempTree tree;
  fs::path file = tree.Write("file", "content");
  fs::create_hard_link(file, tree.At("name"));
  tree.Write("target", "old");
  auto open = [&](DWORD share) {
    return CreateFileW(ToWide(file).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  };

  HANDLE keeping = open(0);
  ASSERT_NE(keeping, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFileExW(ToWide(tree.At("name")).c_str(), ToWide(tree.At("moved")).c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(DeleteFileW(ToWide(tree.At("name")).c_str()));
  CloseHandle(keeping);

  HANDLE sharing = open(FILE_SHARE_DELETE);
  ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
  // Shared for deletion only: no reader or writer comes in beside it.
  EXPECT_EQ(open(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(
      MoveFileExW(ToWide(tree.At("name")).c_str(), ToWide(tree.At("target")).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(fs::equivalent(file, tree.At("target")));
  // Held open, it is never replaced, whatever it shares.
  fs::path other = tree.Write("other", "other");
  EXPECT_FALSE(MoveFileExW(ToWide(other).c_str(), ToWide(tree.At("target")).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(DeleteFileW(ToWide(tree.At("target")).c_str()));
  EXPECT_FALSE(fs::exists(tree.At("target")));
  CloseHandle(sharing);
  EXPECT_EQ(ReadWholeFile(file), "content");
  EXPECT_EQ(fs::hard_link_count(file), 1u);
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}

TEST(LinksAndDeletes, MovingANameOverAnotherNameOfItsFileLeavesOneName) {
  TempTree tree;
  fs::path file = tree.Write("file", "content");
  fs::create_hard_link(file, tree.At("second"));
  EXPECT_TRUE(MoveFileExW(ToWide(tree.At("second")).c_str(), ToWide(file).c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(fs::exists(tree.At("second")));
  EXPECT_EQ(fs::hard_link_count(file), 1u);
}

TEST(LinksAndDeletes, EachCallCanBeMadeToFail) {
  struct Case {
    PlatformCall call;
    BOOL (*act)(const TempTree&);
  };
  const Case cases[] = {
      {CallSetFileInformation,
       [](const TempTree& t) {
         HANDLE file = OpenExclusive(t.At("file"), GENERIC_READ | DELETE);
         BOOL done = MarkForDeletion(file);
         CloseHandle(file);
         return done;
       }},
      {CallCreateHardLink,
       [](const TempTree& t) {
         return CreateHardLinkW(ToWide(t.At("link")).c_str(), ToWide(t.At("file")).c_str(), nullptr);
       }},
      {CallMoveFile,
       [](const TempTree& t) {
         return MoveFileExW(ToWide(t.At("file")).c_str(), ToWide(t.At("moved")).c_str(), MOVEFILE_REPLACE_EXISTING);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    TempTree tree;
    tree.Write("file", "content");
    PlatformCall failing = c.call;
    SetPlatformCallHook(FailEveryOne, &failing);
    EXPECT_FALSE(c.act(tree));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetPlatformCallHook(nullptr, nullptr);
    EXPECT_EQ(ReadWholeFile(tree.At("file")), "content");
    EXPECT_FALSE(fs::exists(tree.At("link")));
    EXPECT_FALSE(fs::exists(tree.At("moved")));
    EXPECT_TRUE(c.act(tree));
  }
}
