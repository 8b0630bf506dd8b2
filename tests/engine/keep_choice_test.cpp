// Which file of a group is kept and which may be acted on: the rules, the
// protected folders and the searched folders, on real files.
#include "engine/keep_choice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/file_identity.h"
#include "engine/group_acts.h"
#include "tests/support/temp_tree.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include "tests/support/other_user.h"
#include "tests/support/test_mount.h"
#endif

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

// Empty files: the rule keeps one and acts on none of the others, which
// the window's menu therefore leaves unticked; a protected one stays so, and
// the kept one is chosen as in any group.
TEST(KeepChoice, TheRulesActOnNoEmptyFile) {
  TempTree tree;
  for (const char* name : {"t/e1", "t/e2", "t/keep/e3"}) tree.Write(name, "");
  KeepSettings settings;
  settings.SearchedFolders = {Wide(tree.At("t"))};
  EXPECT_EQ(RolesOf(GroupOf(tree, {"t/e1", "t/e2", "t/keep/e3"}), settings),
            (std::vector<MemberRole>{RoleKept, RoleEmpty, RoleEmpty}));
  settings.ProtectedFolders = {Wide(tree.At("t/keep"))};
  EXPECT_EQ(RolesOf(GroupOf(tree, {"t/e1", "t/e2", "t/keep/e3"}), settings),
            (std::vector<MemberRole>{RoleEmpty, RoleEmpty, RoleKept}));
  // A pair with contents is no such group.
  tree.Write("t/f1", "x");
  tree.Write("t/f2", "x");
  settings.ProtectedFolders.clear();
  EXPECT_EQ(RolesOf(GroupOf(tree, {"t/f1", "t/f2"}), settings), (std::vector<MemberRole>{RoleKept, RoleCopy}));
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
// The temporary names of this version (16 random lower-case hexadecimal
// digits) and of earlier ones (decimal) are known; nothing else is.
TEST(KeepChoice, TemporaryNamesAreKnownByTheirFormOnly) {
  const struct {
    const WCHAR* path;
    bool temporary;
  } cases[] = {
      {TEXT("~pomiruka-3f9a0c12b7e4d851.tmp"), true},
      {TEXT("a") PATH_SEPARATOR TEXT("~pomiruka-0123456789abcdef.tmp"), true},
      {TEXT("~pomiruka-0.tmp"), true},
      {TEXT("~pomiruka-4294967295.tmp"), true},
      {TEXT("~pomiruka-.tmp"), false},
      {TEXT("~pomiruka-0123456789ABCDEF.tmp"), false},
      {TEXT("~pomiruka-0123456789abcde.tmp"), false},
      {TEXT("~pomiruka-0123456789abcdef0.tmp"), false},
      {TEXT("~pomiruka-12ab.tmp"), false},
      {TEXT("~pomiruka-0123456789abcdeg.tmp"), false},
      {TEXT("~pomiruka-0123456789abcdef.txt"), false},
      {TEXT("pomiruka-0123456789abcdef.tmp"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::basic_string<WCHAR>(c.path).size() << " units, case " << (&c - cases));
    EXPECT_EQ(IsLinkTemporaryName(c.path), c.temporary);
  }
}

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
// kept by rule (the kept one as kept); a group wholly protected is not touched.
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
    EXPECT_EQ(told, (std::vector<FileOutcome>{done, OutcomeKept, OutcomeKeptByRule}));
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
    EXPECT_EQ(told, (std::vector<FileOutcome>{OutcomeKept, OutcomeKeptByRule}));
    EXPECT_EQ(fs::hard_link_count(tree.At("photos/d")), 1u);
  }
}

namespace {

struct Told {
  FileOutcome Outcome;
  LeftReason Reason;
  bool operator==(const Told&) const = default;
};

void PrintTo(const Told& told, std::ostream* out) { *out << "{" << told.Outcome << ", " << told.Reason << "}"; }

// The acts on list, and what each file was told; onTold runs as each is.
std::vector<Told> ActOn(const GroupList& list, const ActSettings& settings,
                        std::function<void(size_t row)> onTold = nullptr) {
  struct Taken {
    std::vector<Told> Tellings;
    std::function<void(size_t)> OnTold;
  } taken{{}, std::move(onTold)};
  ActOnGroups(
      list, settings,
      [](const GroupList&, const FileAct& act, void* context) {
        auto* into = static_cast<Taken*>(context);
        into->Tellings.push_back({act.Outcome, act.Reason});
        if (into->OnTold) into->OnTold(act.Row);
      },
      &taken);
  return taken.Tellings;
}

ActSettings DeleteKeepingIn(const TempTree& tree, const char* searched, const char* kept) {
  ActSettings settings;
  settings.Act = GroupActDelete;
  settings.Keep.Rule = KeepShortest;
  settings.Keep.SearchedFolders = {Wide(tree.At(searched))};
  settings.Keep.ProtectedFolders = {Wide(tree.At(kept))};
  return settings;
}

}  // namespace

#ifndef _WIN32

