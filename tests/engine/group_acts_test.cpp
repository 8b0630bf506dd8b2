// The acts on groups, called as the front end calls them, on lists of real
// files: what is done to each copy, what is reported, and that a copy that is
// not a true copy of the kept file any more is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/group_acts.h"
#include "tests/support/temp_tree.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "platform/posix/call_hooks.h"
#include "tests/support/call_plan.h"
#include "tests/support/loop_image.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_mount.h"
#endif

namespace fs = std::filesystem;

namespace {

// Groups of relative paths, as a search would list them.
GroupList ListOf(const TempTree& tree, const std::vector<std::vector<std::string>>& groups) {
  GroupList list;
  uint32_t id = 0;
  for (const auto& group : groups) {
    id += 1;
    for (const std::string& relative : group) {
      FileRecord record{};
      WideString path = ToWide(tree.At(relative).make_preferred());
      EXPECT_LT(path.size(), static_cast<size_t>(MAX_PATH));
      path.copy(record.Path, path.size());
      record.Size = fs::file_size(tree.At(relative));
      record.Group = id;
      list.Add(record);
    }
  }
  return list;
}

struct Telling {
  size_t Row;
  FileOutcome Outcome;
  LeftReason Reason;
  bool operator==(const Telling&) const = default;
};

void PrintTo(const Telling& told, std::ostream* out) {
  *out << "{row " << told.Row << ", outcome " << told.Outcome << ", reason " << told.Reason << "}";
}

// Collects what the acts tell, and may do something as each file is told.
struct Listener {
  std::vector<Telling> Tellings;
  std::function<void(size_t row)> OnTold;

  static void Take(const GroupList&, const FileAct& act, void* context) {
    auto* self = static_cast<Listener*>(context);
    self->Tellings.push_back({act.Row, act.Outcome, act.Reason});
    if (self->OnTold) self->OnTold(act.Row);
  }
};

std::vector<Telling> Act(const GroupList& list, GroupAct act, ActTotals* totals = nullptr, bool dryRun = false) {
  Listener listener;
  ActSettings settings;
  settings.Act = act;
  settings.DryRun = dryRun;
  ActTotals got = ActOnGroups(list, settings, Listener::Take, &listener);
  if (totals != nullptr) *totals = got;
  return listener.Tellings;
}

// A file of three chunks and a little, and one that differs from it only in
// the second chunk, which a search at 50 % or 25 % never reads.
std::string ThreeChunks() { return std::string(3 * 65536 + 100, 'c'); }
std::string ThreeChunksButTheSecond() {
  std::string content = ThreeChunks();
  content[65536 + 7] = 'X';
  return content;
}

FileOutcome Done(GroupAct act) { return act == GroupActDelete ? OutcomeDeleted : OutcomeLinked; }

// A copy dealt with: gone, or the kept file itself under the copy's name.
void ExpectActedOn(GroupAct act, const fs::path& kept, const fs::path& copy) {
  if (act == GroupActDelete) {
    EXPECT_FALSE(fs::exists(copy)) << copy;
  } else {
    EXPECT_TRUE(fs::equivalent(kept, copy)) << copy;
  }
}

// No temporary link name may stay behind in a folder.
void ExpectOnlyFiles(const fs::path& folder, size_t count) {
  size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().rfind("~pomiruka", 0), std::string::npos) << entry.path();
    seen += 1;
  }
  EXPECT_EQ(seen, count);
}

const GroupAct BothActs[] = {GroupActDelete, GroupActLink};

}  // namespace

TEST(GroupActs, KeepsTheFirstOfEachGroupAndActsOnTheOthers) {
  for (GroupAct act : BothActs) {
    SCOPED_TRACE(act);
    TempTree tree;
    tree.Write("a1", "alpha");
    tree.Write("a2", "alpha");
    tree.Write("a3", "alpha");
    tree.Write("b1", ThreeChunks());
    tree.Write("b2", ThreeChunks());
    ActTotals totals;
    std::vector<Telling> told = Act(ListOf(tree, {{"a1", "a2", "a3"}, {"b1", "b2"}}), act, &totals);
    std::vector<Telling> expected = {{0, OutcomeKept, LeftNone},
                                     {1, Done(act), LeftNone},
                                     {2, Done(act), LeftNone},
                                     {3, OutcomeKept, LeftNone},
                                     {4, Done(act), LeftNone}};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(totals.Acted, 3u);
    EXPECT_EQ(totals.BytesFreed, 5u + 5u + ThreeChunks().size());
    EXPECT_EQ(totals.Left, 0u);
    EXPECT_FALSE(totals.Stopped);
    EXPECT_EQ(ReadWholeFile(tree.At("a1")), "alpha");
    EXPECT_EQ(ReadWholeFile(tree.At("b1")), ThreeChunks());
    for (const char* copy : {"a2", "a3"}) ExpectActedOn(act, tree.At("a1"), tree.At(copy));
    ExpectActedOn(act, tree.At("b1"), tree.At("b2"));
    ExpectOnlyFiles(tree.Root(), act == GroupActDelete ? 2 : 5);
  }
}

TEST(GroupActs, ComparesEveryChunkWhateverTheSearchSampled) {
  for (GroupAct act : BothActs) {
    SCOPED_TRACE(act);
    TempTree tree;
    tree.Write("kept", ThreeChunks());
    tree.Write("differs", ThreeChunksButTheSecond());
    tree.Write("copy", ThreeChunks());
    ScanOptions.Precision = PrecisionQuarter;
    // Left as the search had it, during the acts as after them.
    std::vector<uint32_t> precisionsSeen;
    Listener listener;
    listener.OnTold = [&](size_t) { precisionsSeen.push_back(ScanOptions.Precision); };
    ActTotals totals =
        ActOnGroups(ListOf(tree, {{"kept", "differs", "copy"}}), {act, false, {}}, Listener::Take, &listener);
    const std::vector<Telling>& told = listener.Tellings;
    EXPECT_EQ(precisionsSeen, std::vector<uint32_t>(3, PrecisionQuarter));
    EXPECT_EQ(ScanOptions.Precision, PrecisionQuarter);
    ScanOptions = DefaultScanOptions;
    std::vector<Telling> expected = {
        {0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftDiffers}, {2, Done(act), LeftNone}};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(totals.Left, 1u);
    EXPECT_EQ(ReadWholeFile(tree.At("differs")), ThreeChunksButTheSecond());
    EXPECT_FALSE(fs::equivalent(tree.At("kept"), tree.At("differs")));
  }
}

TEST(GroupActs, ADryRunComparesAndTellsButChangesNothing) {
  for (GroupAct act : BothActs) {
    SCOPED_TRACE(act);
    TempTree tree;
    tree.Write("kept", "same");
    tree.Write("copy", "same");
    tree.Write("other", "diff");
    ActTotals totals;
    std::vector<Telling> told = Act(ListOf(tree, {{"kept", "copy", "other"}}), act, &totals, true);
    std::vector<Telling> expected = {
        {0, OutcomeKept, LeftNone}, {1, Done(act), LeftNone}, {2, OutcomeLeft, LeftDiffers}};
    EXPECT_EQ(told, expected);
    EXPECT_EQ(totals.Acted, 1u);
    EXPECT_EQ(totals.BytesFreed, 4u);
    EXPECT_EQ(totals.Left, 1u);
    EXPECT_FALSE(fs::equivalent(tree.At("kept"), tree.At("copy")));
    EXPECT_EQ(ReadWholeFile(tree.At("copy")), "same");
  }
}

