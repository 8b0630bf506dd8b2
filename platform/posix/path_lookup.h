// Paths of any length for the POSIX calls: the kernel refuses a path of
// PATH_MAX bytes or more whole, so such a path is looked up in steps, each
// shorter than that, relative to the folder the step before reached.
#pragma once

#include <fcntl.h>

#include <string>

class PathLookup {
 public:
  // native lives at least as long as the lookup: Rest points into it.
  explicit PathLookup(const std::string& native);
  ~PathLookup();
  PathLookup(const PathLookup&) = delete;
  PathLookup& operator=(const PathLookup&) = delete;

  // Whether every step but the last was taken; else errno says why not.
  bool Reached() const { return folder_ != -1; }
  // The folder the rest is relative to: AT_FDCWD for a path short enough to
  // go whole, which then costs nothing more.
  int Folder() const { return folder_; }
  const char* Rest() const { return rest_; }

 private:
  int folder_ = AT_FDCWD;
  const char* rest_;
};

// The path the kernel names the open file or folder by (every link
// resolved), also past the PAGE_SIZE the kernel gives at most: a folder's is
// then found by walking up through "..", a file's as its folder's and the
// name it was opened by, when that name still leads to it. opened is the
// path it was opened by, relative to folder openedIn (AT_FDCWD: a whole
// path; -1: not known). False when none of these tells.
bool DescriptorPath(int fd, int openedIn, const std::string& opened, std::string& path);