// A protected folder seen through a mount inside the searched tree: neither
// the listed path nor the real one lies in it, but the file's place does.
TEST(KeepChoice, AProtectedFolderSeenThroughAMountKeepsItsFiles) {
  struct Case {
    const char* name;
    std::function<TestMount(const fs::path& folder, const fs::path& view)> mount;
  };
  const Case cases[] = {
      {"bind mount", [](const fs::path& folder, const fs::path& view) { return TestMount("", folder, view); }},
      {"bindfs view",
       [](const fs::path& folder, const fs::path& view) {
         return TestMount::ByProgram("bindfs", {folder.string(), view.string()}, view);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("originals/thesis.txt", "same");
    tree.Write("s/a", "same");
    fs::create_directories(tree.At("s/view"));
    TestMount mounted = c.mount(tree.At("originals"), tree.At("s/view"));
    if (!mounted.Mounted()) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << mounted.WhyNot() << "\n";
      continue;
    }
    GroupList list = GroupOf(tree, {"s/view/thesis.txt", "s/a"});
    std::vector<Told> expected = {{OutcomeKeptByRule, LeftInKeepFolder}, {OutcomeKept, LeftNone}};
    EXPECT_EQ(ActOn(list, DeleteKeepingIn(tree, "s", "originals")), expected);
    EXPECT_TRUE(mounted.Unmount());
    EXPECT_EQ(ReadWholeFile(tree.At("originals/thesis.txt")), "same");
  }
}

// A searched folder swapped for a link once its group's roles were chosen:
// the copy is judged where it was opened, in the protected folder or outside
// every searched one, and left.
TEST(KeepChoice, AFolderSwappedForALinkMidGroupCarriesNoActOutOfItsPlace) {
  struct Case {
    const char* target;
    Told copy;
  };
  const Case cases[] = {{"originals", {OutcomeKeptByRule, LeftInKeepFolder}},
                        {"elsewhere", {OutcomeLeft, LeftOutside}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TempTree tree;
    for (const char* name : {"s/a/f", "s/b/f", "originals/f", "elsewhere/f"}) tree.Write(name, "same");
    GroupList list = GroupOf(tree, {"s/a/f", "s/b/f"});
    auto swap = [&](size_t row) {
      if (row != 0) return;
      fs::rename(tree.At("s/b"), tree.At("s/b.real"));
      fs::create_directory_symlink(tree.At(c.target), tree.At("s/b"));
    };
    std::vector<Told> expected = {{OutcomeKept, LeftNone}, c.copy};
    EXPECT_EQ(ActOn(list, DeleteKeepingIn(tree, "s", "originals"), swap), expected);
    for (const char* name : {"s/a/f", "s/b.real/f", "originals/f", "elsewhere/f"}) {
      EXPECT_EQ(ReadWholeFile(tree.At(name)), "same") << name;
    }
  }
}

// Read only to be named, a protected folder of mode 711 reached through a
// link has its place read for a user who may only pass through it; a folder
// that is gone has none.
TEST(KeepChoice, AProtectedFolderOneMayOnlyPassThroughHasItsPlaceRead) {
  TempTree tree;
  tree.Write("passage/f", "same");
  fs::create_directory_symlink(tree.At("passage"), tree.At("link"));
  EXPECT_FALSE(FolderPlaceReadable(Wide(tree.At("missing")).c_str()));
  EXPECT_TRUE(FolderPlaceReadable(Wide(tree.At("link")).c_str()));
  if (geteuid() != 0) {
    std::cout << "[  SKIPPED ] another user's view: needs root to become one\n";
    return;
  }
  chmod(tree.Root().c_str(), 0711);
  chmod(tree.At("passage").c_str(), 0711);
  if (!UserMayReach(65534, tree.Root())) {
    GTEST_SKIP() << "another user cannot reach " << tree.Root() << " here: a folder above it is closed";
  }
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // Opened for reading, as before, the folder is refused to this user.
    int refused = open(tree.At("link").c_str(), O_RDONLY | O_DIRECTORY) < 0 ? 0 : 3;
    _exit(refused != 0 ? refused : FolderPlaceReadable(Wide(tree.At("link")).c_str()) ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

#ifdef _WIN32
// A protected folder given through a second drive letter (subst) for the
// folder the files are listed under: the same place on the same volume.
TEST(KeepChoice, AProtectedFolderGivenThroughASubstKeepsItsFiles) {
  TempTree tree;
  for (const char* name : {"downloads/a", "photos/a"}) tree.Write(name, "same");
  WCHAR letter[] = L"P:";
  std::wstring target = Wide(tree.At("photos"));
  for (; letter[0] > L'G' && GetDriveTypeW((std::wstring(letter) + L"\\").c_str()) != DRIVE_NO_ROOT_DIR; --letter[0]) {
  }
  if (!DefineDosDeviceW(0, letter, target.c_str())) {
    std::printf("[  SKIPPED ] no drive letter can be made here (error %lu)\n", GetLastError());
    return;
  }
  std::vector<WCHAR> viaLetter, viaPath;
  HANDLE one = CreateFileW((std::wstring(letter) + L"\\").c_str(), 0, 7, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  HANDLE two = CreateFileW(target.c_str(), 0, 7, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool known = one != INVALID_HANDLE_VALUE && two != INVALID_HANDLE_VALUE && ReadVolumePath(one, viaLetter) &&
               ReadVolumePath(two, viaPath);
  if (one != INVALID_HANDLE_VALUE) CloseHandle(one);
  if (two != INVALID_HANDLE_VALUE) CloseHandle(two);
  if (!known || viaLetter != viaPath) {
    // Wine gives each drive letter a volume of its own.
    std::printf("[  SKIPPED ] this system names the letter's folder as another volume\n");
  } else {
    ActSettings settings = DeleteKeepingIn(tree, "downloads", "photos");
    settings.Keep.SearchedFolders.push_back(Wide(tree.At("photos")));
    settings.Keep.ProtectedFolders = {std::wstring(letter) + L"\\"};
    std::vector<Told> expected = {{OutcomeKept, LeftNone}, {OutcomeDeleted, LeftNone}};
    EXPECT_EQ(ActOn(GroupOf(tree, {"photos/a", "downloads/a"}), settings), expected);
    EXPECT_TRUE(fs::exists(tree.At("photos/a")));
  }
  DefineDosDeviceW(DDD_REMOVE_DEFINITION, letter, target.c_str());
}
#endif