// What may happen to a file between the search and the act, and what the
// acts then tell of each file of the group [kept, copy, second copy].
TEST(GroupActs, AFileChangedSinceTheSearchIsLeftAndAKeptOneLeavesItsGroupWhole) {
  struct Case {
    const char* name;
    std::function<void(TempTree&)> change;
    std::vector<Telling> expected;
  };
  const Case cases[] = {
      {"copy rewritten, same size",
       [](TempTree& t) { t.Write("copy", "sAme"); },
       {{0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftDiffers}, {2, OutcomeDeleted, LeftNone}}},
      {"copy grown",
       [](TempTree& t) { t.Write("copy", "same!"); },
       {{0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftSizeChanged}, {2, OutcomeDeleted, LeftNone}}},
      {"copy gone",
       [](TempTree& t) { fs::remove(t.At("copy")); },
       {{0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftGone}, {2, OutcomeDeleted, LeftNone}}},
      {"copy now the kept file",
       [](TempTree& t) {
         fs::remove(t.At("copy"));
         fs::create_hard_link(t.At("kept"), t.At("copy"));
       },
       // No copy any more: another name of the kept file, kept as such.
       {{0, OutcomeKept, LeftNone}, {1, OutcomeKeptByRule, LeftSameFile}, {2, OutcomeDeleted, LeftNone}}},
      {"kept file rewritten, same size",
       [](TempTree& t) { t.Write("kept", "SAME"); },
       {{0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftDiffers}, {2, OutcomeLeft, LeftDiffers}}},
      {"kept file shrunk",
       [](TempTree& t) { t.Write("kept", "sam"); },
       {{0, OutcomeLeft, LeftSizeChanged},
        {1, OutcomeLeft, LeftKeptUnavailable},
        {2, OutcomeLeft, LeftKeptUnavailable}}},
      {"kept file gone",
       [](TempTree& t) { fs::remove(t.At("kept")); },
       {{0, OutcomeLeft, LeftGone}, {1, OutcomeLeft, LeftKeptUnavailable}, {2, OutcomeLeft, LeftKeptUnavailable}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("kept", "same");
    tree.Write("copy", "same");
    tree.Write("second", "same");
    GroupList list = ListOf(tree, {{"kept", "copy", "second"}});
    c.change(tree);
    std::string keptBefore = fs::exists(tree.At("kept")) ? ReadWholeFile(tree.At("kept")) : "";
    std::string copyBefore = fs::exists(tree.At("copy")) ? ReadWholeFile(tree.At("copy")) : "";
    EXPECT_EQ(Act(list, GroupActDelete), c.expected);
    if (!keptBefore.empty()) {
      EXPECT_EQ(ReadWholeFile(tree.At("kept")), keptBefore);
    }
    if (!copyBefore.empty()) {
      EXPECT_EQ(ReadWholeFile(tree.At("copy")), copyBefore);
    }
    EXPECT_EQ(fs::exists(tree.At("second")), c.expected[2].Outcome == OutcomeLeft);
  }
}

TEST(GroupActs, ACopyTooDeepForTheLinksTemporaryNameIsLeftAndTheRestGoesOn) {
  TempTree tree;
  tree.Write("kept", "same");
  // A folder path that leaves room for the copy's short name but not for the
  // temporary name beside it.
  size_t room = MAX_PATH - 1 - ToWide(tree.Root()).size();
  std::string deep;
  while (deep.size() + 1 + 40 < room - 20) deep += std::string(40, 'd') + "/";
  deep += std::string(room - 20 - deep.size() - 1, 'e');
  tree.Write(deep + "/copy", "same");
  tree.Write("near", "same");
  ASSERT_LT(ToWide(tree.At(deep + "/copy")).size(), static_cast<size_t>(MAX_PATH));
  std::vector<Telling> expected = {
      {0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftPathTooLong}, {2, OutcomeLinked, LeftNone}};
  EXPECT_EQ(Act(ListOf(tree, {{"kept", deep + "/copy", "near"}}), GroupActLink), expected);
  EXPECT_FALSE(fs::equivalent(tree.At("kept"), tree.At(deep + "/copy")));
  EXPECT_TRUE(fs::equivalent(tree.At("kept"), tree.At("near")));
}

namespace {

// Opens a file for writing as another program would, sharing everything.
bool OpensForWriting(const fs::path& path) {
  HANDLE file = CreateFileW(ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

// While linking, the kept file stays out of every writer's reach, but its name
// may move; a link made to what its path names afterwards is no link to it.
TEST(GroupActs, AKeptPathThatNamesAnotherFileLeavesTheRestOfItsGroup) {
  TempTree tree;
  for (const char* name : {"kept", "first", "second", "third"}) tree.Write(name, "same");
  bool writable = true;
  Listener listener;
  listener.OnTold = [&](size_t row) {
    if (row != 1) return;
    writable = OpensForWriting(tree.At("kept"));
    fs::rename(tree.At("kept"), tree.At("moved"));
    tree.Write("kept", "SAME");
  };
  ActOnGroups(ListOf(tree, {{"kept", "first", "second", "third"}}), {GroupActLink, false, {}}, Listener::Take,
              &listener);
  EXPECT_FALSE(writable);
  std::vector<Telling> expected = {{0, OutcomeKept, LeftNone},
                                   {1, OutcomeLinked, LeftNone},
                                   {2, OutcomeLeft, LeftKeptUnavailable},
                                   {3, OutcomeLeft, LeftKeptUnavailable}};
  EXPECT_EQ(listener.Tellings, expected);
  EXPECT_TRUE(fs::equivalent(tree.At("moved"), tree.At("first")));
  EXPECT_EQ(ReadWholeFile(tree.At("kept")), "SAME");
  for (const char* name : {"second", "third"}) {
    EXPECT_EQ(ReadWholeFile(tree.At(name)), "same") << name;
    EXPECT_EQ(fs::hard_link_count(tree.At(name)), 1u) << name;
  }
  ExpectOnlyFiles(tree.Root(), 5);
}

TEST(GroupActs, CtrlCStopsBetweenTwoFilesWithWhatIsDoneDone) {
  TempTree tree;
  for (const char* name : {"kept", "first", "second"}) tree.Write(name, "same");
  tree.Write("other1", "more");
  tree.Write("other2", "more");
  Listener listener;
  listener.OnTold = [](size_t row) {
    if (row == 1) AbortFlag.store(1);
  };
  ActTotals totals = ActOnGroups(ListOf(tree, {{"kept", "first", "second"}, {"other1", "other2"}}),
                                 {GroupActDelete, false, {}}, Listener::Take, &listener);
  AbortFlag.store(0);
  std::vector<Telling> expected = {{0, OutcomeKept, LeftNone}, {1, OutcomeDeleted, LeftNone}};
  EXPECT_EQ(listener.Tellings, expected);
  EXPECT_TRUE(totals.Stopped);
  EXPECT_EQ(totals.Acted, 1u);
  EXPECT_FALSE(fs::exists(tree.At("first")));
  for (const char* name : {"kept", "second", "other1", "other2"}) EXPECT_TRUE(fs::exists(tree.At(name))) << name;
}

namespace {

// A symbolic link to a file; false where this system cannot make one.
bool LinkFile(const fs::path& link, const fs::path& target) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
}

}  // namespace

// A path that is itself a symbolic link names a file that lies elsewhere,
// perhaps outside the tree: it is never deleted or linked over, and kept only
// when its group lists no real file.
TEST(GroupActs, SymbolicLinksInAGroupAreNeverActedOn) {
  struct Case {
    const char* name;
    std::vector<std::string> group;                        // "link..." names are links to elsewhere/f
    std::vector<std::pair<FileOutcome, LeftReason>> told;  // the copy's outcome is the act's
  };
  const FileOutcome Acted = OutcomeDeleted;  // stands for the act's own outcome
  const Case cases[] = {
      {"a link first",
       {"link", "real", "copy"},
       {{OutcomeKeptByRule, LeftSymbolicLink}, {OutcomeKept, LeftNone}, {Acted, LeftNone}}},
      {"a link as a copy", {"real", "link"}, {{OutcomeKept, LeftNone}, {OutcomeKeptByRule, LeftSymbolicLink}}},
      {"links only", {"link", "link2"}, {{OutcomeKept, LeftNone}, {OutcomeKeptByRule, LeftSymbolicLink}}},
      {"two links and one real file",
       {"link", "link2", "real"},
       {{OutcomeKeptByRule, LeftSymbolicLink}, {OutcomeKeptByRule, LeftSymbolicLink}, {OutcomeKept, LeftNone}}},
  };
  for (GroupAct act : BothActs) {
    for (bool dryRun : {true, false}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (act == GroupActDelete ? ", delete" : ", link") +
                     (dryRun ? ", dry run" : ""));
        TempTree tree;
        tree.Write("elsewhere/f", "same");
        tree.MakeDir("t");
        for (const std::string& name : c.group) {
          if (name.rfind("link", 0) != 0) {
            tree.Write("t/" + name, "same");
          } else if (!LinkFile(tree.At("t/" + name), tree.At("elsewhere/f"))) {
            GTEST_SKIP() << "no symbolic links to files here";
          }
        }
        std::vector<std::vector<std::string>> groups(1);
        for (const std::string& name : c.group) groups[0].push_back("t/" + name);
        std::vector<Telling> expected;
        for (size_t row = 0; row < c.told.size(); ++row) {
          FileOutcome outcome = c.told[row].first == Acted ? Done(act) : c.told[row].first;
          expected.push_back({row, outcome, c.told[row].second});
        }
        EXPECT_EQ(Act(ListOf(tree, groups), act, nullptr, dryRun), expected);
        EXPECT_EQ(ReadWholeFile(tree.At("elsewhere/f")), "same");
        for (const std::string& name : c.group) {
          if (name.rfind("link", 0) == 0) {
            EXPECT_TRUE(fs::is_symlink(tree.At("t/" + name))) << name;
          }
        }
        if (std::find(c.group.begin(), c.group.end(), "real") != c.group.end()) {
          EXPECT_EQ(ReadWholeFile(tree.At("t/real")), "same");
        }
      }
    }
  }
}

// A front end's own choice of roles, as the window's ticks give them: the
// unticked file is kept and the ticked ones compared with it; a group given
// no kept file loses every file that is still as the search saw it.
TEST(GroupActs, RolesGivenByTheCallerAreFollowed) {
  TempTree tree;
  for (const char* name : {"a", "b", "c"}) tree.Write(name, ThreeChunks());
  tree.Write("d", ThreeChunksButTheSecond());
  for (const char* name : {"x", "y"}) tree.Write(name, "whole");
  tree.Write("z", "whole");
  GroupList list = ListOf(tree, {{"a", "b", "c", "d"}, {"x", "y", "z"}});
  tree.Write("z", "whole, and grown");
  const std::vector<MemberRole> roles = {RoleCopy, RoleKept, RoleCopy, RoleCopy, RoleCopy, RoleCopy, RoleCopy};
  ActSettings settings;
  settings.Act = GroupActDelete;
  settings.Roles = &roles;
  Listener listener;
  ActTotals totals = ActOnGroups(list, settings, Listener::Take, &listener);
  std::vector<Telling> expected = {{0, OutcomeDeleted, LeftNone},    {1, OutcomeKept, LeftNone},
                                   {2, OutcomeDeleted, LeftNone},    {3, OutcomeLeft, LeftDiffers},
                                   {4, OutcomeDeleted, LeftNone},    {5, OutcomeDeleted, LeftNone},
                                   {6, OutcomeLeft, LeftSizeChanged}};
  EXPECT_EQ(listener.Tellings, expected);
  EXPECT_EQ(totals.Left, 2u);
  EXPECT_EQ(ReadWholeFile(tree.At("b")), ThreeChunks());
  EXPECT_EQ(ReadWholeFile(tree.At("d")), ThreeChunksButTheSecond());
  EXPECT_EQ(ReadWholeFile(tree.At("z")), "whole, and grown");
  ExpectOnlyFiles(tree.Root(), 3);
}

// A dry run makes every check the real run makes short of acting, so on an
// unchanged tree it tells the same of every file.
TEST(GroupActs, ADryRunTellsWhatTheRealRunDoes) {
  struct Case {
    const char* name;
    std::function<std::vector<std::vector<std::string>>(TempTree&)> lay;
  };
  const Case cases[] = {
      {"copies, one of them differing",
       [](TempTree& t) {
         for (const char* name : {"a", "b", "c"}) t.Write(name, "same");
         t.Write("d", "diff");
         return std::vector<std::vector<std::string>>{{"a", "b", "d", "c"}};
       }},
      {"a copy too deep for the temporary name",
       [](TempTree& t) {
         size_t room = MAX_PATH - 1 - ToWide(t.Root()).size();
         std::string deep;
         while (deep.size() + 1 + 40 < room - 20) deep += std::string(40, 'd') + "/";
         deep += std::string(room - 20 - deep.size() - 1, 'e');
         t.Write("kept", "same");
         t.Write(deep + "/copy", "same");
         return std::vector<std::vector<std::string>>{{"kept", deep + "/copy"}};
       }},
      {"two names of one copy",
       [](TempTree& t) {
         t.Write("kept", "same");
         fs::create_hard_link(t.Write("copy", "same"), t.At("copy-too"));
         return std::vector<std::vector<std::string>>{{"kept", "copy", "copy-too"}};
       }},
      {"a copy that is a link",
       [](TempTree& t) {
         t.Write("t/kept", "same");
         t.Write("elsewhere", "same");
         if (!LinkFile(t.At("t/link"), t.At("elsewhere"))) t.Write("t/link", "same");
         return std::vector<std::vector<std::string>>{{"t/kept", "t/link"}};
       }},
  };
  for (GroupAct act : BothActs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (act == GroupActDelete ? ", delete" : ", link"));
      TempTree dry, real;
      GroupList dryList = ListOf(dry, c.lay(dry));
      GroupList realList = ListOf(real, c.lay(real));
      ActTotals dryTotals, realTotals;
      std::vector<Telling> dryTold = Act(dryList, act, &dryTotals, true);
      EXPECT_EQ(dryTold, Act(realList, act, &realTotals));
      EXPECT_EQ(dryTotals.Acted, realTotals.Acted);
      EXPECT_EQ(dryTotals.Left, realTotals.Left);
      EXPECT_EQ(dryTotals.BytesFreed, realTotals.BytesFreed);
    }
  }
}

