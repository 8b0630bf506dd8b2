#include "platform/posix/path_lookup.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/internal.h"

// Each step goes through the folders of up to PATH_MAX - 1 bytes of the path
// at once, as a whole-path lookup would: links on the way are followed, ".."
// goes to the real parent. Only the folder of the last step stays open.
PathLookup::PathLookup(const std::string& native) : rest_(native.c_str()) {
  size_t at = 0;
  while (native.size() - at >= PATH_MAX) {
    size_t cut = native.rfind('/', at + PATH_MAX - 2);
    if (cut == std::string::npos || cut < at) {
      errno = ENAMETOOLONG;  // a single name longer than any file system holds
      break;
    }
    std::string step = cut == at ? std::string("/") : native.substr(at, cut - at);
    int next = RetryingFalseLoops([&] { return openat(folder_, step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    int error = errno;
    if (folder_ != AT_FDCWD) close(folder_);
    folder_ = next;
    if (next < 0) {
      folder_ = -1;
      errno = error;
      return;
    }
    at = cut + 1;
    while (at < native.size() && native[at] == '/') ++at;
    rest_ = at < native.size() ? native.c_str() + at : ".";
  }
  if (native.size() - at >= PATH_MAX) {
    if (folder_ >= 0) close(folder_);
    folder_ = -1;
  }
}

PathLookup::~PathLookup() {
  if (folder_ >= 0) close(folder_);
}
