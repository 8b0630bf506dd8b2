// A dry run tells what the real run does: for each situation a user meets
// (folders closed to them, read-only mounts and snapshots, immutable and
// append-only files and folders, sticky folders, two mounts of one file
// system, no free inodes, compressed, inline and copy-on-write-less files for
// clones, two names of one copy), the dry run and then the real run, each on
// the same tree laid afresh, print the same lines and counts and exit alike;
// and no temporary name is left behind.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/loop_image.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_mount.h"

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;
constexpr const char* Nobody = "65534";

// Runs a command of the system's through the shell, in this process's mounts.
bool Sh(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status == 0;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Compressible(size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += "a line that compresses well, " + std::to_string(bytes.size() % 97) + "\n";
  bytes.resize(size);
  return bytes;
}

// The dry run's words as the real run says them.
std::string AsDone(std::string text) {
  const std::pair<std::string, std::string> words[] = {
      {"would delete", "deleted"},         {"would link", "linked"},
      {"would clone", "cloned"},           {"would leave", "left"},
      {" would be deleted,", " deleted,"}, {" would be linked,", " linked,"},
      {" would be cloned,", " cloned,"},   {" would be freed,", " freed,"},
      {" would be shared,", " shared,"},   {"would put back", "put back"},
      {"would remove", "removed"},
  };
  for (const auto& [would, did] : words) {
    for (size_t at; (at = text.find(would)) != std::string::npos;) text.replace(at, would.size(), did);
  }
  return text;
}

// The counts line: the last line of standard error.
std::string CountsOf(const std::string& err) {
  size_t end = err.size();
  if (end > 0 && err[end - 1] == '\n') --end;
  size_t start = err.rfind('\n', end - 1);
  return err.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// Names of the acts' temporary form anywhere under root.
std::vector<std::string> TemporaryNamesUnder(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.rfind("~pomiruka-", 0) == 0) found.push_back(it->path().string());
  }
  return found;
}

struct Situation {
  const char* what;
  std::vector<std::string> options;  // the act and its options; --keep=shortest keeps t/k
  bool asNobody;
  // Lays the tree under t (t/k the kept file); false, with why, where this
  // system cannot make it.
  std::function<bool(const fs::path& t, std::string& why)> lay;
  // Undoes flags and mounts, so that the tree can go.
  std::function<void(const fs::path& t)> unlay;
  int exitCode;
  const char* said;  // in the real run's output
  const char* counts;
};

void NoUnlay(const fs::path&) {}

// Runs each situation on a fresh tree at root/t, as a dry run and then as a
// real run on the tree laid again.
void RunSituations(const fs::path& root, const std::vector<Situation>& situations) {
  for (const Situation& s : situations) {
    SCOPED_TRACE(s.what);
    const fs::path t = root / "t";
    ProgramRun runs[2];
    bool skipped = false;
    for (int real = 0; real < 2 && !skipped; ++real) {
      std::error_code ignored;
      fs::remove_all(t, ignored);
      fs::create_directories(t);
      std::string why;
      if (!s.lay(t, why)) {
        std::cout << "[  SKIPPED ] " << s.what << ": " << why << "\n";
        s.unlay(t);
        skipped = true;
        break;
      }
      std::vector<fs::path> args;
      fs::path program = ScanExe;
      if (s.asNobody) {
        if (!UserMayReach(65534, ScanExe) || !UserMayReach(65534, t)) {
          std::cout << "[  SKIPPED ] " << s.what << ": another user cannot reach the program or " << t
                    << " here: a folder above it is closed\n";
          s.unlay(t);
          skipped = true;
          break;
        }
        program = "/usr/bin/setpriv";
        args = {std::string("--reuid=") + Nobody, std::string("--regid=") + Nobody, "--clear-groups", ScanExe};
      }
      args.insert(args.end(), s.options.begin(), s.options.end());
      args.push_back("--keep=shortest");
      if (real == 0) args.push_back("--dry-run");
      args.push_back(t);
      std::vector<std::string> laid = TemporaryNamesUnder(t);
      runs[real] = RunProgram(program, args);
      EXPECT_EQ(TemporaryNamesUnder(t), laid) << "a temporary name stays";
      s.unlay(t);
    }
    std::error_code ignored;
    fs::remove_all(t, ignored);
    if (skipped) continue;
    const ProgramRun& dry = runs[0];
    const ProgramRun& done = runs[1];
    EXPECT_EQ(done.ExitCode, s.exitCode) << done.Out << done.Err;
    EXPECT_EQ(dry.ExitCode, done.ExitCode) << dry.Out << dry.Err;
    EXPECT_EQ(AsDone(dry.Out), done.Out);
    EXPECT_EQ(AsDone(CountsOf(dry.Err)), CountsOf(done.Err));
    EXPECT_NE(done.Out.find(s.said), std::string::npos) << done.Out;
    EXPECT_EQ(CountsOf(done.Err), s.counts) << done.Err;
  }
}

// The kept file t/k and one copy of it, t/d/c.
bool KeptAndCopy(const fs::path& t, const std::string& bytes = std::string(5000, 'x')) {
  Write(t / "k", bytes);
  Write(t / "d/c", bytes);
  return true;
}

// A folder open to every user, so that another user may read what lies in it.
void OpenToAll(const fs::path& t) { Sh("chmod -R a+rX " + Quoted(t)); }

bool BindMount(const fs::path& from, const fs::path& to, bool readOnly, std::string& why) {
  fs::create_directories(to);
  if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    why = std::string("no bind mount here: ") + std::strerror(errno);
    return false;
  }
  if (readOnly && mount(nullptr, to.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    why = std::string("no read-only bind mount here: ") + std::strerror(errno);
    umount2(to.c_str(), MNT_DETACH);
    return false;
  }
  return true;
}

void Unmount(const fs::path& at) { umount2(at.c_str(), MNT_DETACH); }

bool Chattr(const char* flags, const fs::path& path, std::string& why) {
  if (Sh(std::string("chattr ") + flags + " " + Quoted(path))) return true;
  why = std::string("chattr ") + flags + " is refused here";
  return false;
}

