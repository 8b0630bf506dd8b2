// What an earlier run cut short leaves under a temporary name, as the next
// run reads it through the held file: a second name of a file that has
// more, a file moved aside whose mark says its own name, and what cannot be
// believed or put back.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/held_files.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_mount.h"

namespace fs = std::filesystem;

namespace {

const char Aside[] = "~pomiruka-0123456789abcdef.tmp";

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool Mark(const fs::path& path, const char* attribute, const std::string& origin) {
  return setxattr(path.c_str(), attribute, origin.data(), origin.size(), 0) == 0;
}

std::string WideName(const WCHAR* wide) { return FromWide(wide).string(); }

}  // namespace

// Each kind of leftover as the next run reads it, and what it is told.
TEST(Leftovers, EachLeftoverIsToldByItsNamesAndItsMark) {
  if (geteuid() != 0) GTEST_SKIP() << "trusted attributes are written by root only";
  TempTree tree;
  MountPrivately();
  fs::create_directories(tree.At("m"));
  TestMount memory("tmpfs", "tmpfs", tree.At("m"));
  if (!memory.Mounted()) GTEST_SKIP() << "no tmpfs mount here: " << memory.WhyNot();
  struct Case {
    const char* what;
    const char* attribute;  // the mark, or null
    std::string origin;
    bool otherName;    // a second name "c" of the same file
    bool originTaken;  // another file named as the origin
    mode_t mode;
    LeftoverKind kind;
  };
  const Case cases[] = {
      {"no mark, one name", nullptr, "", false, false, 0644, LeftoverUnknown},
      {"no mark, a second name", nullptr, "", true, false, 0644, LeftoverOtherName},
      {"a trusted mark", "trusted.pomiruka.origin", "c", false, false, 0644, LeftoverMovedAside},
      {"a trusted mark, its name taken", "trusted.pomiruka.origin", "c", false, true, 0644, LeftoverOriginTaken},
      {"a trusted mark, its own name still there", "trusted.pomiruka.origin", "c", true, false, 0644,
       LeftoverOtherName},
      {"a user mark on this user's own file", "user.pomiruka.origin", "c", false, false, 0644, LeftoverMovedAside},
      {"a user mark on a file others may write", "user.pomiruka.origin", "c", false, false, 0666, LeftoverUnknown},
      {"a mark naming a path", "trusted.pomiruka.origin", "../c", false, false, 0644, LeftoverUnknown},
      {"a mark naming the folder above", "trusted.pomiruka.origin", "..", false, false, 0644, LeftoverUnknown},
      {"an empty mark", "trusted.pomiruka.origin", "", false, false, 0644, LeftoverUnknown},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = tree.At("m/" + Numbered("d", static_cast<uint64_t>(n++)));
    fs::create_directories(folder);
    const fs::path aside = folder / Aside;
    WriteBytes(aside, "moved aside\n");
    ASSERT_EQ(chmod(aside.c_str(), c.mode), 0);
    if (c.attribute != nullptr) {
      ASSERT_TRUE(Mark(aside, c.attribute, c.origin)) << std::strerror(errno);
    }
    if (c.otherName) fs::create_hard_link(aside, folder / "c");
    if (c.originTaken) WriteBytes(folder / "c", "another file\n");
    HeldFile held;
    ASSERT_TRUE(OpenHeldFile(ToWide(aside).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, held));
    WCHAR origin[MAX_PATH];
    EXPECT_EQ(ReadLeftover(held, origin), c.kind);
    bool named = c.kind == LeftoverMovedAside || c.kind == LeftoverOriginTaken;
    EXPECT_EQ(WideName(origin), named ? c.origin : std::string());
    CloseHeldFile(held);
  }
}

// A leftover gets its own name back in its own folder and loses its mark;
// a name taken meanwhile is never replaced, and a name the leftover no longer
// has is never moved.
TEST(Leftovers, ALeftoverIsPutBackOnlyUnderAFreeNameInItsOwnFolder) {
  TempTree tree;
  MountPrivately();
  fs::create_directories(tree.At("m"));
  TestMount memory("tmpfs", "tmpfs", tree.At("m"));
  if (!memory.Mounted()) GTEST_SKIP() << "no tmpfs mount here: " << memory.WhyNot();
  const fs::path folder = tree.At("m/d"), aside = folder / Aside;
  fs::create_directories(folder);
  WriteBytes(aside, "moved aside\n");
  ASSERT_TRUE(Mark(aside, "user.pomiruka.origin", "c"));
  HeldFile held;
  ASSERT_TRUE(OpenHeldFile(ToWide(aside).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, held));

  WriteBytes(folder / "c", "taken meanwhile\n");
  EXPECT_FALSE(RestoreLeftover(held, TEXT("c")));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadWholeFile(folder / "c"), "taken meanwhile\n");
  EXPECT_EQ(ReadWholeFile(aside), "moved aside\n");
  EXPECT_FALSE(RestoreLeftover(held, TEXT("../c")));
  EXPECT_FALSE(fs::exists(tree.At("m/c")));

  fs::remove(folder / "c");
  ASSERT_TRUE(RestoreLeftover(held, TEXT("c"))) << "error " << GetLastError();
  EXPECT_EQ(ReadWholeFile(folder / "c"), "moved aside\n");
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_EQ(WideName(held.Name), "c");
  EXPECT_LT(getxattr((folder / "c").c_str(), "user.pomiruka.origin", nullptr, 0), 0) << "the mark stays";
  EXPECT_EQ(errno, ENODATA);
  CloseHeldFile(held);

  // A name swapped for another file after the open is not the held file's.
  WriteBytes(aside, "second\n");
  ASSERT_TRUE(Mark(aside, "user.pomiruka.origin", "e"));
  ASSERT_TRUE(OpenHeldFile(ToWide(aside).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, held));
  fs::rename(aside, folder / "elsewhere");
  WriteBytes(aside, "a stranger\n");
  EXPECT_FALSE(RestoreLeftover(held, TEXT("e")));
  EXPECT_EQ(GetLastError(), ErrorNameMoved);
  EXPECT_FALSE(fs::exists(folder / "e"));
  CloseHeldFile(held);
}
