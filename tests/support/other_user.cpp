/*
 * Lets root ask or do something as another user. Each act forks a child that drops its extra
 * groups, then changes group and user, and hands one bit back as its exit status. Only a normal
 * exit with code 0 counts as yes, so a failed fork, a signal and the child's code 2 for a refused
 * switch all read as false. ThrowawayUser adds the account itself, made and removed by system
 * tools that RunTool starts.
 */
#include "tests/support/other_user.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

bool UserMayReach(uid_t user, const std::filesystem::path& path) {
  const char* name = path.c_str();
  pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe in the child of a process that may have threads.
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
    struct stat st;
    // A folder needs only search permission, a file must be readable too. access judges by the
    // real ids, which root's setgid and setuid change along with the effective ones.
    int mode = stat(name, &st) == 0 && S_ISDIR(st.st_mode) ? X_OK : R_OK | X_OK;
    _exit(access(name, mode) == 0 ? 0 : 1);
  }
  int status = -1;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

extern char** environ;

namespace {

// Runs a program of the system with args and waits; true when it exited 0.
bool RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ThrowawayUser::ThrowawayUser() {
  static std::atomic<int> made{0};
  // Process 123456 names its users "pomt23456x0", then "pomt23456x1".
  name_ = "pomt" + std::to_string(getpid() % 100000) + "x" + std::to_string(made++);
  // Every early return leaves made_ false, so Run refuses and the destructor removes nothing.
  if (geteuid() != 0 || access("/usr/sbin/useradd", X_OK) != 0) return;
  if (!RunTool({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", name_})) return;
  struct passwd* entry = getpwnam(name_.c_str());
  // The account exists by now, and the destructor would skip it, so it is deleted here.
  if (entry == nullptr) {
    RunTool({"/usr/sbin/userdel", name_});
    return;
  }
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
  made_ = true;
}

ThrowawayUser::~ThrowawayUser() {
  if (made_) RunTool({"/usr/sbin/userdel", name_});
}

bool ThrowawayUser::Run(const std::function<bool()>& work) const {
  if (!made_) return false;
  // Text still buffered would be copied into the child, where work could flush it a second time.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // The user id goes last: without root the groups could no longer be changed.
    if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) _exit(2);
    // _exit keeps the child from running the exit handlers and static destructors it copied from
    // the parent.
    _exit(work() ? 0 : 1);
  }
  int status = -1;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
