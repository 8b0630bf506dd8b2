#include "tests/support/loop_image.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/test_mount.h"

namespace fs = std::filesystem;

namespace {

bool KernelKnows(const std::string& kind) {
  std::ifstream table("/proc/filesystems");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string field, last;
    while (fields >> field) last = field;
    if (last == kind) return true;
  }
  return false;
}

// A program of the system's, in PATH or in the folders root's tools lie in.
std::string FindProgram(const std::string& name) {
  std::string folders = std::getenv("PATH") ? std::getenv("PATH") : "";
  folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream list(folders);
  std::string folder;
  while (std::getline(list, folder, ':')) {
    if (folder.empty()) continue;
    fs::path program = fs::path(folder) / name;
    if (access(program.c_str(), X_OK) == 0) return program.string();
  }
  return {};
}

// Runs a program with its arguments, no shell between; its output goes to
// output. True when it ran and exited 0.
bool Run(const std::vector<std::string>& arguments, std::string& output) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return false;
  }
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  char buffer[4096];
  ssize_t n;
  output.clear();
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string SafeName(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  }
  return name;
}

}  // namespace

LoopMountedImage::LoopMountedImage(const std::string& kind, const std::string& options, uint64_t size,
                                   const std::string& mountOptions) {
  if (!Make(kind, options, size, mountOptions)) {
    // Said on the test's own output too, so a skip is never silent.
    std::printf("[  NOTE    ] no %s image can be mounted here: %s\n", kind.c_str(), whyNot_.c_str());
  }
}

bool LoopMountedImage::Make(const std::string& kind, const std::string& options, uint64_t size,
                            const std::string& mountOptions) {
  if (geteuid() != 0) {
    whyNot_ = "mounting an image needs root";
    return false;
  }
  // NTFS through ntfs-3g: made by mkfs.ntfs, mounted by ntfs-3g's own
  // helper over the kernel's FUSE for block devices.
  const bool ntfs3g = kind == "ntfs-3g";
  const std::string kernelKind = ntfs3g ? "fuseblk" : kind;
  const std::string maker = ntfs3g ? "mkfs.ntfs" : "mkfs." + kind;
  if (!KernelKnows(kernelKind)) {
    whyNot_ = "this kernel has no " + kernelKind + " (not in /proc/filesystems)";
    return false;
  }
  std::string mkfs = FindProgram(maker);
  std::string mount = FindProgram("mount");
  if (mkfs.empty() || mount.empty() || (ntfs3g && FindProgram("mount.ntfs-3g").empty())) {
    whyNot_ = "no " + maker + ", mount or mount." + kind + " program (scripts/install-deps.sh installs them)";
    return false;
  }
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? SafeName(std::string(info->test_suite_name()) + "." + info->name()) : "image";
  fs::path base = fs::temp_directory_path() / "pomiruka-tests";
  std::error_code error;
  fs::create_directories(base, error);
  std::string pattern = (base / (name + "-" + kind + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    whyNot_ = "no folder for the image under " + base.string();
    return false;
  }
  folder_ = pattern;
  // Open to every user, so that a test may act as another one in it.
  fs::permissions(folder_,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  error);
  image_ = folder_ / (kind + ".img");
  mountPoint_ = folder_ / "mounted";
  fs::create_directory(mountPoint_, error);
  { std::ofstream file(image_, std::ios::binary); }
  fs::resize_file(image_, size, error);
  if (error) {
    whyNot_ = "no sparse image of " + std::to_string(size) + " bytes: " + error.message();
    return false;
  }
  std::string output;
  std::vector<std::string> make = {mkfs};
  std::istringstream words(options);
  for (std::string word; words >> word;) make.push_back(word);
  make.push_back(image_.string());
  if (!Run(make, output)) {
    whyNot_ = "mkfs." + kind + " failed: " + output;
    return false;
  }
  MountPrivately();
  std::string how = mountOptions.empty() ? std::string("loop") : "loop," + mountOptions;
  if (!Run({mount, "-o", how, "-t", kind, image_.string(), mountPoint_.string()}, output)) {
    whyNot_ = "mount -o loop refused it (no loop device, or not allowed here): " + output;
    return false;
  }
  mounted_ = true;
  return true;
}

LoopMountedImage::~LoopMountedImage() {
  if (mounted_) {
    // The loop device goes with the last unmount; a file still open keeps the
    // file system busy, and then it goes once that is closed.
    if (umount2(mountPoint_.c_str(), 0) != 0) umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  if (folder_.empty()) return;
  std::error_code ignored;
  fs::remove(image_, ignored);
  fs::remove(mountPoint_, ignored);
  fs::remove(folder_, ignored);
}
