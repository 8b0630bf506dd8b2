// The POSIX calls take paths past what the kernel takes whole (PATH_MAX).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "platform/file_links.h"
#include "platform/held_files.h"
#include "platform/win32.h"
#include "tests/support/deep_folder.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// Short of the limit, just past it, well past it and five times past it.
constexpr size_t Depths[] = {300, PATH_MAX + 904, 20000};

// Gives the names in folder as a set, so the order in which the system lists them does not matter.
// A folder that cannot be listed gives the single name "(unlisted)", which keeps a failed listing
// apart from an empty folder: that one still gives "." and "..".
std::set<std::string> Listed(const fs::path& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((ToWide(folder) + u"/*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return {"(unlisted)"};
  do {
    names.insert(FromWide(data.cFileName).string());
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

}  // namespace

TEST(LongPaths, FilesPastTheSystemsLimitOpenListAndGo) {
  for (size_t depth : Depths) {
    SCOPED_TRACE(depth);
    TempTree tree;
    fs::path folder = MakeDeepFolder(tree.Root(), depth);
    fs::path file = folder / "file";
    WriteDeepFile(file, "content");
    // Guards the test itself: with a shorter path the checks below could pass without going near
    // the limit.
    ASSERT_GE(file.native().size(), depth);

    EXPECT_NE(PathIsDirectoryW(ToWide(folder).c_str()), FALSE);
    EXPECT_EQ(Listed(folder), (std::set<std::string>{".", "..", "file"}));

    HANDLE open = CreateFileW(ToWide(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE) << GetLastError();
    char buffer[16] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(open, buffer, sizeof buffer, &read, nullptr));
    // The string is built from the count read, so a short read or extra bytes fail here as well as
    // wrong ones.
    EXPECT_EQ(std::string(buffer, read), "content");
    CloseHandle(open);

    // Its real path, which the kernel gives no longer than a page: found by its folders.
    for (const fs::path& path : {folder, file}) {
      // A folder opens through CreateFileW only with FILE_FLAG_BACKUP_SEMANTICS; the same call
      // then serves the file.
      HANDLE opened = CreateFileW(ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      ASSERT_NE(opened, INVALID_HANDLE_VALUE);
      // Asked without a buffer, the call gives the room needed with the closing null; the second
      // call gives the length without it. A path of 5000 characters gives 5001, then 5000, and the
      // resize drops the null.
      DWORD needed = GetFinalPathNameByHandleW(opened, nullptr, 0, VOLUME_NAME_DOS);
      WideString real(needed, 0);
      DWORD length = GetFinalPathNameByHandleW(opened, real.data(), needed, VOLUME_NAME_DOS);
      CloseHandle(opened);
      real.resize(length);
      // Only the short root goes through canonical, which could itself fail on the whole deep
      // path; the rest is joined as text.
      EXPECT_EQ(FromWide(real.c_str()), fs::canonical(tree.Root()) / path.lexically_relative(tree.Root()));
    }

    uint64_t size = 0;
    EXPECT_TRUE(ReadLinkedFileSize(ToWide(file).c_str(), size));
    EXPECT_EQ(size, 7u);

    // Held with its folder, and deleted through it.
    HeldFile held;
    ASSERT_TRUE(OpenHeldFile(ToWide(file).c_str(), DELETE, FILE_SHARE_READ, held)) << GetLastError();
    // Has to come before the deletion, while the name is still there.
    EXPECT_TRUE(HeldNameNamesFile(held));
    EXPECT_TRUE(DeleteHeldFile(held, TEXT("file.aside")));
    CloseHeldFile(held);
    struct stat st;
    // A plain stat refuses so long a path even when the file exists, so its failure would prove
    // nothing.
    EXPECT_FALSE(StatDeep(file, st));
    EXPECT_EQ(Listed(folder), (std::set<std::string>{".", ".."}));  // nor under its temporary name

    // The name is free again, so the same path now tests deletion by path alone, with no held
    // file.
    WriteDeepFile(file, "again");
    EXPECT_TRUE(DeleteFileW(ToWide(file).c_str())) << GetLastError();
    EXPECT_FALSE(StatDeep(file, st));
  }
}

TEST(LongPaths, AMissingFolderOnTheWayIsNotFound) {
  TempTree tree;
  fs::path folder = MakeDeepFolder(tree.Root(), 6000);
  // The gap lies two levels above "file", so the lookup fails on the way down and not at the last
  // name, on a path still longer than PATH_MAX.
  fs::path missing = folder.parent_path().parent_path() / "missing" / folder.parent_path().filename() / "file";
  HANDLE open = CreateFileW(ToWide(missing).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(open, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));  // as for a short path
  EXPECT_EQ(Listed(missing.parent_path()), std::set<std::string>{"(unlisted)"});
  EXPECT_FALSE(PathIsDirectoryW(ToWide(missing.parent_path()).c_str()));
}
