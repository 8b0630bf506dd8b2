#include "tests/support/test_mount.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/mount_table.h"

namespace {

// Whether the mount table gives path a place. Under a chroot, whose root's
// mount the table leaves out, a bind mount of that file system takes the
// place away: the searches and acts then refuse what a mount would show.
bool Placed(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  std::string place;
  bool placed = ReadPlaceOf(fd, place);
  close(fd);
  return placed;
}

// Whether the FUSE file system mounted at path names a folder as its source,
// whose place it then has; a union of folders or a remote one names none.
bool ShowsANamedFolder(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return false;
  MountEntry mount;
  std::string at;
  bool named = ReadMountOf(fd, mount, at) && !mount.Source.empty() && mount.Source[0] == '/';
  close(fd);
  return named;
}

}  // namespace

void MountPrivately() {
  static bool done = false;
  if (done) return;
  done = true;
  // Should the process be killed (a test's time out), the kernel unmounts
  // these as it goes; where this is refused, only the destructors do.
  if (unshare(CLONE_NEWNS) == 0) mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

TestMount::TestMount(const std::string& type, const std::filesystem::path& source, const std::filesystem::path& target,
                     const std::string& options)
    : target_(target) {
  if (geteuid() != 0) {
    whyNot_ = "mounting needs root";
  } else {
    MountPrivately();
    unsigned long flags = type.empty() ? MS_BIND : 0;
    if (mount(source.c_str(), target.c_str(), type.empty() ? nullptr : type.c_str(), flags,
              options.empty() ? nullptr : options.c_str()) == 0) {
      mounted_ = true;
      if (!Placed(target) || (type.empty() && !Placed(source))) {
        Unmount();
        whyNot_ =
            "the mount table gives the mounted folders no place (a chroot whose root's file system is mounted again)";
      }
    } else {
      whyNot_ = "mount refused: " + std::string(std::strerror(errno));
    }
  }
  if (!mounted_)
    std::printf("[  NOTE    ] no %s mount here: %s\n", type.empty() ? "bind" : type.c_str(), whyNot_.c_str());
}

TestMount TestMount::ByProgram(const std::string& program, const std::vector<std::string>& arguments,
                               const std::filesystem::path& target) {
  TestMount made;
  made.target_ = target;
  if (geteuid() != 0) {
    made.whyNot_ = "mounting needs root";
  } else if (access("/dev/fuse", R_OK | W_OK) != 0) {
    made.whyNot_ = "no /dev/fuse";
  } else {
    MountPrivately();
    pid_t child = fork();
    if (child == 0) {
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, STDERR_FILENO);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      made.mounted_ = true;
      if (ShowsANamedFolder(target) && !Placed(target)) {
        made.Unmount();
        made.whyNot_ = "the mount table gives the mounted folder no place (a chroot)";
      }
    } else {
      made.whyNot_ = program + (WIFEXITED(status) && WEXITSTATUS(status) == 127
                                    ? " is not installed (scripts/install-deps.sh installs it)"
                                    : " could not mount");
    }
  }
  if (!made.mounted_) std::printf("[  NOTE    ] no %s mount here: %s\n", program.c_str(), made.whyNot_.c_str());
  return made;
}

TestMount TestMount::View(const std::string& program, const std::filesystem::path& branch,
                          const std::filesystem::path& other, const std::filesystem::path& view) {
  std::vector<std::string> arguments = {branch.string(), view.string()};
  if (program == "mergerfs") arguments[0] += ":" + other.string();
  if (program == "unionfs") arguments[0] += "=RW:" + other.string() + "=RO";
  return ByProgram(program, arguments, view);
}

TestMount::TestMount(TestMount&& other) noexcept
    : target_(std::move(other.target_)), mounted_(other.mounted_), whyNot_(std::move(other.whyNot_)) {
  other.mounted_ = false;
}

bool TestMount::Unmount() {
  if (!mounted_) return true;
  if (umount2(target_.c_str(), 0) != 0 && umount2(target_.c_str(), MNT_DETACH) != 0) return false;
  mounted_ = false;
  return true;
}

TestMount::~TestMount() { Unmount(); }
