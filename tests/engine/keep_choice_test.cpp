// Which file of a group is kept and which may be acted on: the rules, the
// protected folders and the searched folders, on real files.
#include "engine/keep_choice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/group_acts.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

GroupList GroupOf(const TempTree& tree, const std::vector<std::string>& relatives) {
  GroupList list;
  for (const std::string& relative : relatives) {
    FileRecord record{};
    WideString path = ToWide(tree.At(relative).make_preferred());
    path.copy(record.Path, path.size());
    record.Size = fs::file_size(tree.At(relative));
    record.Group = 1;
    list.Add(record);
  }
  return list;
}

std::vector<MemberRole> RolesOf(const GroupList& list, const KeepSettings& settings) {
  std::vector<MemberRole> roles;
  ChooseRoles(list, 0, list.Count(), KeepPlaces(settings), roles);
  return roles;
}

WideString Wide(const fs::path& path) { return ToWide(fs::path(path).make_preferred()); }

// Ages from one moment, so that equal ages are equal times.
void SetAge(const fs::path& path, int hoursAgo) {
  static const fs::file_time_type now = fs::file_time_type::clock::now();
  fs::last_write_time(path, now - std::chrono::hours(hoursAgo));
}

}  // namespace

TEST(KeepChoice, EachRuleChoosesItsFileAndTiesFallToListOrder) {
  struct Case {
    const char* name;
    KeepRule rule;
    std::vector<int> hoursAgo;  // per file, in list order
    size_t kept;
  };
  const Case cases[] = {
      {"first", KeepFirst, {1, 5, 3}, 0},
      {"newest", KeepNewest, {5, 1, 3}, 1},
      {"oldest", KeepOldest, {1, 3, 5}, 2},
      {"newest, a tie", KeepNewest, {5, 2, 2}, 1},
      {"oldest, a tie", KeepOldest, {7, 2, 7}, 0},
      // Paths: "bb/longer", "a/f", "c/f": the two short ones tie.
      {"shortest", KeepShortest, {1, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::vector<std::string> files = {"t/bb/longer", "t/a/f", "t/c/f"};
    for (size_t i = 0; i < files.size(); ++i) SetAge(tree.Write(files[i], "same"), c.hoursAgo[i]);
    KeepSettings settings;
    settings.Rule = c.rule;
    settings.SearchedFolders = {Wide(tree.At("t"))};
    std::vector<MemberRole> expected(files.size(), RoleCopy);
    expected[c.kept] = RoleKept;
    EXPECT_EQ(RolesOf(GroupOf(tree, files), settings), expected);
  }
}

// A protected folder wins over the rule and over the order of the folders:
// its files are all kept, the rule choosing among them, and only the others
// are copies.
TEST(KeepChoice, ProtectedFoldersKeepTheirFilesWhereverTheyAreGivenOrReached) {
  struct Case {
    const char* name;
    std::function<WideString(TempTree&)> protect;  // lays out what it needs; the folder to protect
    std::vector<MemberRole> expected;              // for downloads/a, photos/a, photos/b
  };
  const Case cases[] = {
      {"as given", [](TempTree& t) { return Wide(t.At("photos")); }, {RoleCopy, RoleKept, RoleProtected}},
      {"given through a link",
       [](TempTree& t) {
         t.LinkFolder("to-photos", "photos");
         return Wide(t.At("to-photos"));
       },
       {RoleCopy, RoleKept, RoleProtected}},
      {"the whole group inside", [](TempTree& t) { return Wide(t.Root()); }, {RoleKept, RoleProtected, RoleProtected}},
      {"none of the group inside",
       [](TempTree& t) { return Wide(t.MakeDir("elsewhere")); },
       {RoleKept, RoleCopy, RoleCopy}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    for (const char* name : {"downloads/a", "photos/a", "photos/b"}) tree.Write(name, "same");
    KeepSettings settings;
    settings.SearchedFolders = {Wide(tree.At("downloads")), Wide(tree.At("photos"))};
    settings.ProtectedFolders = {c.protect(tree)};
    EXPECT_EQ(RolesOf(GroupOf(tree, {"downloads/a", "photos/a", "photos/b"}), settings), c.expected);
  }
}

// A file found through a link to a protected folder lies there for real.
TEST(KeepChoice, AFileReachedThroughALinkIntoAProtectedFolderIsProtected) {
  TempTree tree;
  tree.Write("t/copy", "same");
  tree.Write("photos/original", "same");
  tree.LinkFolder("t/via", "../photos");
  KeepSettings settings;
  settings.SearchedFolders = {Wide(tree.At("t")), Wide(tree.At("photos"))};
  settings.ProtectedFolders = {Wide(tree.At("photos"))};
  EXPECT_EQ(RolesOf(GroupOf(tree, {"t/copy", "t/via/original"}), settings),
            (std::vector<MemberRole>{RoleCopy, RoleKept}));
}

// What lies outside every searched folder, reached through a link out of
// them, is never acted on, and kept only when nothing of its group is inside.
TEST(KeepChoice, FilesOutsideTheSearchedFoldersAreLeft) {
  TempTree tree;
  tree.Write("elsewhere/f", "same");
  tree.Write("elsewhere/g", "same");
  tree.Write("t/real/f", "same");
  tree.LinkFolder("t/L", "../elsewhere");
  KeepSettings settings;
  settings.SearchedFolders = {Wide(tree.At("t"))};
  EXPECT_EQ(RolesOf(GroupOf(tree, {"t/L/f", "t/real/f"}), settings), (std::vector<MemberRole>{RoleOutside, RoleKept}));
  EXPECT_EQ(RolesOf(GroupOf(tree, {"t/L/f", "t/L/g"}), settings), (std::vector<MemberRole>{RoleKept, RoleOutside}));
  // Searched as well, the same folder is inside.
  settings.SearchedFolders.push_back(Wide(tree.At("elsewhere")));
  EXPECT_EQ(RolesOf(GroupOf(tree, {"t/L/f", "t/real/f"}), settings), (std::vector<MemberRole>{RoleKept, RoleCopy}));
}

#ifndef _WIN32
TEST(KeepChoice, TheRootsRealPathIsTheRoot) { EXPECT_EQ(RealPathOf(TEXT("/")), WideString(TEXT("/"))); }
#endif

TEST(KeepChoice, APathLiesInAFolderOnlyAtASeparator) {
  struct Case {
    const char* path;
    const char* folder;
    bool in;
  };
  const Case cases[] = {
      {"/a/b/c", "/a/b", true}, {"/a/b", "/a/b", true},  {"/a/bc", "/a/b", false}, {"/a/b/c", "/a/b/", true},
      {"/a", "/", true},        {"/a/b", "/a/c", false}, {"/a", "/a/b", false},    {"", "/a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
    WideString path = Wide(c.path), folder = Wide(c.folder);
    EXPECT_EQ(PathLiesIn(path, folder), c.in);
  }
#ifdef _WIN32
  EXPECT_TRUE(PathLiesIn(TEXT("C:\\Photos\\a.jpg"), TEXT("c:/photos")));
#else
  EXPECT_FALSE(PathLiesIn(TEXT("/Photos/a.jpg"), TEXT("/photos")));
#endif
}

// The acts follow the roles: protected files stay as they are, told as
// kept; a group wholly protected is not touched.
TEST(KeepChoice, TheActsKeepEveryProtectedFile) {
  for (GroupAct act : {GroupActDelete, GroupActLink}) {
    SCOPED_TRACE(act);
    TempTree tree;
    for (const char* name : {"downloads/a", "photos/a", "photos/b", "photos/c", "photos/d"}) tree.Write(name, "same");
    ActSettings settings;
    settings.Act = act;
    settings.Keep.SearchedFolders = {Wide(tree.At("downloads")), Wide(tree.At("photos"))};
    settings.Keep.ProtectedFolders = {Wide(tree.At("photos"))};
    GroupList list = GroupOf(tree, {"downloads/a", "photos/a", "photos/b"});
    std::vector<FileOutcome> told;
    ActTotals totals = ActOnGroups(
        list, settings,
        [](const GroupList&, const FileAct& a, void* into) {
          static_cast<std::vector<FileOutcome>*>(into)->push_back(a.Outcome);
        },
        &told);
    FileOutcome done = act == GroupActDelete ? OutcomeDeleted : OutcomeLinked;
    EXPECT_EQ(told, (std::vector<FileOutcome>{done, OutcomeKept, OutcomeKept}));
    EXPECT_EQ(totals.Acted, 1u);
    EXPECT_EQ(totals.Left, 0u);
    EXPECT_EQ(fs::hard_link_count(tree.At("photos/b")), 1u);
    told.clear();
    ActOnGroups(
        GroupOf(tree, {"photos/c", "photos/d"}), settings,
        [](const GroupList&, const FileAct& a, void* into) {
          static_cast<std::vector<FileOutcome>*>(into)->push_back(a.Outcome);
        },
        &told);
    EXPECT_EQ(told, (std::vector<FileOutcome>{OutcomeKept, OutcomeKept}));
    EXPECT_EQ(fs::hard_link_count(tree.At("photos/d")), 1u);
  }
}