#ifdef _WIN32
// A copy with two names, deleted: on a local drive its second name is told as
// another name of the first and counted with it; on a network drive, which
// may give a closed file's id to another, each name is a file of its own.
// Either way the file's size is freed once, with its last name.
TEST(GroupActs, OnANetworkDriveACopysNamesAreNeverKnownAgainByTheirId) {
  const fs::path network = NetworkDriveRoot();
  if (network.empty()) GTEST_SKIP() << NoNetworkDrive;
  for (bool onNetwork : {false, true}) {
    SCOPED_TRACE(onNetwork ? "network drive" : "local drive");
    TempTree tree(onNetwork ? network : fs::temp_directory_path());
    tree.Write("a", "same");
    fs::create_hard_link(tree.Write("b", "same"), tree.At("b-too"));
    Listener listener;
    ActSettings settings;
    settings.Act = GroupActDelete;
    ActTotals totals = ActOnGroups(ListOf(tree, {{"a", "b", "b-too"}}), settings, Listener::Take, &listener);
    EXPECT_EQ(listener.Tellings,
              (std::vector<Telling>{
                  {0, OutcomeKept, LeftNone}, {1, OutcomeDeleted, LeftNone}, {2, OutcomeDeleted, LeftNone}}));
    EXPECT_EQ(totals.Acted, onNetwork ? 2u : 1u);
    EXPECT_EQ(totals.BytesFreed, 4u);
    EXPECT_FALSE(fs::exists(tree.At("b")));
    EXPECT_FALSE(fs::exists(tree.At("b-too")));
    EXPECT_EQ(ReadWholeFile(tree.At("a")), "same");
  }
}
#endif