// Copies length bytes of from at offset into to at toOffset as the very same
// blocks (FICLONERANGE).
bool CloneRange(const fs::path& from, uint64_t offset, const fs::path& to, uint64_t toOffset, uint64_t length) {
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int target = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  file_clone_range range = {source, offset, length, toOffset};
  bool done = source >= 0 && target >= 0 && ioctl(target, FICLONERANGE, &range) == 0;
  if (source >= 0) close(source);
  if (target >= 0) close(target);
  return done;
}

// The kept file and its copy, with an inode flag (chattr's letter) set on
// what lies at relative, and taken off again.
std::function<bool(const fs::path&, std::string&)> LayFlagged(char flag, const char* relative,
                                                              const std::string& bytes = std::string(5000, 'x')) {
  return [=](const fs::path& t, std::string& why) {
    return KeptAndCopy(t, bytes) && Chattr((std::string("+") + flag).c_str(), t / relative, why);
  };
}
std::function<void(const fs::path&)> UnlayFlagged(char flag, const char* relative) {
  return [=](const fs::path& t) { Sh(std::string("chattr -") + flag + " " + Quoted(t / relative)); };
}

// The copy, root's, in a folder any user may write to, which is sticky.
bool LaySticky(const fs::path& t, std::string&) {
  KeptAndCopy(t);
  OpenToAll(t);
  return Sh("chmod 1777 " + Quoted(t / "d"));
}

// The copy under two names.
bool LayTwoNames(const fs::path& t, const std::string& bytes) {
  KeptAndCopy(t, bytes);
  fs::create_hard_link(t / "d/c", t / "d/c2");
  return true;
}

const char DeleteOneLeft[] = "0 files deleted, 0 freed, 1 file left";
const char LinkOneLeft[] = "0 files linked, 0 freed, 1 file left";
const char CloneOneLeft[] = "0 files cloned, 0 shared, 0 already shared, 1 file left";

}  // namespace

// Deletes and links on ext4: every refusal the system would make is met by
// the dry run too, with the same reason.
TEST(DryRunCli, DeletesAndLinksMeetWhatTheRealRunMeets) {
  LoopMountedImage image("ext4", "-q", uint64_t{64} << 20);
  if (!image.Mounted()) GTEST_SKIP() << "no ext4 image here: " << image.WhyNot();
  const fs::path outside = image.Root() / "outside";
  const std::vector<Situation> situations = {
      {"a folder closed to the runner",
       {"--delete"},
       true,
       [](const fs::path& t, std::string&) {
         KeptAndCopy(t);
         OpenToAll(t);
         return true;
       },
       NoUnlay,
       4,
       "(its folder cannot be written, Permission denied, errno 13)",
       DeleteOneLeft},
      {"a read-only bind mount",
       {"--delete"},
       false,
       [](const fs::path& t, std::string& why) { return KeptAndCopy(t) && BindMount(t / "d", t / "d", true, why); },
       [](const fs::path& t) { Unmount(t / "d"); },
       4,
       "(its folder cannot be written, Read-only file system, errno 30)",
       DeleteOneLeft},
      {"an immutable copy",
       {"--delete"},
       false,
       LayFlagged('i', "d/c"),
       UnlayFlagged('i', "d/c"),
       4,
       "(immutable or append-only)",
       DeleteOneLeft},
      {"an immutable folder",
       {"--link"},
       false,
       LayFlagged('i', "d"),
       UnlayFlagged('i', "d"),
       4,
       "(its folder is immutable or append-only)",
       LinkOneLeft},
      {"an append-only folder, link",
       {"--link"},
       false,
       LayFlagged('a', "d"),
       UnlayFlagged('a', "d"),
       4,
       "(its folder is immutable or append-only)",
       LinkOneLeft},
      {"an append-only folder, delete",
       {"--delete"},
       false,
       LayFlagged('a', "d"),
       UnlayFlagged('a', "d"),
       4,
       "(its folder is immutable or append-only)",
       DeleteOneLeft},
      {"a sticky folder, another's copy, delete",
       {"--delete"},
       true,
       LaySticky,
       NoUnlay,
       4,
       "(another user's file in a sticky folder)",
       DeleteOneLeft},
      {"a sticky folder, another's copy, link",
       {"--link"},
       true,
       LaySticky,
       NoUnlay,
       4,
       "(another user's file in a sticky folder)",
       LinkOneLeft},
      {"a link across two mounts of one file system",
       {"--link"},
       false,
       [outside](const fs::path& t, std::string& why) {
         std::error_code ignored;
         fs::remove_all(outside, ignored);
         Write(t / "k", std::string(5000, 'x'));
         Write(outside / "c", std::string(5000, 'x'));
         return BindMount(outside, t / "m", false, why);
       },
       [outside](const fs::path& t) {
         Unmount(t / "m");
         std::error_code ignored;
         fs::remove_all(outside, ignored);
       },
       4,
       "(on another mount than the kept file)",
       LinkOneLeft},
      {"two names of one copy, delete",
       {"--delete", "--precision=0"},
       false,
       [](const fs::path& t, std::string&) { return LayTwoNames(t, std::string(5000, 'x')); },
       NoUnlay,
       0,
       "(another name of a file above)",
       "1 file deleted, 4.9K freed, 0 files left"},
      {"two names of one copy, link",
       {"--link", "--precision=0"},
       false,
       [](const fs::path& t, std::string&) { return LayTwoNames(t, std::string(5000, 'x')); },
       NoUnlay,
       0,
       "(another name of a file above)",
       "1 file linked, 4.9K freed, 0 files left"},
      {"a copy with a name outside the group frees nothing",
       {"--delete"},
       false,
       [outside](const fs::path& t, std::string&) {
         std::error_code ignored;
         fs::remove_all(outside, ignored);
         KeptAndCopy(t);
         fs::create_directories(outside);
         fs::create_hard_link(t / "d/c", outside / "c");
         return true;
       },
       [outside](const fs::path&) {
         std::error_code ignored;
         fs::remove_all(outside, ignored);
       },
       0,
       "deleted: ",
       "1 file deleted, 0 freed, 0 files left"},
      {"a name of the temporary form is kept by rule, said",
       {"--delete"},
       false,
       [](const fs::path& t, std::string&) {
         KeptAndCopy(t);
         Write(t / "d/~pomiruka-7.tmp", std::string(5000, 'x'));
         return true;
       },
       NoUnlay,
       0,
       "(named as the acts' temporary names are, perhaps left by an earlier run)",
       "1 file deleted, 4.9K freed, 0 files left"},
  };
  RunSituations(image.Root(), situations);
}

