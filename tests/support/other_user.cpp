#include "tests/support/other_user.h"

#include <grp.h>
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
    int mode = stat(name, &st) == 0 && S_ISDIR(st.st_mode) ? X_OK : R_OK | X_OK;
    _exit(access(name, mode) == 0 ? 0 : 1);
  }
  int status = -1;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