#ifndef _WIN32
// Where the file system gives no file ids, each copy is still told from the
// kept file, which is held meanwhile so that a second name of it cannot be
// opened, and counted as a file of its own, in the dry run as in the run.
TEST(GroupActs, FilesWithoutIdsAreActedOnAndCountedOneByOne) {
  for (GroupAct act : BothActs) {
    for (bool dryRun : {true, false}) {
      SCOPED_TRACE(testing::Message() << (act == GroupActDelete ? "delete" : "link") << (dryRun ? ", dry run" : ""));
      TempTree tree;
      fs::path kept = tree.Write("a", "same");
      fs::create_hard_link(kept, tree.At("a-too"));
      tree.Write("b", "same");
      tree.Write("c", "same");
      GroupList list = ListOf(tree, {{"a", "b", "a-too", "c"}});
      SetPlatformCallHook([](PlatformCall call, void*) { return static_cast<int>(call == CallFileIndex); }, nullptr);
      ActTotals totals;
      std::vector<Telling> told = Act(list, act, &totals, dryRun);
      SetPlatformCallHook(nullptr, nullptr);
      EXPECT_EQ(told, (std::vector<Telling>{{0, OutcomeKept, LeftNone},
                                            {1, Done(act), LeftNone},
                                            {2, OutcomeLeft, LeftInUse},
                                            {3, Done(act), LeftNone}}));
      EXPECT_EQ(totals.Acted, 2u);
      EXPECT_EQ(totals.BytesFreed, 8u);
      EXPECT_EQ(ReadWholeFile(tree.At("a-too")), "same");
      EXPECT_TRUE(fs::equivalent(kept, tree.At("a-too")));
      for (const char* copy : {"b", "c"}) {
        if (dryRun) {
          EXPECT_FALSE(fs::equivalent(kept, tree.At(copy))) << copy;
        } else {
          ExpectActedOn(act, kept, tree.At(copy));
        }
      }
    }
  }
}

namespace {

std::vector<Telling> ActWith(CallPlan& plan, const GroupList& list, GroupAct act) {
  InstalledPlan installed(plan);
  return Act(list, act);
}

}  // namespace

TEST(GroupActs, ACopyChangedJustBeforeItsOpenIsLeft) {
  for (GroupAct act : BothActs) {
    SCOPED_TRACE(act);
    TempTree tree;
    for (const char* name : {"kept", "copy", "second"}) tree.Write(name, ThreeChunks());
    GroupList list = ListOf(tree, {{"kept", "copy", "second"}});
    CallPlan plan{.call = CallCreateFile, .on = tree.At("copy"), .before = [&] {
                    tree.Write("copy", ThreeChunksButTheSecond());
                  }};
    std::vector<Telling> expected = {
        {0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftDiffers}, {2, Done(act), LeftNone}};
    EXPECT_EQ(ActWith(plan, list, act), expected);
    EXPECT_EQ(ReadWholeFile(tree.At("copy")), ThreeChunksButTheSecond());
    EXPECT_EQ(PlatformOpenHandleCount(), 0);
  }
}

TEST(GroupActs, TheKeptFileStaysOutOfWritersReachWhileALinkTakesTheCopysPlace) {
  TempTree tree;
  for (const char* name : {"kept", "copy"}) tree.Write(name, "same");
  bool writable = true;
  CallPlan plan{
      .call = CallMoveFile, .on = tree.At("copy"), .before = [&] { writable = OpensForWriting(tree.At("kept")); }};
  std::vector<Telling> expected = {{0, OutcomeKept, LeftNone}, {1, OutcomeLinked, LeftNone}};
  EXPECT_EQ(ActWith(plan, ListOf(tree, {{"kept", "copy"}}), GroupActLink), expected);
  EXPECT_EQ(plan.seen, 1);
  EXPECT_FALSE(writable);
  EXPECT_TRUE(fs::equivalent(tree.At("kept"), tree.At("copy")));
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}

TEST(GroupActs, AFailedActIsToldAndTheRestGoesOn) {
  struct Case {
    const char* name;
    GroupAct act;
    PlatformCall call;
    LeftReason reason;
  };
  const Case cases[] = {
      {"delete", GroupActDelete, CallRemoveName, LeftDeleteFailed},
      {"link", GroupActLink, CallCreateHardLink, LeftLinkFailed},
      {"rename over the copy", GroupActLink, CallMoveFile, LeftLinkFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    for (const char* name : {"kept", "copy", "second"}) tree.Write(name, "same");
    CallPlan plan{.call = c.call, .fail = true};
    std::vector<Telling> expected = {
        {0, OutcomeKept, LeftNone}, {1, OutcomeLeft, c.reason}, {2, Done(c.act), LeftNone}};
    EXPECT_EQ(ActWith(plan, ListOf(tree, {{"kept", "copy", "second"}}), c.act), expected);
    EXPECT_EQ(ReadWholeFile(tree.At("copy")), "same");
    EXPECT_FALSE(fs::equivalent(tree.At("kept"), tree.At("copy")));
    ExpectActedOn(c.act, tree.At("kept"), tree.At("second"));
    ExpectOnlyFiles(tree.Root(), c.act == GroupActDelete ? 2 : 3);
    EXPECT_EQ(PlatformOpenHandleCount(), 0);
  }
}

TEST(GroupActs, AKeptFileThatCannotBeReadLeavesEveryCopy) {
  TempTree tree;
  for (const char* name : {"kept", "copy", "second"}) tree.Write(name, "same");
  // Every read fails.
  SetPlatformCallHook([](PlatformCall call, void*) { return static_cast<int>(call == CallReadFile); }, nullptr);
  ActTotals totals;
  std::vector<Telling> told = Act(ListOf(tree, {{"kept", "copy", "second"}}), GroupActDelete, &totals);
  SetPlatformCallHook(nullptr, nullptr);
  std::vector<Telling> expected = {
      {0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftDiffers}, {2, OutcomeLeft, LeftDiffers}};
  EXPECT_EQ(told, expected);
  EXPECT_EQ(totals.Left, 2u);
  ExpectOnlyFiles(tree.Root(), 3);
}

// Another program changing the tree at the worst moment of an act: each row
// names the act, the call before which the step runs, and what must stand
// afterwards. The tree: copy/f is kept, keep/f is its copy, and victim/f,
// outside, is a file no act may ever touch; a swap puts a link to victim in
// keep's place.
TEST(GroupActs, AnotherProgramChangingTheTreeMidActCostsNoFile) {
  struct Case {
    const char* name;
    GroupAct act;
    PlatformCall call;
    const char* on;  // the file or folder the call is on, or null: the first call of its kind
    int nth;         // among those calls
    std::function<void(TempTree&)> step;
    FileOutcome copyOutcome;
    LeftReason copyReason;
  };
  auto swapForLink = [](TempTree& t) {
    fs::rename(t.At("t/keep"), t.At("t/keep.real"));
    fs::create_directory_symlink(t.At("victim"), t.At("t/keep"));
  };
  // The copy's reads: its one chunk, then the read of nothing that ends the
  // comparison, after the kept file's.
  const int CopysLastRead = 2;
  const Case cases[] = {
      {"folder swapped between the check and the removal", GroupActDelete, CallRemoveName, nullptr, 1, swapForLink,
       OutcomeDeleted, LeftNone},
      {"folder swapped before the copy's open", GroupActDelete, CallCreateFile, "t/keep", 1, swapForLink, OutcomeLeft,
       LeftSizeChanged},
      {"folder swapped before the link", GroupActLink, CallCreateHardLink, nullptr, 1, swapForLink, OutcomeLinked,
       LeftNone},
      {"folder swapped before the rename", GroupActLink, CallMoveFile, "t/keep/f", 1, swapForLink, OutcomeLinked,
       LeftNone},
      {"kept file removed before the copy's open", GroupActDelete, CallCreateFile, "t/keep", 1,
       [](TempTree& t) { fs::remove(t.At("t/copy/f")); }, OutcomeLeft, LeftKeptUnavailable},
      {"kept file rewritten at its size after its last read", GroupActDelete, CallReadFile, "t/keep/f", CopysLastRead,
       [](TempTree& t) { t.Write("t/copy/f", "SAME"); }, OutcomeLeft, LeftKeptUnavailable},
      {"copy rewritten at its size after its last read", GroupActDelete, CallReadFile, "t/keep/f", CopysLastRead,
       [](TempTree& t) { t.Write("t/keep/f", "SAME"); }, OutcomeLeft, LeftChanged},
      {"copy's name given to another file before the rename", GroupActLink, CallMoveFile, "t/keep/f", 1,
       [](TempTree& t) {
         t.Write("t/keep/other", "same");
         fs::rename(t.At("t/keep/other"), t.At("t/keep/f"));
       },
       OutcomeLeft, LeftChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("t/copy/f", "same");
    tree.Write("t/keep/f", "same");
    tree.Write("victim/f", "UNIQUE other");
    GroupList list = ListOf(tree, {{"t/copy/f", "t/keep/f"}});
    CallPlan plan{.call = c.call, .nth = c.nth, .on = c.on != nullptr ? tree.At(c.on) : fs::path(), .before = [&] {
                    c.step(tree);
                  }};
    std::vector<Telling> expected = {{0, OutcomeKept, LeftNone}, {1, c.copyOutcome, c.copyReason}};
    EXPECT_EQ(ActWith(plan, list, c.act), expected);
    // The point was met: a step that never ran tested nothing.
    EXPECT_TRUE(plan.Reached());
    EXPECT_EQ(ReadWholeFile(tree.At("victim/f")), "UNIQUE other");
    EXPECT_EQ(fs::hard_link_count(tree.At("victim/f")), 1u);
    // One file of the group's contents is still there, whatever else happened.
    size_t same = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree.Root())) {
      if (entry.is_symlink() || !entry.is_regular_file()) continue;
      EXPECT_EQ(entry.path().filename().string().rfind("~pomiruka", 0), std::string::npos) << entry.path();
      same += ReadWholeFile(entry.path()) == "same";
    }
    EXPECT_GE(same, 1u);
    EXPECT_EQ(PlatformOpenHandleCount(), 0);
  }
}

