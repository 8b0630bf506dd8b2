// The desktops' trash as its readers see it: a held copy goes to the home
// trash when it lies on the home's file system, else to its mount's top-dir
// trash, with its record made first; the trash tools list it by its old path
// and put it back. HOME and XDG_DATA_HOME point into the test's own folder.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/held_files.h"
#include "platform/posix/call_hooks.h"
#include "platform/move_into.h"
#include "platform/trash.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_mount.h"

namespace fs = std::filesystem;

namespace {

// HOME and XDG_DATA_HOME for one test, put back after it.
class HomeIn {
 public:
  HomeIn(const fs::path& home, const fs::path& data) {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      const char* value = getenv(name);
      saved_.push_back({name, value != nullptr ? value : "", value != nullptr});
    }
    setenv("HOME", home.c_str(), 1);
    if (data.empty()) {
      unsetenv("XDG_DATA_HOME");
    } else {
      setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
  }
  ~HomeIn() {
    for (const Saved& saved : saved_) {
      if (saved.Was) {
        setenv(saved.Name.c_str(), saved.Value.c_str(), 1);
      } else {
        unsetenv(saved.Name.c_str());
      }
    }
  }

 private:
  struct Saved {
    std::string Name, Value;
    bool Was;
  };
  std::vector<Saved> saved_;
};

// Opens the file as the acts hold a copy: with its folder, for deletion.
HeldFile Held(const fs::path& path) {
  HeldFile held;
  EXPECT_TRUE(OpenHeldFile(ToWide(path).c_str(), DELETE, 0, held)) << path;
  return held;
}

// Trashes the file; the path it lies at now, empty on failure.
fs::path Trash(const fs::path& path) {
  HeldFile held = Held(path);
  WCHAR lies[MAX_PATH * 4] = {};
  BOOL done = TrashHeldFile(held, lies, sizeof lies / sizeof lies[0]);
  CloseHeldFile(held);
  return done ? FromWide(lies) : fs::path();
}

// What gio lists of the trash, through its own trash service on a private bus.
std::string GioList() { return ShellOutput("dbus-run-session -- gio trash --list 2>/dev/null"); }

// A path as gio prints it: bytes outside ASCII as \xNN.
std::string GioShown(const fs::path& path) {
  std::string out;
  char escape[8];
  for (unsigned char c : path.string()) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

// A name in the trash as gio's trash:/// address holds it.
std::string TrashUri(const std::string& name) {
  std::string out = "trash:///";
  char escape[8];
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

std::string Uid() { return std::to_string(geteuid()); }

const std::regex DeletionDateLine("DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\n");

}  // namespace

TEST(Trash, ACopyOnTheHomesFileSystemGoesToTheHomeTrashWithItsRecord) {
  TempTree tree;
  HomeIn home(tree.At("home"), tree.At("home/data"));
  struct Case {
    const char* Name;
    const char* Escaped;
  };
  const Case cases[] = {
      {"写真 100%.jpg", "%E5%86%99%E7%9C%9F%20100%25.jpg"},
      {"plain-name_1.txt", "plain-name_1.txt"},
      {"a#b?c&d", "a%23b%3Fc%26d"},
  };
  fs::path trash = tree.At("home/data/Trash");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::path copy = tree.Write(std::string("photos/") + c.Name, c.Name);
    fs::path lies = Trash(copy);
    ASSERT_EQ(lies, trash / "files" / c.Name);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(ReadWholeFile(lies), c.Name);
    std::string record = ReadWholeFile(trash / "info" / (std::string(c.Name) + ".trashinfo"));
    std::string head = "[Trash Info]\nPath=" + tree.At("photos").string() + "/" + c.Escaped + "\n";
    ASSERT_EQ(record.substr(0, head.size()), head);
    EXPECT_TRUE(std::regex_match(record.substr(head.size()), DeletionDateLine)) << record;
  }
  // The trash is the user's alone.
  for (const char* folder : {"", "/files", "/info"}) {
    EXPECT_EQ(fs::status(trash.string() + folder).permissions(), fs::perms::owner_all) << folder;
  }
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}

TEST(Trash, TheTrashToolsListEveryTrashedCopyAndPutItBackByteForByte) {
  if (!HaveProgram("trash-list") || !HaveProgram("gio") || !HaveProgram("dbus-run-session")) {
    GTEST_SKIP() << "trash-cli, gio or dbus-run-session is missing (scripts/install-deps.sh installs them)";
  }
  TempTree tree;
  HomeIn home(tree.At("home"), tree.At("home/data"));
  fs::path first = tree.Write("photos/写真 100%.jpg", std::string(70000, 'p'));
  // gio's restore (2.74) writes a name outside ASCII back as \xNN text, even
  // of what it trashed itself: it puts back a name of ASCII, trash-restore the other.
  fs::path second = tree.Write("other/a 100%.jpg", "second");
  ASSERT_FALSE(Trash(first).empty());
  ASSERT_FALSE(Trash(second).empty());
  std::string listed = ShellOutput("trash-list 2>&1");
  EXPECT_NE(listed.find(" " + first.string() + "\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find(" " + second.string() + "\n"), std::string::npos) << listed;
  std::string gio = GioList();
  EXPECT_NE(gio.find("\t" + GioShown(first) + "\n"), std::string::npos) << gio;
  EXPECT_NE(gio.find("\t" + GioShown(second) + "\n"), std::string::npos) << gio;

  // trash-restore asks which to put back; 0 is the first it lists of that path.
  ShellOutput("cd " + ShellQuoted(first.parent_path()) + " && echo 0 | trash-restore " + ShellQuoted(first) +
              " >/dev/null 2>&1");
  ASSERT_TRUE(fs::exists(first)) << ShellOutput("trash-list 2>&1");
  EXPECT_TRUE(ReadWholeFile(first) == std::string(70000, 'p'));
  // gio restores by the name in the trash.
  for (const std::string& name : NamesIn(tree.At("home/data/Trash/files"))) {
    ShellOutput("dbus-run-session -- gio trash --restore " + ShellQuoted(TrashUri(name)) + " 2>/dev/null");
  }
  EXPECT_EQ(ReadWholeFile(second), "second");
  EXPECT_EQ(NamesIn(tree.At("home/data/Trash/files")), std::vector<std::string>{});
  EXPECT_EQ(NamesIn(tree.At("home/data/Trash/info")), std::vector<std::string>{});
}

TEST(Trash, ANameTakenInEitherFolderOfTheTrashIsNumbered) {
  TempTree tree;
  HomeIn home(tree.At("home"), fs::path());
  fs::path trash = tree.At("home/.local/share/Trash");
  fs::create_directories(trash / "files");
  fs::create_directories(trash / "info");
  // A record without its file, and a file without its record: both names are taken.
  tree.Write("home/.local/share/Trash/info/a.txt.trashinfo", "[Trash Info]\n");
  tree.Write("home/.local/share/Trash/files/a.2.txt", "orphan");
  std::vector<fs::path> lies;
  for (const char* folder : {"x", "y"}) lies.push_back(Trash(tree.Write(std::string(folder) + "/a.txt", folder)));
  EXPECT_EQ(lies, (std::vector<fs::path>{trash / "files/a.3.txt", trash / "files/a.4.txt"}));
  EXPECT_EQ(ReadWholeFile(trash / "files/a.2.txt"), "orphan");
  EXPECT_EQ(ReadWholeFile(trash / "info/a.txt.trashinfo"), "[Trash Info]\n");
  EXPECT_EQ(ReadWholeFile(trash / "files/a.4.txt"), "y");
  EXPECT_NE(ReadWholeFile(trash / "info/a.4.txt.trashinfo").find("Path=" + tree.At("y/a.txt").string() + "\n"),
            std::string::npos);
}

// The record is made first; a rename the system then refuses takes it away
// again, whether a call hook refuses it or the trash's files folder is
// immutable.
TEST(Trash, ARenameThatFailsLeavesTheCopyAndNoRecord) {
  for (bool immutable : {false, true}) {
    SCOPED_TRACE(immutable ? "files/ immutable" : "the rename refused");
    TempTree tree;
    HomeIn home(tree.At("home"), tree.At("data"));
    fs::path copy = tree.Write("photos/a.jpg", "a");
    fs::create_directories(tree.At("data/Trash/files"));
    fs::create_directories(tree.At("data/Trash/info"));
    if (immutable && !SetImmutable(tree.At("data/Trash/files"), true)) {
      std::printf("[  NOTE    ] no immutable folder here (needs CAP_LINUX_IMMUTABLE)\n");
      continue;
    }
    HeldFile held = Held(copy);
    auto failMove = [](PlatformCall call, void*) { return call == CallMoveFile ? 1 : 0; };
    if (!immutable) SetPlatformCallHook(failMove, nullptr);
    WCHAR lies[MAX_PATH] = {};
    BOOL done = TrashHeldFile(held, lies, MAX_PATH);
    SetPlatformCallHook(nullptr, nullptr);
    CloseHeldFile(held);
    if (immutable) SetImmutable(tree.At("data/Trash/files"), false);
    EXPECT_FALSE(done);
    EXPECT_EQ(ReadWholeFile(copy), "a");
    EXPECT_EQ(NamesIn(tree.At("data/Trash/info")), std::vector<std::string>{});
    EXPECT_EQ(NamesIn(tree.At("data/Trash/files")), std::vector<std::string>{});
  }
}

TEST(Trash, ACopyWhoseNameNamesAnotherFileNowIsLeft) {
  TempTree tree;
  HomeIn home(tree.At("home"), tree.At("data"));
  fs::path copy = tree.Write("photos/a.jpg", "a");
  HeldFile held = Held(copy);
  fs::rename(tree.Write("other", "other"), copy);
  WCHAR lies[MAX_PATH] = {};
  EXPECT_FALSE(TrashHeldFile(held, lies, MAX_PATH));
  EXPECT_EQ(GetLastError(), ErrorNameMoved);
  CloseHeldFile(held);
  EXPECT_EQ(ReadWholeFile(copy), "other");
  EXPECT_EQ(NamesIn(tree.At("data/Trash/info")), std::vector<std::string>{});
}

// A second file system: its own top-dir trash, the shared sticky one where
// its administrator made it, never a link in its place.
TEST(Trash, ACopyOnAnotherFileSystemGoesToItsTopDirTrash) {
  struct Case {
    const char* Name;
    const char* Prepare;   // what the administrator made at the top: "", "sticky", "link", "plain"
    const char* Expected;  // the trash folder, below the top
  };
  const std::string uid = Uid();
  const Case cases[] = {
      {"none made", "", ".Trash-"},
      {"sticky .Trash", "sticky", ".Trash/"},
      {"a link in place of .Trash", "link", ".Trash-"},
      {".Trash not sticky", "plain", ".Trash-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempTree tree;
    HomeIn home(tree.At("home"), tree.At("home/data"));
    fs::create_directories(tree.At("mnt"));
    TestMount memory("tmpfs", "tmpfs", tree.At("mnt"));
    if (!memory.Mounted()) GTEST_SKIP() << "no tmpfs mount here: " << memory.WhyNot();
    fs::path top = tree.At("mnt");
    std::string kind = c.Prepare;
    if (kind == "sticky" || kind == "plain") {
      fs::create_directory(top / ".Trash");
      chmod((top / ".Trash").c_str(), kind == "sticky" ? 01777 : 0777);
    } else if (kind == "link") {
      fs::create_directory(tree.At("elsewhere"));
      chmod(tree.At("elsewhere").c_str(), 01777);
      fs::create_directory_symlink(tree.At("elsewhere"), top / ".Trash");
    }
    fs::path copy = tree.Write("mnt/2019/写真 a.jpg", "photo");
    fs::path lies = Trash(copy);
    fs::path folder = top / (std::string(c.Expected) + uid);
    ASSERT_EQ(lies, folder / "files/写真 a.jpg");
    EXPECT_FALSE(fs::exists(copy));
    std::string record = ReadWholeFile(folder / "info/写真 a.jpg.trashinfo");
    EXPECT_EQ(record.substr(0, record.find("DeletionDate")), "[Trash Info]\nPath=2019/%E5%86%99%E7%9C%9F%20a.jpg\n");
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(NamesIn(tree.At("elsewhere")), std::vector<std::string>{});
    if (HaveProgram("trash-list")) {
      std::string listed = ShellOutput("trash-list 2>&1");
      EXPECT_NE(listed.find(" " + copy.string() + "\n"), std::string::npos) << listed;
    }
    EXPECT_TRUE(memory.Unmount());
  }
}

TEST(Trash, AReadOnlyMountOrAFuseViewKeepsItsCopyAndTheCheckSaysSo) {
  TempTree tree;
  HomeIn home(tree.At("home"), tree.At("home/data"));
  fs::path copy = tree.Write("mnt/a.jpg", "photo");
  fs::create_directories(tree.At("ro"));
  TestMount bind("", tree.At("mnt"), tree.At("ro"));
  if (!bind.Mounted()) GTEST_SKIP() << "no bind mount here: " << bind.WhyNot();
  if (mount(nullptr, tree.At("ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << "a bind mount cannot be made read-only here";
  }
  struct Case {
    fs::path Copy;
    ActBarrier Expected;
    int Error;
  };
  std::vector<Case> cases = {{tree.At("ro/a.jpg"), BarrierFolderNotWritable, EROFS}};
  fs::create_directories(tree.At("view"));
  std::optional<TestMount> view;
  if (HaveProgram("bindfs")) {
    view.emplace(TestMount::ByProgram("bindfs", {tree.At("mnt").string(), tree.At("view").string()}, tree.At("view")));
  }
  if (view && view->Mounted()) {
    cases.push_back({tree.At("view/a.jpg"), BarrierTrashView, 0});
  } else {
    std::printf("[  NOTE    ] no FUSE view of a folder here (bindfs)\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Copy.string());
    HeldFile held = Held(c.Copy);
    int error = -1;
    EXPECT_EQ(CheckHeldTrash(held, error), c.Expected);
    EXPECT_EQ(error, c.Error);
    WCHAR lies[MAX_PATH] = {};
    EXPECT_FALSE(TrashHeldFile(held, lies, MAX_PATH));
    EXPECT_EQ(GetLastError(), ErrorNoTrash);
    CloseHeldFile(held);
    EXPECT_EQ(ReadWholeFile(copy), "photo");
  }
  EXPECT_FALSE(fs::exists(tree.At("mnt/.Trash-" + Uid())));
  EXPECT_FALSE(fs::exists(tree.At("home/data/Trash")));
}

TEST(Trash, TheCheckMakesNothingAndFindsWhatTheActWouldMeet) {
  TempTree tree;
  HomeIn home(tree.At("home"), tree.At("home/data"));
  fs::path copy = tree.Write("photos/a.jpg", "a");
  HeldFile held = Held(copy);
  int error = -1;
  EXPECT_EQ(CheckHeldTrash(held, error), BarrierNone);
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(fs::exists(tree.At("home")));
  // A file where the trash's folder would be: no trash can be made there.
  tree.Write("home/data/Trash", "not a folder");
  EXPECT_EQ(CheckHeldTrash(held, error), BarrierNoTrash);
  EXPECT_EQ(error, ENOTDIR);
  WCHAR lies[MAX_PATH] = {};
  EXPECT_FALSE(TrashHeldFile(held, lies, MAX_PATH));
  CloseHeldFile(held);
  EXPECT_EQ(ReadWholeFile(copy), "a");
}

// One file held as the kept file through a FUSE view and as the copy through
// the folder beneath: once the copy lies in the trash, or in the folder it is
// moved to, the kept file's name, looked up afresh, is gone with it, and the
// copy gets its name back (a trash's record goes too). A true copy beside the
// view goes, and the kept file stays.
TEST(Trash, ATrashOrMoveWhoseKeptFileGoesWithTheCopyIsUndone) {
  for (const char* view : {"mergerfs", "unionfs", "bindfs"}) {
    for (bool trash : {true, false}) {
      for (bool oneFile : {true, false}) {
        SCOPED_TRACE(std::string(view) + (trash ? ", to the trash" : ", moved") +
                     (oneFile ? ", one file" : ", a true copy"));
        TempTree tree;
        HomeIn home(tree.At("home"), tree.At("home/data"));
        tree.Write("branch/p", "only");
        tree.Write("beside/p", "only");
        for (const char* folder : {"other", "view", "aside", "home/data"}) fs::create_directories(tree.At(folder));
        TestMount mounted = TestMount::View(view, tree.At("branch"), tree.At("other"), tree.At("view"));
        if (!mounted.Mounted()) {
          std::cout << "[  SKIPPED ] " << view << ": " << mounted.WhyNot() << "\n";
          break;
        }
        const fs::path copyPath = oneFile ? tree.At("branch/p") : tree.At("beside/p");
        HeldFile kept;
        ASSERT_TRUE(OpenHeldFile(ToWide(tree.At("view/p")).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kept))
            << "error " << GetLastError();
        HeldFile copy = Held(copyPath);
        BOOL done = FALSE;
        fs::path lies;
        if (trash) {
          WCHAR path[MAX_PATH * 4] = {};
          done = TrashHeldFile(copy, path, sizeof path / sizeof path[0], &kept);
          lies = FromWide(path);
        } else {
          HANDLE root =
              CreateFileW(ToWide(tree.At("aside")).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
          HANDLE folder = INVALID_HANDLE_VALUE;
          ASSERT_TRUE(ReachMoveFolder(root, TEXT("kept"), true, folder));
          WCHAR name[MAX_PATH] = {};
          done = MoveHeldFileInto(copy, folder, TEXT("p"), name, &kept);
          lies = tree.At("aside/kept") / FromWide(name);
          CloseHandle(folder);
          CloseHandle(root);
        }
        const DWORD error = GetLastError();
        CloseHeldFile(copy);
        CloseHeldFile(kept);
        const fs::path trashInfo = tree.At("home/data/Trash/info");
        const auto records = fs::exists(trashInfo) ? std::distance(fs::directory_iterator(trashInfo), {}) : 0;
        if (oneFile) {
          EXPECT_FALSE(done);
          EXPECT_EQ(error, ErrorKeptNameLost);
          EXPECT_EQ(ReadWholeFile(tree.At("branch/p")), "only");
          EXPECT_EQ(records, 0);
          EXPECT_TRUE(!fs::exists(tree.At("aside/kept")) || fs::is_empty(tree.At("aside/kept")));
          EXPECT_TRUE(!fs::exists(tree.At("home/data/Trash/files")) || fs::is_empty(tree.At("home/data/Trash/files")));
        } else {
          EXPECT_TRUE(done) << "error " << error;
          EXPECT_FALSE(fs::exists(copyPath));
          EXPECT_EQ(ReadWholeFile(lies), "only");
          EXPECT_EQ(ReadWholeFile(tree.At("view/p")), "only");
          EXPECT_EQ(records, trash ? 1 : 0);
        }
      }
    }
  }
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}