// A file system with no free inode left refuses the link's temporary name.
TEST(DryRunCli, ALinkWithNoFreeInodeIsLeftByBoth) {
  // The tmpfs is mounted on an image's folder, in the private mounts the image is made in.
  LoopMountedImage image("ext4", "-q", uint64_t{16} << 20);
  if (!image.Mounted()) GTEST_SKIP() << "no mounts here: " << image.WhyNot();
  const fs::path memory = image.Root() / "memory";
  fs::create_directories(memory);
  if (mount("tmpfs", memory.c_str(), "tmpfs", 0, "nr_inodes=16,size=8m") != 0) {
    GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(errno);
  }
  const std::vector<Situation> situations = {
      {"tmpfs out of inodes",
       {"--link"},
       false,
       [](const fs::path& t, std::string& why) {
         KeptAndCopy(t);
         // Names until the file system has no inode left.
         for (int i = 0; i < 64; ++i) {
           std::string name = Numbered("f", static_cast<uint64_t>(i));
           int fd = open((t / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
           if (fd < 0) return true;
           bool written = write(fd, name.data(), name.size()) == static_cast<ssize_t>(name.size());
           close(fd);
           if (!written) break;
         }
         why = "tmpfs gave more inodes than it was asked to have";
         return false;
       },
       NoUnlay,
       4,
       "(no free inode for the temporary name)",
       LinkOneLeft},
  };
  RunSituations(memory, situations);
  umount2(memory.c_str(), MNT_DETACH);
}

// The output of a command of the system's, its last newline taken off; empty
// when it failed.
std::string ShOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (pclose(pipe) != 0) return std::string();
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// exFAT through FUSE has no hard links: the mount table says fuseblk, the
// device says exFAT, and both runs leave the copy for that reason.
TEST(DryRunCli, ALinkOnExfatThroughFuseIsLeftByBoth) {
  // The exFAT image and its mount lie on an image's folder, in the private
  // mounts the image is made in.
  LoopMountedImage image("ext4", "-q", uint64_t{128} << 20);
  if (!image.Mounted()) GTEST_SKIP() << "no mounts here: " << image.WhyNot();
  const fs::path exfat = image.Root() / "exfat.img", mounted = image.Root() / "exfat";
  { std::ofstream(exfat, std::ios::binary); }
  fs::resize_file(exfat, uint64_t{32} << 20);
  fs::create_directories(mounted);
  if (!Sh("mkfs.exfat " + Quoted(exfat))) GTEST_SKIP() << "no mkfs.exfat (scripts/install-deps.sh installs exfatprogs)";
  std::string device = ShOutput("losetup -f --show " + Quoted(exfat));
  if (device.empty()) GTEST_SKIP() << "no loop device for the exFAT image";
  if (!Sh("mount.exfat-fuse " + Quoted(device) + " " + Quoted(mounted))) {
    Sh("losetup -d " + Quoted(device));
    GTEST_SKIP() << "mount.exfat-fuse refused the image (scripts/install-deps.sh installs exfat-fuse; /dev/fuse?)";
  }
  const std::vector<Situation> situations = {
      {"exFAT through FUSE",
       {"--link"},
       false,
       [](const fs::path& t, std::string&) { return KeptAndCopy(t); },
       NoUnlay,
       4,
       "(this file system has no hard links)",
       LinkOneLeft},
  };
  RunSituations(mounted, situations);
  umount2(mounted.c_str(), 0);
  Sh("losetup -d " + Quoted(device));
}

// Two names of one copy seen through a FUSE view (bindfs): the act on the
// first name changes the file; the second is read afresh, not as the kernel
// kept it from before, and goes the same way in both runs.
TEST(DryRunCli, TwoNamesOfOneCopyThroughAFuseViewGoAlike) {
  LoopMountedImage image("ext4", "-q", uint64_t{32} << 20);
  if (!image.Mounted()) GTEST_SKIP() << "no mounts here: " << image.WhyNot();
  const fs::path source = image.Root() / "source", view = image.Root() / "view";
  fs::create_directories(source);
  fs::create_directories(view);
  if (!Sh("bindfs " + Quoted(source) + " " + Quoted(view))) {
    GTEST_SKIP() << "bindfs refused the view (scripts/install-deps.sh installs bindfs; /dev/fuse?)";
  }
  auto twoNames = [](const fs::path& t, std::string&) { return LayTwoNames(t, std::string(5000, 'x')); };
  const std::vector<Situation> situations = {
      {"delete",
       {"--delete", "--precision=0"},
       false,
       twoNames,
       NoUnlay,
       0,
       "(another name of a file above)",
       "1 file deleted, 4.9K freed, 0 files left"},
      {"link",
       {"--link", "--precision=0"},
       false,
       twoNames,
       NoUnlay,
       0,
       "(another name of a file above)",
       "1 file linked, 4.9K freed, 0 files left"},
  };
  RunSituations(view, situations);
  umount2(view.c_str(), MNT_DETACH);
}

// Clones on btrfs: what the kernel would refuse, data that cannot be shared,
// compressed extents and two names of one copy.
TEST(DryRunCli, ClonesMeetWhatTheRealRunMeetsAndSayWhatIsShared) {
  LoopMountedImage image("btrfs", "-q");
  if (!image.Mounted()) GTEST_SKIP() << "no btrfs image here: " << image.WhyNot();
  const std::string big(300000, 'r');
  const std::vector<Situation> situations = {
      {"an immutable copy",
       {"--clone"},
       false,
       LayFlagged('i', "d/c", big),
       UnlayFlagged('i', "d/c"),
       4,
       "(immutable or append-only)",
       CloneOneLeft},
      {"an append-only copy, whose data stays as it is",
       {"--clone"},
       false,
       LayFlagged('a', "d/c", big),
       UnlayFlagged('a', "d/c"),
       0,
       "cloned: ",
       "1 file cloned, 293K shared, 0 already shared, 0 files left"},
      {"a read-only mount",
       {"--clone"},
       false,
       [&](const fs::path& t, std::string& why) {
         return KeptAndCopy(t, big) && BindMount(t / "d", t / "d", true, why);
       },
       [](const fs::path& t) { Unmount(t / "d"); },
       4,
       "(neither owned nor writable by this user, Read-only file system, errno 30)",
       CloneOneLeft},
      {"a copy the runner neither owns nor may write",
       {"--clone"},
       true,
       [&](const fs::path& t, std::string&) {
         KeptAndCopy(t, big);
         OpenToAll(t);
         return true;
       },
       NoUnlay,
       4,
       "(neither owned nor writable by this user, Permission denied, errno 13)",
       CloneOneLeft},
      {"a copy with copy-on-write off",
       {"--clone"},
       false,
       [&](const fs::path& t, std::string& why) {
         Write(t / "k", big);
         fs::create_directories(t / "d");
         { std::ofstream(t / "d/c", std::ios::binary); }
         if (!Chattr("+C", t / "d/c", why)) return false;
         std::ofstream(t / "d/c", std::ios::binary | std::ios::app) << big;
         return true;
       },
       NoUnlay,
       4,
       "(stored unlike the kept file)",
       CloneOneLeft},
      {"an inline file",
       {"--clone"},
       false,
       [](const fs::path& t, std::string&) { return KeptAndCopy(t, std::string(300, 'i')); },
       NoUnlay,
       4,
       "(its data lies outside blocks that can be shared)",
       CloneOneLeft},
      {"two names of one copy",
       {"--clone", "--precision=0"},
       false,
       [&](const fs::path& t, std::string&) { return LayTwoNames(t, big); },
       NoUnlay,
       0,
       "(another name of a file above)",
       "1 file cloned, 293K shared, 0 already shared, 0 files left"},
      {"compressed copies",
       {"--clone"},
       false,
       [](const fs::path& t, std::string& why) {
         if (!Sh("btrfs property set " + Quoted(t) + " compression zstd")) {
           why = "btrfs property set ... compression zstd is refused here";
           return false;
         }
         return KeptAndCopy(t, Compressible(300000));
       },
       NoUnlay,
       0,
       "cloned: ",
       "1 file cloned, 293K shared, 0 already shared, 0 files left"},
      {"compressed copies cloned before",
       {"--clone"},
       false,
       [](const fs::path& t, std::string&) {
         Sh("btrfs property set " + Quoted(t) + " compression zstd");
         KeptAndCopy(t, Compressible(300000));
         return CloneRange(t / "k", 0, t / "d/c", 0, 0);
       },
       NoUnlay,
       0,
       "already shared: ",
       "0 files cloned, 0 shared, 1 already shared, 0 files left"},
      // Two files each of one half of a compressed extent: FIEMAP gives both
      // the extent's start, but they differ.
      {"halves of one compressed extent",
       {"--clone", "--precision=0"},
       false,
       [](const fs::path& t, std::string& why) {
         Sh("btrfs property set " + Quoted(t) + " compression zstd");
         std::string whole = Compressible(128 * 1024);
         whole[70000] = '#';
         Write(t / "whole", whole);
         Sh("sync");
         fs::create_directories(t / "d");
         // The first half is the kept file, the second the copy; whole goes.
         bool made = CloneRange(t / "whole", 0, t / "k", 0, 64 * 1024) &&
                     CloneRange(t / "whole", 64 * 1024, t / "d/c", 0, 64 * 1024);
         fs::remove(t / "whole");
         if (!made) why = "FICLONERANGE is refused here";
         return made;
       },
       NoUnlay,
       4,
       "(its contents differ, or could not be read)",
       CloneOneLeft},
  };
  RunSituations(image.Root(), situations);
}

// A read-only snapshot: the delete is refused by the file system, and both
// runs say so.
TEST(DryRunCli, ACopyInAReadOnlySnapshotIsLeftByBoth) {
  LoopMountedImage image("btrfs", "-q");
  if (!image.Mounted()) GTEST_SKIP() << "no btrfs image here: " << image.WhyNot();
  const std::vector<Situation> situations = {
      {"a read-only snapshot",
       {"--delete"},
       false,
       [](const fs::path& t, std::string& why) {
         Write(t / "k", std::string(5000, 'x'));
         if (!Sh("btrfs subvolume create " + Quoted(t / "v"))) {
           why = "btrfs subvolume create is refused here";
           return false;
         }
         Write(t / "v/c", std::string(5000, 'x'));
         bool made = Sh("btrfs subvolume snapshot -r " + Quoted(t / "v") + " " + Quoted(t / "s"));
         Sh("btrfs subvolume delete " + Quoted(t / "v"));
         if (!made) why = "btrfs subvolume snapshot -r is refused here";
         return made;
       },
       [](const fs::path& t) { Sh("btrfs subvolume delete " + Quoted(t / "s")); },
       4,
       "(its folder cannot be written, Read-only file system, errno 30)",
       DeleteOneLeft},
  };
  RunSituations(image.Root(), situations);
}

// A full ext4 whose copy's folder has no room for one more name: the rename
// aside is refused (ENOSPC), and the copy is deleted all the same, checked
// and removed at once through its folder, freeing its blocks; the dry run
// says so too.
TEST(DryRunCli, ACopyInAFullFolderOfAFullDiskIsDeletedByBoth) {
  LoopMountedImage image("ext4", "-q -b 1024", uint64_t{16} << 20);
  if (!image.Mounted()) GTEST_SKIP() << "no ext4 image here: " << image.WhyNot();
  const fs::path filler = image.Root() / "filler";
  std::vector<uint64_t> freeAfter;  // bytes free after each run, dry run first
  const std::vector<Situation> situations = {
      {"a full disk and a full folder",
       {"--delete", "--no-empty"},
       false,
       [&](const fs::path& t, std::string& why) {
         KeptAndCopy(t, std::string(300000, 'x'));
         int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
         const std::string block(1024, 'f');
         while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
         }
         if (fd >= 0) close(fd);
         // Empty names until the copy's folder would need another block.
         for (int i = 0; i < 10000; ++i) {
           int name =
               open((t / "d" / Numbered("f", static_cast<uint64_t>(i))).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
           if (name < 0) break;
           close(name);
         }
         const fs::path aside = t / "d/~pomiruka-0123456789abcdef.tmp";
         if (rename((t / "d/c").c_str(), aside.c_str()) == 0) {
           rename(aside.c_str(), (t / "d/c").c_str());
           why = "the folder still had room for the temporary name";
           return false;
         }
         if (errno != ENOSPC) {
           why = std::string("the rename aside failed otherwise: ") + std::strerror(errno);
           return false;
         }
         return true;
       },
       [&](const fs::path&) {
         struct statvfs volume {};
         statvfs(image.Root().c_str(), &volume);
         freeAfter.push_back(uint64_t{volume.f_bfree} * volume.f_frsize);
         fs::remove(filler);
       },
       0,
       "deleted: ",
       "1 file deleted, 293K freed, 0 files left"},
  };
  RunSituations(image.Root(), situations);
  if (freeAfter.size() == 2) {
    // Counted as the file system counts its free blocks, some of which it
    // keeps back for itself: what the run freed beyond the dry run.
    EXPECT_GE(freeAfter[1], freeAfter[0] + 290000) << "the copy's blocks were not freed";
  }
}

namespace {

// Mounts made as a situation is laid, unmounted, the last first, as it is
// unlaid.
struct LaidMounts {
  std::vector<TestMount> Mounts;
  bool Add(TestMount mount, std::string& why) {
    if (!mount.Mounted()) {
      why = mount.WhyNot();
      return false;
    }
    Mounts.push_back(std::move(mount));
    return true;
  }
  void Clear() {
    while (!Mounts.empty()) Mounts.pop_back();
  }
};

// The union views, each over a branch (written through) and another folder.
const char* const UnionViews[] = {"mergerfs", "unionfs"};

bool MountUnion(const char* program, const fs::path& branch, const fs::path& other, const fs::path& view,
                LaidMounts& mounts, std::string& why) {
  for (const fs::path& folder : {branch, other, view}) fs::create_directories(folder);
  return mounts.Add(TestMount::View(program, branch, other, view), why);
}

// A folder for situations laid with mounts, in a temporary tree of its own.
struct MountingRoot {
  TempTree Tree;
  fs::path Root = Tree.At("r");
  std::shared_ptr<LaidMounts> Mounts = std::make_shared<LaidMounts>();
  MountingRoot() { fs::create_directories(Root); }
};

// Names for generated situations, kept while the test runs.
const char* Named(std::deque<std::string>& names, std::string name) {
  names.push_back(std::move(name));
  return names.back().c_str();
}

}  // namespace

// A union view (mergerfs, unionfs-fuse) searched beside its own branch: the
// view numbers its files anew and keeps their times, so only the proof that
// the other file is open nowhere else tells them apart. Whichever is kept, at
// every precision and for every act, the one file is left, by both runs, and
// is still there afterwards.
TEST(DryRunCli, AUnionViewBesideItsBranchIsLeftByBoth) {
  MountingRoot here;
  const fs::path& root = here.Root;
  auto mounts = here.Mounts;
  std::deque<std::string> names;
  std::vector<Situation> situations;
  const std::string bytes(5000, 'x');
  struct Act {
    const char* option;
    const char* counts;
  } acts[] = {{"--delete", DeleteOneLeft}, {"--link", LinkOneLeft}, {"--clone", CloneOneLeft}};
  for (const char* kind : UnionViews) {
    for (bool viewKept : {true, false}) {
      for (const char* precision : {"--precision=0", "--precision=100"}) {
        for (const Act& act : acts) {
          // --keep=shortest keeps the shorter of t/b/p and t/vv/p, or of t/bb/p and t/v/p.
          const std::string branch = viewKept ? "bb" : "b", view = viewKept ? "v" : "vv";
          situations.push_back(
              {Named(names, std::string(kind) + (viewKept ? ", the view's file kept, " : ", the branch's kept, ") +
                                precision + " " + act.option),
               {act.option, precision},
               false,
               [=](const fs::path& t, std::string& why) {
                 Write(t / branch / "p", bytes);
                 return MountUnion(kind, t / branch, t / "o", t / view, *mounts, why);
               },
               [=](const fs::path& t) {
                 mounts->Clear();
                 EXPECT_TRUE(ReadWholeFile(t / branch / "p") == bytes) << "the one file is lost";
               },
               4,
               "(another name of the kept file (seen through another file system))",
               act.counts});
        }
      }
    }
  }
  RunSituations(root, situations);
}

// A true copy seen through a union view, its branch outside the searched
// folder, is deleted by both runs, whichever side is kept: the file on the
// other side is open here only.
TEST(DryRunCli, ATrueCopyThroughAUnionViewIsDeletedByBoth) {
  MountingRoot here;
  const fs::path& root = here.Root;
  auto mounts = here.Mounts;
  std::deque<std::string> names;
  std::vector<Situation> situations;
  const std::string bytes(5000, 'x');
  for (const char* kind : UnionViews) {
    // --keep=shortest: t/k is kept before t/v/c, and t/v/k before t/dd/c.
    for (bool viewKept : {false, true}) {
      const fs::path beneath = root / "beneath", other = root / "other";
      situations.push_back(
          {Named(names, std::string(kind) + (viewKept ? ", the view's file kept" : ", the copy in the view")),
           {"--delete"},
           false,
           [=](const fs::path& t, std::string& why) {
             Write(viewKept ? beneath / "k" : t / "k", bytes);
             Write(viewKept ? t / "dd/c" : beneath / "c", bytes);
             return MountUnion(kind, beneath, other, t / "v", *mounts, why);
           },
           [=](const fs::path& t) {
             mounts->Clear();
             EXPECT_TRUE(ReadWholeFile(viewKept ? beneath / "k" : t / "k") == bytes) << "the kept file is lost";
             std::error_code ignored;
             fs::remove_all(beneath, ignored);
             fs::remove_all(other, ignored);
           },
           0,
           Named(names, "deleted: " + (root / (viewKept ? "t/dd/c" : "t/v/c")).string() + "\n"),
           "1 file deleted, 4.9K freed, 0 files left"});
    }
  }
  RunSituations(root, situations);
}

// --keep-in behind FUSE views: a mergerfs pool over the protected folder
// (its source no path), and a bindfs view whose source was renamed after it
// was mounted (its source no longer opens). A file whose place cannot be
// read is kept as if it were in the folder, by both runs, and the protected
// file is still there afterwards.
TEST(DryRunCli, KeepInHoldsBehindFuseViews) {
  MountingRoot here;
  const fs::path& root = here.Root;
  auto mounts = here.Mounts;
  const std::string bytes(5000, 'x');
  const fs::path originals = root / "originals", disk2 = root / "disk2", renamed = root / "renamed";
  auto unlay = [=](const fs::path& folder) {
    return [=](const fs::path&) {
      mounts->Clear();
      EXPECT_TRUE(ReadWholeFile(folder / "m") == bytes) << "the protected file is lost";
      std::error_code ignored;
      for (const fs::path& made : {originals, disk2, renamed, root / "source"}) fs::remove_all(made, ignored);
    };
  };
  const std::vector<Situation> situations = {
      {"a mergerfs pool over the protected folder",
       {"--delete", "--keep-in=" + originals.string()},
       false,
       [=](const fs::path& t, std::string& why) {
         Write(originals / "m", bytes);
         Write(t / "d/m", bytes);
         return MountUnion("mergerfs", originals, disk2, t / "pool", *mounts, why);
       },
       unlay(originals),
       0,
       "pool/m (in a --keep-in folder)",
       "0 files deleted, 0 freed, 0 files left"},
      {"a bindfs view of the protected folder under its old name",
       {"--delete", "--keep-in=" + renamed.string()},
       false,
       [=](const fs::path& t, std::string& why) {
         Write(root / "source/m", bytes);
         Write(t / "d/m", bytes);
         fs::create_directories(t / "view");
         if (!mounts->Add(
                 TestMount::ByProgram("bindfs", {(root / "source").string(), (t / "view").string()}, t / "view"),
                 why)) {
           return false;
         }
         fs::rename(root / "source", renamed);
         return true;
       },
       unlay(renamed),
       0,
       "view/m (in a --keep-in folder)",
       "0 files deleted, 0 freed, 0 files left"},
  };
  RunSituations(root, situations);
}

namespace {

// The kept file t/k and its copy t/d/c, with an extended attribute on one.
std::function<bool(const fs::path&, std::string&)> LayWithAttribute(const char* relative, const char* name,
                                                                    const std::string& value) {
  return [=](const fs::path& t, std::string& why) {
    KeptAndCopy(t);
    if (setxattr((t / relative).c_str(), name, value.data(), value.size(), 0) == 0) return true;
    why = std::string("setxattr ") + name + " is refused here: " + std::strerror(errno);
    return false;
  };
}

const char DeleteNone[] = "0 files deleted, 0 freed, 0 files left";
const char LinkNone[] = "0 files linked, 0 freed, 0 files left";

}  // namespace

// A copy with data in a named stream, as ntfs-3g shows NTFS's streams and as
// Samba stores them on tmpfs, is kept by rule by both runs of a delete and a
// link; a link is refused where any extended attribute of the copy differs
// from the kept file's, which the copy's name would get.
TEST(DryRunCli, StreamsAndExtendedAttributesKeepACopyInBoth) {
  const std::string fork = "a resource fork";
  struct Place {
    const char* what;
    std::unique_ptr<LoopMountedImage> image;
    std::vector<Situation> situations;
  };
  std::vector<Place> places;
  places.push_back({"NTFS through ntfs-3g",
                    std::make_unique<LoopMountedImage>("ntfs-3g", "-F -Q -q", uint64_t{32} << 20),
                    {
                        {"ntfs-3g: a stream, delete",
                         {"--delete"},
                         false,
                         LayWithAttribute("d/c", "user.AFP_Resource", fork),
                         NoUnlay,
                         0,
                         "(has other data streams)",
                         DeleteNone},
                        {"ntfs-3g: a stream, link",
                         {"--link"},
                         false,
                         LayWithAttribute("d/c", "user.AFP_Resource", fork),
                         NoUnlay,
                         0,
                         "(has other data streams)",
                         LinkNone},
                        {"ntfs-3g: a stream of the kept file's, link",
                         {"--link"},
                         false,
                         LayWithAttribute("k", "user.AFP_Resource", fork),
                         NoUnlay,
                         4,
                         "(its extended attributes differ from the kept file's",
                         LinkOneLeft},
                    }});
  places.push_back({"ext4",
                    std::make_unique<LoopMountedImage>("ext4", "-q", uint64_t{16} << 20),
                    {
                        {"ext4: Samba's stream, delete",
                         {"--delete"},
                         false,
                         LayWithAttribute("d/c", "user.DosStream.AFP_Resource:$DATA", fork),
                         NoUnlay,
                         0,
                         "(has other data streams)",
                         DeleteNone},
                        {"ext4: Samba's stream, link",
                         {"--link"},
                         false,
                         LayWithAttribute("d/c", "user.DosStream.AFP_Resource:$DATA", fork),
                         NoUnlay,
                         0,
                         "(has other data streams)",
                         LinkNone},
                        {"ext4: netatalk's fork, delete",
                         {"--delete"},
                         false,
                         LayWithAttribute("d/c", "user.org.netatalk.ResourceFork", fork),
                         NoUnlay,
                         0,
                         "(has other data streams)",
                         DeleteNone},
                        {"ext4: a comment of the kept file's, link",
                         {"--link"},
                         false,
                         LayWithAttribute("k", "user.xdg.comment", "kept note"),
                         NoUnlay,
                         4,
                         "(its extended attributes differ from the kept file's",
                         LinkOneLeft},
                        {"ext4: a comment of the copy's, link",
                         {"--link"},
                         false,
                         LayWithAttribute("d/c", "user.xdg.comment", "copy note"),
                         NoUnlay,
                         4,
                         "(its extended attributes differ from the kept file's",
                         LinkOneLeft},
                        {"ext4: a comment of the copy's, delete",
                         {"--delete"},
                         false,
                         LayWithAttribute("d/c", "user.xdg.comment", "copy note"),
                         NoUnlay,
                         0,
                         "deleted: ",
                         "1 file deleted, 4.9K freed, 0 files left"},
                    }});
  int ran = 0;
  for (Place& place : places) {
    if (!place.image->Mounted()) {
      std::cout << "[  SKIPPED ] " << place.what << ": " << place.image->WhyNot() << "\n";
      continue;
    }
    RunSituations(place.image->Root(), place.situations);
    ++ran;
  }
  // Samba's form on tmpfs, a folder with no disk below it.
  const fs::path memory = InMemoryFolder();
  if (!memory.empty()) {
    TempTree tree(memory);
    RunSituations(tree.Root(), {{"tmpfs: Samba's stream, delete",
                                 {"--delete"},
                                 false,
                                 LayWithAttribute("d/c", "user.DosStream.AFP_Resource:$DATA", fork),
                                 NoUnlay,
                                 0,
                                 "(has other data streams)",
                                 DeleteNone}});
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "no file system with streams could be mounted here";
}

// A file bind-mounted onto a copy's name, as container runtimes mount
// /etc/hosts: its file lies elsewhere, outside the searched folder. Every act
// leaves it, a mount point, the clone's too, and the file mounted there is
// still as it was.
TEST(DryRunCli, ACopyThatIsAMountPointIsLeftByEveryAct) {
  MountingRoot here;
  const fs::path& root = here.Root;
  auto mounts = here.Mounts;
  const std::string bytes(5000, 'x');
  const fs::path outside = root / "outside";
  auto lay = [=](const fs::path& t, std::string& why) {
    Write(t / "k", bytes);
    Write(outside, bytes);
    Write(t / "d/c", "");
    return mounts->Add(TestMount("", outside, t / "d/c"), why);
  };
  auto unlay = [=](const fs::path&) {
    mounts->Clear();
    EXPECT_TRUE(ReadWholeFile(outside) == bytes) << "the mounted file changed";
  };
  const std::vector<Situation> situations = {
      {"delete", {"--delete"}, false, lay, unlay, 4, "(a mount point)", DeleteOneLeft},
      {"link", {"--link"}, false, lay, unlay, 4, "(a mount point)", LinkOneLeft},
      {"clone", {"--clone"}, false, lay, unlay, 4, "(a mount point)", CloneOneLeft},
  };
  RunSituations(root, situations);
}

// Copies in an overlay's read-only lower layer, one of them with a second
// name there: an act on either name would copy the file up (a new file, its
// other name cut off) or hide it behind a whiteout, freeing nothing. Both
// runs keep them by rule; a copy in the upper layer is deleted. Afterwards
// the lower layer is as it was and the upper one holds no copy of it.
TEST(DryRunCli, OverlayLowerLayerCopiesAreKeptByRuleAndNeverCopiedUp) {
  MountingRoot here;
  const fs::path& root = here.Root;
  auto mounts = here.Mounts;
  const std::string bytes(5000, 'x');
  const fs::path lower = root / "lower", upper = root / "upper", work = root / "work";
  auto lay = [=](const fs::path& t, std::string& why) {
    std::error_code ignored;
    for (const fs::path& layer : {lower, upper, work}) fs::remove_all(layer, ignored);
    Write(lower / "k", bytes);
    Write(lower / "cc", bytes);
    fs::create_hard_link(lower / "cc", lower / "cc2");
    Write(upper / "cu", bytes);
    fs::create_directories(work);
    fs::create_directories(t / "m");
    return mounts->Add(
        TestMount("overlay", "overlay", t / "m",
                  "lowerdir=" + lower.string() + ",upperdir=" + upper.string() + ",workdir=" + work.string()),
        why);
  };
  auto unlay = [=](const fs::path&) {
    mounts->Clear();
    EXPECT_EQ(fs::hard_link_count(lower / "cc"), 2u);
    EXPECT_TRUE(ReadWholeFile(lower / "cc2") == bytes);
    EXPECT_FALSE(fs::exists(upper / "cc")) << "copied up";
    EXPECT_FALSE(fs::exists(upper / "cc2")) << "copied up";
  };
  const std::vector<Situation> situations = {
      {"delete",
       {"--delete"},
       false,
       lay,
       unlay,
       0,
       "(in a read-only lower layer: deleting it frees nothing)",
       "1 file deleted, 4.9K freed, 0 files left"},
      {"link",
       {"--link"},
       false,
       lay,
       unlay,
       0,
       "(in a read-only lower layer: deleting it frees nothing)",
       "1 file linked, 4.9K freed, 0 files left"},
  };
  RunSituations(root, situations);
}

// A btrfs subvolume's file and its snapshot's: the same inode number and
// times on two devices, yet two files sharing their blocks. A clone finds
// them already shared; a delete acts on the snapshot's; a link, which btrfs
// refuses across subvolumes, says it is another volume.
TEST(DryRunCli, AFileAndItsSnapshotsAreTwoFiles) {
  LoopMountedImage image("btrfs", "-q");
  if (!image.Mounted()) GTEST_SKIP() << "no btrfs image here: " << image.WhyNot();
  auto lay = [](const fs::path& t, std::string& why) {
    if (!Sh("btrfs subvolume create " + Quoted(t / "v"))) {
      why = "btrfs subvolume create is refused here";
      return false;
    }
    Write(t / "v/f", std::string(300000, 'x'));
    Sh("sync");
    if (!Sh("btrfs subvolume snapshot " + Quoted(t / "v") + " " + Quoted(t / "ss"))) {
      why = "btrfs subvolume snapshot is refused here";
      return false;
    }
    return true;
  };
  auto unlay = [](const fs::path& t) {
    EXPECT_TRUE(ReadWholeFile(t / "v/f") == std::string(300000, 'x')) << "the kept file changed";
    Sh("btrfs subvolume delete " + Quoted(t / "ss"));
    Sh("btrfs subvolume delete " + Quoted(t / "v"));
  };
  const std::vector<Situation> situations = {
      {"clone",
       {"--clone"},
       false,
       lay,
       unlay,
       0,
       "already shared: ",
       "0 files cloned, 0 shared, 1 already shared, 0 files left"},
      {"delete", {"--delete"}, false, lay, unlay, 0, "deleted: ", "1 file deleted, 293K freed, 0 files left"},
      {"link", {"--link"}, false, lay, unlay, 4, "(on another volume)", LinkOneLeft},
  };
  RunSituations(image.Root(), situations);
}

// A run killed between the steps of an act (strace stops it with SIGKILL at
// a chosen call) leaves a file under a temporary name; the next run tells
// what it is and undoes it.
// A delete killed after the copy went aside, and a link killed before and
// after the swap: the next run's dry run and run say the same; the first
// puts the copy back under its name, the second removes the kept file's
// extra name the link left, the third leaves the copy aside and says whose
// name it was; nothing is lost.
TEST(DryRunCli, WhatARunKilledBetweenItsStepsLeftIsUndoneOrToldByTheNext) {
  if (!Sh("strace -V")) GTEST_SKIP() << "no strace (scripts/install-deps.sh installs it)";
  if (geteuid() != 0) GTEST_SKIP() << "the mark of where a file came from is written by root (trusted.*) here";
  // CopyLinked: the copy linked in this run or the next (the kept file's
  // extra name listed in its place); CopyLinkedNow: in this run (the extra
  // name found beside the copy).
  enum After { CopyBack, CopyLinked, CopyLinkedNow, CopyAside };
  struct Case {
    const char* what;
    const char* act;
    const char* killedAt;  // the first call of this kind ends the run
    const char* said;      // by the next run
    After after;
    const char* kept = "t/k";  // listed before t/d or after it
  };
  const Case cases[] = {
      {"a delete killed before the removal", "--delete", "unlinkat", "put back: ", CopyBack},
      {"a link killed before the swap", "--link", "renameat2", "removed: ", CopyLinked},
      {"a link killed before the swap, the kept file listed first", "--link", "renameat2", "removed: ", CopyLinkedNow,
       "t/b"},
      {"a link killed after the swap", "--link", "unlinkat",
       "(moved aside from c by an earlier run cut short; another file has that name now)", CopyAside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    const std::string bytes(5000, 'x');
    tree.Write(c.kept, bytes);
    tree.Write("t/d/c", bytes);
    struct stat copy {
    }, kept{};
    ASSERT_EQ(stat(tree.At("t/d/c").c_str(), &copy), 0);
    ASSERT_EQ(stat(tree.At(c.kept).c_str(), &kept), 0);
    const fs::path t = tree.At("t");
    // LeakSanitizer cannot run under a tracer.
    const std::string inject = std::string("inject=") + c.killedAt + ":signal=KILL:when=1";
    ProgramRun killed = RunProgram(
        "/usr/bin/env", {"strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                         std::string("trace=") + c.killedAt, "-e", inject, ScanExe, c.act, "--keep=shortest", t});
    ASSERT_NE(killed.ExitCode, 0) << killed.Out << killed.Err;
    std::vector<std::string> left = TemporaryNamesUnder(tree.At("t/d"));
    ASSERT_EQ(left.size(), 1u) << "the killed run left nothing aside: " << killed.Out << killed.Err;

    ProgramRun dry = RunProgram(ScanExe, {c.act, "--keep=shortest", "--dry-run", t});
    // In --json a leftover is one more file of its group, beside the rows or among them.
    ProgramRun json = RunProgram(ScanExe, {c.act, "--keep=shortest", "--dry-run", "--json", t});
    const std::string& doc = json.Out;
    auto count = [&](const std::string& what) {
      size_t n = 0;
      for (size_t at = doc.find(what); at != std::string::npos; at = doc.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("{\"size\":"), 1u) << doc;
    EXPECT_EQ(count("["), count("]")) << doc;
    EXPECT_EQ(count("{"), count("}")) << doc;
    // Two rows; the kept file's extra name found beside the copy is a third.
    EXPECT_EQ(count("\"path\":"), c.after == CopyLinkedNow ? 3u : 2u) << doc;
    EXPECT_EQ(count(":\"leftover_"), 1u) << doc;  // its outcome, or its reason
    EXPECT_EQ(TemporaryNamesUnder(tree.At("t/d")), left) << "the dry run changed the leftover";
    ProgramRun run = RunProgram(ScanExe, {c.act, "--keep=shortest", t});
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_EQ(dry.ExitCode, run.ExitCode);
    EXPECT_EQ(AsDone(dry.Out), run.Out);
    EXPECT_EQ(AsDone(dry.Err), run.Err);
    EXPECT_NE(run.Out.find(c.said), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(left[0]), std::string::npos) << run.Out;

    // Nothing lost: the kept file, and the copy's own file where it was not linked.
    EXPECT_EQ(ReadWholeFile(tree.At(c.kept)), bytes);
    EXPECT_EQ(ReadWholeFile(tree.At("t/d/c")), bytes);
    struct stat now {};
    ASSERT_EQ(stat(tree.At(c.kept).c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, kept.st_ino);
    // The kept file's extra name is listed, or found beside the copy: either
    // way it goes, and the copy is linked in this run or the next.
    ASSERT_EQ(stat(tree.At("t/d/c").c_str(), &now), 0);
    if (c.after != CopyLinked) {
      EXPECT_EQ(now.st_ino, c.after == CopyBack ? copy.st_ino : kept.st_ino) << run.Out;
      if (c.after == CopyLinkedNow) {
        EXPECT_NE(run.Out.find("linked: "), std::string::npos) << run.Out;
      }
    }
    if (c.after == CopyAside) {
      ASSERT_EQ(stat(left[0].c_str(), &now), 0);
      EXPECT_EQ(now.st_ino, copy.st_ino);
      EXPECT_EQ(ReadWholeFile(left[0]), bytes);
    } else {
      EXPECT_TRUE(TemporaryNamesUnder(tree.At("t/d")).empty());
    }
  }
}