// A rename in the copy's folder at either instant of a delete: before the
// copy's name is moved to the temporary one (another file, or an editor's
// newly saved version, given the name), and after it, before the removal.
// Only the compared file is ever removed; any other goes back to its name, or,
// when that was taken again, stays under the temporary name, and is told.
TEST(GroupActs, ARenameInTheCopysFolderDuringADeleteRemovesOnlyTheComparedFile) {
  struct Steps {
    std::function<void()> BeforeMove, AfterMove;
    bool FailRemoval = false;
    static int Hook(PlatformCall call, void* context) {
      auto* self = static_cast<Steps*>(context);
      auto& step = call == CallRemoveName ? self->BeforeMove : self->AfterMove;
      if ((call != CallRemoveName && call != CallRemoveTemporaryName) || !step) return 0;
      step();
      step = nullptr;
      return call == CallRemoveTemporaryName && self->FailRemoval;
    }
  };
  struct Case {
    const char* name;
    std::function<void(TempTree&)> beforeMove, afterMove;
    bool failRemoval;
    LeftReason reason;
    std::vector<std::pair<std::string, std::string>> after;  // every file left, by name ("~": the temporary one)
  };
  auto otherFileOnTheName = [](TempTree& t) {
    fs::rename(t.At("copy"), t.At("moved"));
    t.Write("report.doc", "the report");
    fs::rename(t.At("report.doc"), t.At("copy"));
  };
  auto savedOverTheName = [](TempTree& t) {
    t.Write("copy.new", "saved anew");
    fs::rename(t.At("copy.new"), t.At("copy"));
  };
  const Case cases[] = {
      {"another file renamed onto the name",
       otherFileOnTheName,
       nullptr,
       false,
       LeftChanged,
       {{"copy", "the report"}, {"kept", "same"}, {"moved", "same"}}},
      {"a new version saved over the name",
       savedOverTheName,
       nullptr,
       false,
       LeftChanged,
       {{"copy", "saved anew"}, {"kept", "same"}}},
      {"a new version saved onto the name once moved",
       nullptr,
       savedOverTheName,
       false,
       LeftNone,
       {{"copy", "saved anew"}, {"kept", "same"}}},
      {"the name taken twice",
       otherFileOnTheName,
       [](TempTree& t) { t.Write("copy", "third"); },
       false,
       LeftUnderTemporaryName,
       {{"copy", "third"}, {"kept", "same"}, {"moved", "same"}, {"~", "the report"}}},
      {"the removal refused", nullptr, [](TempTree&) {}, true, LeftDeleteFailed, {{"copy", "same"}, {"kept", "same"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    for (const char* name : {"kept", "copy"}) tree.Write(name, "same");
    GroupList list = ListOf(tree, {{"kept", "copy"}});
    Steps steps;
    if (c.beforeMove) steps.BeforeMove = [&] { c.beforeMove(tree); };
    if (c.afterMove) steps.AfterMove = [&] { c.afterMove(tree); };
    steps.FailRemoval = c.failRemoval;
    struct Told {
      Listener Tellings;
      std::string TemporaryName;
      static void Take(const GroupList& list, const FileAct& act, void* context) {
        auto* self = static_cast<Told*>(context);
        Listener::Take(list, act, &self->Tellings);
        for (LPCWSTR c = act.TemporaryName; c != nullptr && *c != 0; ++c) self->TemporaryName += static_cast<char>(*c);
      }
    } told;
    ActSettings settings;
    settings.Act = GroupActDelete;
    SetPlatformCallHook(Steps::Hook, &steps);
    ActOnGroups(list, settings, Told::Take, &told);
    SetPlatformCallHook(nullptr, nullptr);
    const std::string& temporaryName = told.TemporaryName;
    std::vector<Telling> expected = {{0, OutcomeKept, LeftNone},
                                     {1, c.reason == LeftNone ? OutcomeDeleted : OutcomeLeft, c.reason}};
    EXPECT_EQ(told.Tellings.Tellings, expected);
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : fs::directory_iterator(tree.Root())) {
      std::string name = entry.path().filename().string();
      if (name.rfind("~pomiruka-", 0) == 0) {
        EXPECT_EQ(name, temporaryName);
        name = "~";
      }
      found.emplace_back(name, ReadWholeFile(entry.path()));
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.after);
    EXPECT_EQ(c.reason == LeftUnderTemporaryName, !temporaryName.empty());
    EXPECT_EQ(PlatformOpenHandleCount(), 0);
  }
}

// Names made beforehand in a shared folder, in the old numbered form and in
// the new one, neither block an act nor make its dry run say other than the
// run: each temporary name is drawn at random, never the same twice, and only
// the copy's own is ever gone.
TEST(GroupActs, TemporaryNamesAreRandomSoNamesMadeBeforehandBlockNothing) {
  for (GroupAct act : BothActs) {
    SCOPED_TRACE(act);
    TempTree tree;
    std::vector<std::string> squatted;
    for (int i = 0; i < 200; ++i) squatted.push_back("~pomiruka-" + std::to_string(i) + ".tmp");
    for (const char* name : {"~pomiruka-0000000000000000.tmp", "~pomiruka-ffffffffffffffff.tmp"}) {
      squatted.push_back(name);
    }
    for (const std::string& name : squatted) tree.Write(name, "someone else's");
    for (const char* name : {"kept", "copy", "second"}) tree.Write(name, "same");
    GroupList list = ListOf(tree, {{"kept", "copy", "second"}});
    std::vector<Telling> expected = {{0, OutcomeKept, LeftNone}, {1, Done(act), LeftNone}, {2, Done(act), LeftNone}};
    EXPECT_EQ(Act(list, act, nullptr, true), expected);
    // While each act's temporary name stands, it is looked at.
    struct Seen {
      const TempTree& Tree;
      const std::vector<std::string>& Squatted;
      std::vector<std::string> Names;
      static int Hook(PlatformCall call, void* context) {
        auto* self = static_cast<Seen*>(context);
        if (call != CallMoveFile && call != CallRemoveTemporaryName) return 0;
        for (const auto& entry : fs::directory_iterator(self->Tree.Root())) {
          std::string name = entry.path().filename().string();
          if (name.rfind("~pomiruka-", 0) == 0 &&
              std::find(self->Squatted.begin(), self->Squatted.end(), name) == self->Squatted.end()) {
            self->Names.push_back(name);
          }
        }
        return 0;
      }
    } seen{tree, squatted, {}};
    SetPlatformCallHook(Seen::Hook, &seen);
    EXPECT_EQ(Act(list, act), expected);
    SetPlatformCallHook(nullptr, nullptr);
    ASSERT_EQ(seen.Names.size(), 2u);
    EXPECT_NE(seen.Names[0], seen.Names[1]);
    for (const std::string& name : seen.Names) {
      SCOPED_TRACE(name);
      EXPECT_EQ(name.size(), std::string("~pomiruka-").size() + 16 + std::string(".tmp").size());
      EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 10), name.size() - 4);
      EXPECT_TRUE(IsLinkTemporaryName(ToWide(tree.At(name)).c_str()));
    }
    for (const std::string& name : squatted) EXPECT_EQ(ReadWholeFile(tree.At(name)), "someone else's") << name;
    ExpectActedOn(act, tree.At("kept"), tree.At("copy"));
    ExpectActedOn(act, tree.At("kept"), tree.At("second"));
    EXPECT_EQ(PlatformOpenHandleCount(), 0);
  }
}

