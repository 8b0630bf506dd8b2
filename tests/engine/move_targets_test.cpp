// Where --move-to puts each copy: its path below the searched folder it was
// found in, under that folder's last name, numbered when two share it.
#include "engine/move_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace {

// The platform's separators in place of slashes.
WideString Native(const std::string& path) {
  WideString wide = ToWide(path);
  for (WCHAR& c : wide) {
    if (c == '/') c = PATH_SEPARATOR[0];
  }
  return wide;
}

}  // namespace

TEST(MoveTargets, EachCopyGoesUnderItsSearchedFoldersLastName) {
#ifdef _WIN32
  const std::vector<std::string> searched = {"C:/Users/me/Photos", "D:/backup", "E:/old/backup/", "F:/"};
#else
  const std::vector<std::string> searched = {"/home/me/Photos", "/mnt/backup", "/srv/old/backup/", "/"};
#endif
  std::vector<WideString> folders;
  for (const std::string& folder : searched) folders.push_back(Native(folder));
  MoveTargets targets(folders);
#ifdef _WIN32
  const char* root = "F";  // a drive's root: its letter
#else
  const char* root = "_";  // the root folder has no name of its own
#endif
  EXPECT_EQ(targets.FirstLevels(),
            (std::vector<WideString>{Native("Photos"), Native("backup"), Native("backup-2"), Native(root)}));
  struct Case {
    std::string Copy;
    std::string Folder;  // empty: no target
    std::string Name;
  };
#ifdef _WIN32
  const Case cases[] = {
      {"C:/Users/me/Photos/a.jpg", "Photos", "a.jpg"},
      {"D:/backup/2019/06/写真 a.jpg", "backup/2019/06", "写真 a.jpg"},
      {"E:/old/backup/a.jpg", "backup-2", "a.jpg"},
      {"F:/loose/x.txt", "F/loose", "x.txt"},
  };
#else
  const Case cases[] = {
      {"/home/me/Photos/a.jpg", "Photos", "a.jpg"},
      {"/mnt/backup/2019/06/写真 a.jpg", "backup/2019/06", "写真 a.jpg"},
      {"/srv/old/backup/a.jpg", "backup-2", "a.jpg"},
      {"/etc/x.txt", "_/etc", "x.txt"},
      // A name that starts as a searched folder's does is not in it.
      {"/mnt/backupother/a.jpg", "_/mnt/backupother", "a.jpg"},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Copy);
    WideString folder, name;
    ASSERT_TRUE(targets.TargetOf(Native(c.Copy).c_str(), folder, name));
    EXPECT_EQ(folder, Native(c.Folder));
    EXPECT_EQ(name, Native(c.Name));
  }
  MoveTargets one({Native(searched[0])});
  WideString folder, name;
  EXPECT_FALSE(one.TargetOf(Native(searched[1] + "/a.jpg").c_str(), folder, name));
}
