// Whether a test may act as another user: root can become one, but a folder
// above the test's files or the program (a chroot made in a private temporary
// folder) may still be closed to that user.
#pragma once

#include <sys/types.h>

#include <filesystem>

// Whether the user may pass through every folder down to path, and run it
// when it is a program; asked in a child that has become that user.
bool UserMayReach(uid_t user, const std::filesystem::path& path);

#include <functional>
#include <string>

// A user made for one test and removed after it (useradd and userdel; no
// home, no login shell, a group of its own). Made only by root where useradd
// is installed; Made() says whether it was, and a test skips without it.
class ThrowawayUser {
 public:
  ThrowawayUser();
  ~ThrowawayUser();
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  bool Made() const { return made_; }
  const std::string& Name() const { return name_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }
  // Runs work in a child process that has become this user, with no other
  // groups; true when work returned true there.
  bool Run(const std::function<bool()>& work) const;

 private:
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool made_ = false;
};