// The kept file removed by another program while the first copy goes: the
// next copies are left, so one file of the contents stays.
TEST(GroupActs, AKeptFileThatVanishesMidwayLeavesTheRestOfItsGroup) {
  TempTree tree;
  for (const char* name : {"a", "b", "c"}) tree.Write(name, "only");
  CallPlan plan{.call = CallRemoveName, .before = [&] { fs::remove(tree.At("b")); }};
  // Removed at the very moment the copy's name goes aside, the kept file is
  // missed once the copy's name is aside, and the copy gets its name back.
  std::vector<Telling> expected = {
      {0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftKeptUnavailable}, {2, OutcomeLeft, LeftKeptUnavailable}};
  EXPECT_EQ(ActWith(plan, ListOf(tree, {{"b", "c", "a"}}), GroupActDelete), expected);
  EXPECT_EQ(ReadWholeFile(tree.At("a")), "only");
  EXPECT_EQ(ReadWholeFile(tree.At("c")), "only");
}

// The same for a trash and for a move on the copy's own mount: the kept
// file, removed just before the copy's rename into the trash or the folder it
// goes to, is missed once the copy lies there, and the copy is put back under
// its own name (a trash's record goes too).
TEST(GroupActs, ATrashOrMoveWhoseKeptFileVanishesMidwayPutsTheCopyBack) {
  for (GroupAct act : {GroupActTrash, GroupActMove}) {
    SCOPED_TRACE(act);
    TempTree tree;
    for (const char* name : {"search/a", "search/b", "search/c"}) tree.Write(name, "only");
    fs::create_directories(tree.At("aside"));
    ScopedVariable home("HOME", tree.At("home").string()), data("XDG_DATA_HOME", tree.At("home/data").string());
    CallPlan plan{.call = CallMoveFile, .before = [&] { fs::remove(tree.At("search/b")); }};
    ActSettings settings;
    settings.Act = act;
    settings.Keep.SearchedFolders = {ToWide(tree.At("search"))};
    const std::basic_string<WCHAR> aside = ToWide(tree.At("aside"));
    if (act == GroupActMove) settings.MoveTo = aside;
    Listener listener;
    {
      InstalledPlan installed(plan);
      ActOnGroups(ListOf(tree, {{"search/b", "search/c", "search/a"}}), settings, Listener::Take, &listener);
    }
    std::vector<Telling> expected = {
        {0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftKeptUnavailable}, {2, OutcomeLeft, LeftKeptUnavailable}};
    EXPECT_EQ(listener.Tellings, expected);
    EXPECT_EQ(ReadWholeFile(tree.At("search/a")), "only");
    EXPECT_EQ(ReadWholeFile(tree.At("search/c")), "only");
    std::vector<fs::path> elsewhere;
    for (const char* folder : {"aside", "home"}) {
      if (!fs::exists(tree.At(folder))) continue;
      for (const auto& entry : fs::recursive_directory_iterator(tree.At(folder))) {
        if (entry.is_regular_file()) elsewhere.push_back(entry.path());
      }
    }
    EXPECT_EQ(elsewhere, std::vector<fs::path>{});
  }
}

namespace {
extern "C" void TakeSignalAsAbort(int) { AbortFlag.store(1); }
}  // namespace

// Signals that end a process wait while a link's temporary name exists; each
// then stops the acts between two files, as the program's handler does.
TEST(GroupActs, SignalsWhileLinkingStopAfterTheRenameAndLeaveNoTemporaryName) {
  struct sigaction action = {}, before[3];
  action.sa_handler = TakeSignalAsAbort;
  sigemptyset(&action.sa_mask);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &action, &before[i]);
  TempTree tree;
  for (const char* name : {"kept", "first", "second"}) tree.Write(name, "same");
  bool abortSeenInside = true;
  CallPlan plan{.call = CallMoveFile, .before = [&] {
                  for (int signal : signals) raise(signal);
                  abortSeenInside = AbortFlag.load() != 0;
                }};
  ActTotals totals;
  std::vector<Telling> told;
  {
    InstalledPlan installed(plan);
    told = Act(ListOf(tree, {{"kept", "first", "second"}}), GroupActLink, &totals);
  }
  bool aborted = AbortFlag.exchange(0) != 0;
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &before[i], nullptr);
  EXPECT_FALSE(abortSeenInside);
  EXPECT_TRUE(aborted);
  std::vector<Telling> expected = {{0, OutcomeKept, LeftNone}, {1, OutcomeLinked, LeftNone}};
  EXPECT_EQ(told, expected);
  EXPECT_TRUE(totals.Stopped);
  EXPECT_TRUE(fs::equivalent(tree.At("kept"), tree.At("first")));
  EXPECT_EQ(fs::hard_link_count(tree.At("second")), 1u);
  ExpectOnlyFiles(tree.Root(), 3);
}

namespace {

bool SetAttribute(const fs::path& path, const char* name, const std::string& value) {
  return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// An access ACL as the kernel stores it: the mode's own entries 0644, and
// read for user nobody under a mask of read, which leaves the mode as it is.
std::string ReadingForNobody() {
  struct Entry {
    uint16_t Tag, Permissions;
    uint32_t Id;
  };
  const uint32_t version = 2, none = 0xFFFFFFFFu;
  const Entry entries[] = {{0x01, 6, none}, {0x02, 4, 65534}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 4, none}};
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return value;
}

// File capabilities, revision 2: CAP_NET_RAW (13) permitted and effective.
std::string NetRawCapability() {
  const uint32_t data[5] = {0x02000000u | 1u, 1u << 13, 0, 0, 0};
  return std::string(reinterpret_cast<const char*>(data), sizeof data);
}

bool AddInodeFlag(const fs::path& path, int flag) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags |= flag, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  close(fd);
  return set;
}

}  // namespace

// Root may link one user's file over another's: the copy's name would then
// give its owner the kept file's owner and permissions.
TEST(GroupActs, LinkLeavesACopyOfAnotherOwnerOrPermissions) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> change;  // false: not possible here
  };
  const Case cases[] = {
      {"permissions", [](const fs::path& p) { return chmod(p.c_str(), 0600) == 0; }},
      {"owner", [](const fs::path& p) { return geteuid() == 0 && chown(p.c_str(), 65534, 65534) == 0; }},
      {"an extra ACL entry, u:nobody:r",
       [](const fs::path& p) { return SetAttribute(p, "system.posix_acl_access", ReadingForNobody()); }},
      {"a file capability, cap_net_raw=ep",
       [](const fs::path& p) { return SetAttribute(p, "security.capability", NetRawCapability()); }},
      {"an inode flag, no-dump", [](const fs::path& p) { return AddInodeFlag(p, FS_NODUMP_FL); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    for (const char* name : {"kept", "copy", "second"}) tree.Write(name, "same");
    chmod(tree.At("kept").c_str(), 0644);
    chmod(tree.At("second").c_str(), 0644);
    if (!c.change(tree.At("copy"))) {
      std::cout << "[  SKIPPED ] " << c.name << ": cannot be changed by this user\n";
      continue;
    }
    std::vector<Telling> expected = {
        {0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftOwnerDiffers}, {2, OutcomeLinked, LeftNone}};
    EXPECT_EQ(Act(ListOf(tree, {{"kept", "copy", "second"}}), GroupActLink), expected);
    EXPECT_EQ(Act(ListOf(tree, {{"kept", "copy"}}), GroupActLink, nullptr, true),
              std::vector<Telling>({{0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftOwnerDiffers}}));
    EXPECT_EQ(fs::hard_link_count(tree.At("copy")), 1u);
    // Deleting gives nobody's name to anyone, but takes a file from its
    // owner only when asked to across owners.
    bool otherOwner = std::string(c.name) == "owner";
    EXPECT_EQ(
        Act(ListOf(tree, {{"kept", "copy"}}), GroupActDelete),
        std::vector<Telling>({{0, OutcomeKept, LeftNone},
                              {1, otherOwner ? OutcomeLeft : OutcomeDeleted, otherOwner ? LeftOtherOwner : LeftNone}}));
    if (otherOwner) {
      Listener listener;
      ActSettings settings;
      settings.Act = GroupActDelete;
      settings.AcrossOwners = true;
      ActOnGroups(ListOf(tree, {{"kept", "copy"}}), settings, Listener::Take, &listener);
      EXPECT_EQ(listener.Tellings, std::vector<Telling>({{0, OutcomeKept, LeftNone}, {1, OutcomeDeleted, LeftNone}}));
    }
    EXPECT_FALSE(fs::exists(tree.At("copy")));
  }
}

// A link's temporary name is made only in a folder no other user may take
// names from: else another could move that name away and hold a name of the
// kept file for good. A sticky folder that root owns is such a folder.
TEST(GroupActs, LinkLeavesACopyInAFolderOtherUsersMayWrite) {
  struct Case {
    const char* name;
    fs::perms mode;
    bool otherOwner;  // the folder owned by another user (root only)
    bool linked;
  };
  const Case cases[] = {
      {"0755", fs::perms(0755), false, true},
      {"0700", fs::perms(0700), false, true},
      {"group-writable 0775", fs::perms(0775), false, false},
      {"group-writable with its group kept 02770", fs::perms(02770), false, false},
      {"everyone's 0777", fs::perms(0777), false, false},
      {"sticky 01777", fs::perms(01777), false, true},
      {"another user's 0755", fs::perms(0755), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("shared/kept", "same");
    tree.Write("shared/copy", "same");
    if (c.otherOwner && (geteuid() != 0 || chown(tree.At("shared").c_str(), 65534, 65534) != 0)) {
      std::cout << "[  SKIPPED ] " << c.name << ": needs root\n";
      continue;
    }
    fs::permissions(tree.At("shared"), c.mode);
    Telling told = {1, c.linked ? OutcomeLinked : OutcomeLeft, c.linked ? LeftNone : LeftFolderOpenToOthers};
    std::vector<Telling> expected = {{0, OutcomeKept, LeftNone}, told};
    GroupList list = ListOf(tree, {{"shared/kept", "shared/copy"}});
    EXPECT_EQ(Act(list, GroupActLink, nullptr, true), expected);
    EXPECT_EQ(Act(list, GroupActLink), expected);
    EXPECT_EQ(fs::equivalent(tree.At("shared/kept"), tree.At("shared/copy")), c.linked);
    fs::permissions(tree.At("shared"), fs::perms(0755));
  }
}

// A link joins two names into one file: whoever may reach either reads and
// writes both. Two names reached by different users, as the folders on
// their way let them pass, stay two files: those above a searched folder too.
TEST(GroupActs, LinkLeavesACopyWhoseNameOthersReachWhileTheKeptFilesTheyMayNot) {
  struct Case {
    const char* name;
    fs::perms keptFolder, copyFolder;
    LeftReason reason;
    bool eachSearched = false;  // a/deep and b/deep searched, not the tree
  };
  const Case cases[] = {
      {"both open", fs::perms(0755), fs::perms(0755), LeftNone},
      {"both private to their owner", fs::perms(0700), fs::perms(0700), LeftNone},
      {"a private draft and its public copy", fs::perms(0700), fs::perms(0755), LeftReachDiffers},
      {"a public file and a copy in a private folder", fs::perms(0755), fs::perms(0700), LeftReachDiffers},
      {"open to the group only, and to everyone", fs::perms(0750), fs::perms(0755), LeftReachDiffers},
      {"a private draft and its public copy, below two searched folders", fs::perms(0700), fs::perms(0755),
       LeftReachDiffers, true},
      {"both open, below two searched folders", fs::perms(0755), fs::perms(0755), LeftNone, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("a/deep/kept", "same");
    tree.Write("b/deep/copy", "same");
    fs::permissions(tree.At("a"), c.keptFolder);
    fs::permissions(tree.At("b"), c.copyFolder);
    GroupList list = ListOf(tree, {{"a/deep/kept", "b/deep/copy"}});
    ActSettings settings;
    settings.Act = GroupActLink;
    settings.Keep.SearchedFolders = {ToWide(tree.Root())};
    if (c.eachSearched) settings.Keep.SearchedFolders = {ToWide(tree.At("a/deep")), ToWide(tree.At("b/deep"))};
    for (bool dryRun : {true, false}) {
      SCOPED_TRACE(dryRun ? "dry run" : "run");
      settings.DryRun = dryRun;
      Listener listener;
      ActOnGroups(list, settings, Listener::Take, &listener);
      std::vector<Telling> expected = {{0, OutcomeKept, LeftNone},
                                       {1, c.reason == LeftNone ? OutcomeLinked : OutcomeLeft, c.reason}};
      EXPECT_EQ(listener.Tellings, expected);
    }
    EXPECT_EQ(fs::equivalent(tree.At("a/deep/kept"), tree.At("b/deep/copy")), c.reason == LeftNone);
    fs::permissions(tree.At("a"), fs::perms(0755));
    fs::permissions(tree.At("b"), fs::perms(0755));
  }
}

// A clone keeps every file a file of its own and shares the kept file's
// blocks where the file system can; a second run finds it made.
TEST(GroupActs, CloneSharesBlocksWhereTheFileSystemCanAndSaysWhereNot) {
  struct Case {
    const char* kind;
    const char* options;
    bool shares;
  };
  const Case cases[] = {{"btrfs", "", true}, {"xfs", "-m reflink=1", true}, {"ext4", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    LoopMountedImage image(c.kind, c.options);
    if (!image.Mounted()) {
      std::cout << "[  SKIPPED ] " << c.kind << ": " << image.WhyNot() << "\n";
      continue;
    }
    std::string bytes(3 * 65536 + 100, 'c');
    std::string other = bytes;
    other[7] = 'X';
    for (const char* name : {"kept", "copy", "differs"}) {
      std::ofstream(image.Root() / name, std::ios::binary) << (std::string(name) == "differs" ? other : bytes);
    }
    chmod((image.Root() / "copy").c_str(), 0600);
    const auto copyTime = fs::last_write_time(image.Root() / "copy");
    GroupList list;
    uint32_t id = 1;
    for (const char* name : {"kept", "copy", "differs"}) {
      FileRecord record{};
      WideString path = ToWide(image.Root() / name);
      path.copy(record.Path, path.size());
      record.Size = bytes.size();
      record.Group = id;
      list.Add(record);
    }
    ActTotals dryTotals, totals;
    FileOutcome done = c.shares ? OutcomeCloned : OutcomeLeft;
    LeftReason why = c.shares ? LeftNone : LeftCannotShare;
    std::vector<Telling> expected = {
        {0, OutcomeKept, LeftNone}, {1, done, why}, {2, OutcomeLeft, c.shares ? LeftDiffers : LeftCannotShare}};
    EXPECT_EQ(Act(list, GroupActClone, &dryTotals, true), expected);
    EXPECT_EQ(Act(list, GroupActClone, &totals), expected);
    EXPECT_EQ(totals.Acted, c.shares ? 1u : 0u);
    EXPECT_EQ(ReadWholeFile(image.Root() / "copy"), bytes);
    EXPECT_EQ(fs::status(image.Root() / "copy").permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::last_write_time(image.Root() / "copy"), copyTime);
    EXPECT_EQ(fs::hard_link_count(image.Root() / "copy"), 1u);
    if (c.shares) {
      std::vector<Telling> again = {
          {0, OutcomeKept, LeftNone}, {1, OutcomeAlreadyShared, LeftNone}, {2, OutcomeLeft, LeftDiffers}};
      EXPECT_EQ(Act(list, GroupActClone, &totals), again);
      EXPECT_EQ(totals.AlreadyShared, 1u);
      EXPECT_EQ(totals.Acted, 0u);
    }
  }
}
#endif

#ifndef _WIN32
// One file seen through two file systems, an overlay's merged folder and its
// upper or lower one, or a FUSE view and the folder beneath: the two names
// differ in device, and removing either would take the file from both. Each
// is left as the kept file under another name, whichever is kept; and where
// one lies on such a file system and the other on the device beneath it, two
// files are taken for one, since that cannot be told apart.
TEST(GroupActs, OneFileSeenThroughTwoFileSystemsIsLeftAsTheKeptFile) {
  struct Case {
    const char* name;
    const char* kind;   // "overlay" or "bindfs"
    const char* first;  // the two names of the file, each kept in turn
    const char* second;
  };
  const Case cases[] = {
      {"overlay upper and merged", "overlay", "upper/thesis.txt", "merged/thesis.txt"},
      {"overlay lower and merged", "overlay", "lower/notes.txt", "merged/notes.txt"},
      {"another file beside it beneath the overlay", "overlay", "upper/copy.txt", "merged/notes.txt"},
      {"bindfs view and the folder beneath", "bindfs", "lower/notes.txt", "merged/notes.txt"},
  };
  for (const Case& c : cases) {
    for (bool firstKept : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (firstKept ? ", first kept" : ", second kept"));
      TempTree tree;
      tree.Write("lower/notes.txt", "same");
      tree.Write("upper/thesis.txt", "same");
      tree.Write("upper/copy.txt", "same");
      for (const char* folder : {"work", "merged"}) fs::create_directories(tree.At(folder));
      auto mountIt = [&] {
        if (std::string(c.kind) == "bindfs") {
          return TestMount::ByProgram("bindfs", {tree.At("lower").string(), tree.At("merged").string()},
                                      tree.At("merged"));
        }
        return TestMount("overlay", "overlay", tree.At("merged"),
                         "lowerdir=" + tree.At("lower").string() + ",upperdir=" + tree.At("upper").string() +
                             ",workdir=" + tree.At("work").string());
      };
      TestMount mounted = mountIt();
      if (!mounted.Mounted()) {
        std::cout << "[  SKIPPED ] " << c.name << ": " << mounted.WhyNot() << "\n";
        continue;
      }
      GroupList list = firstKept ? ListOf(tree, {{c.first, c.second}}) : ListOf(tree, {{c.second, c.first}});
      std::vector<Telling> expected = {{0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftSeenThroughOther}};
      EXPECT_EQ(Act(list, GroupActDelete), expected);
      // Mounted anew, every name shows the contents still.
      ASSERT_TRUE(mounted.Unmount());
      TestMount again = mountIt();
      ASSERT_TRUE(again.Mounted());
      for (const char* name : {c.first, c.second}) EXPECT_EQ(ReadWholeFile(tree.At(name)), "same") << name;
    }
  }
}
#endif

#ifndef _WIN32
namespace {

// Touches a file each time the acts write a chunk of a copy across file systems.
struct ToucherOnWrite {
  fs::path File;
  static int Hook(PlatformCall call, void* context) {
    if (call != CallWriteFile) return 0;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    utimensat(AT_FDCWD, static_cast<ToucherOnWrite*>(context)->File.c_str(), times, 0);
    return 0;
  }
};

}  // namespace

// A copy written to while it is copied onto another file system is no longer
// what was placed: it stays, and what was placed goes again.
TEST(GroupActs, AMoveAcrossFileSystemsLeavesACopyChangedWhileItWasWrittenOut) {
  TempTree tree;
  tree.Write("search/kept", std::string(300000, 'k'));
  fs::path copy = tree.Write("search/sub/copy", std::string(300000, 'k'));
  fs::create_directories(tree.At("aside"));
  TestMount memory("tmpfs", "tmpfs", tree.At("aside"));
  if (!memory.Mounted()) GTEST_SKIP() << "no tmpfs mount here: " << memory.WhyNot();
  GroupList list = ListOf(tree, {{"search/kept", "search/sub/copy"}});
  ActSettings settings;
  settings.Act = GroupActMove;
  settings.Keep.SearchedFolders = {ToWide(tree.At("search"))};
  settings.MoveTo = ToWide(tree.At("aside"));
  Listener listener;
  ToucherOnWrite toucher{copy};
  SetPlatformCallHook(ToucherOnWrite::Hook, &toucher);
  ActTotals totals = ActOnGroups(list, settings, Listener::Take, &listener);
  SetPlatformCallHook(nullptr, nullptr);
  EXPECT_EQ(listener.Tellings, (std::vector<Telling>{{0, OutcomeKept, LeftNone}, {1, OutcomeLeft, LeftChanged}}));
  EXPECT_EQ(totals.Left, 1u);
  EXPECT_EQ(ReadWholeFile(copy), std::string(300000, 'k'));
  std::vector<fs::path> made;
  for (const auto& entry : fs::recursive_directory_iterator(tree.At("aside"))) {
    if (entry.is_regular_file()) made.push_back(entry.path());
  }
  EXPECT_EQ(made, std::vector<fs::path>{});
}
#endif
