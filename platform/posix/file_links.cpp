/*
 * Follows a path through its links to tell the real path or the size of what it leads to. Paths
 * shorter than PATH_MAX go to realpath; longer ones are opened through PathLookup and their name
 * is read back from /proc. Both public functions report failure by returning false.
 */
#include "platform/file_links.h"

#include <sys/stat.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/native_path.h"
#include "platform/posix/path_lookup.h"

namespace {

// The kernel's name of what the path leads to, every link resolved, for a
// path too long for realpath.
bool ResolveLongPath(const std::string& native, std::string& resolved) {
  PathLookup lookup(native);
  int fd = lookup.Reached() ? openat(lookup.Folder(), lookup.Rest(), O_PATH | O_CLOEXEC) : -1;
  if (fd < 0) return false;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  resolved.assign(256, '\0');
  ssize_t read;
  // readlink cuts a long name short without an error, so a result that fills the buffer may be
  // incomplete: 256 bytes read into 256 means another try with 512.
  while ((read = readlink(link, resolved.data(), resolved.size())) >= 0 &&
         static_cast<size_t>(read) == resolved.size()) {
    resolved.resize(resolved.size() * 2);
  }
  close(fd);
  if (read <= 0 || resolved[0] != '/') return false;
  resolved.resize(static_cast<size_t>(read));
  return true;
}

}  // namespace

bool ReadLinkedRealPath(LPCWSTR path, std::vector<WCHAR>& real) {
  real.clear();
  std::string native = WideToNative(path);
  std::string resolved;
  if (native.size() < PATH_MAX) {
    char* whole = realpath(native.c_str(), nullptr);
    if (whole == nullptr) return false;
    resolved = whole;
    std::free(whole);
  } else if (!ResolveLongPath(native, resolved)) {
    return false;
  }
  std::u16string wide = NativeToWide(resolved);
  real.assign(wide.begin(), wide.end());
  // "/" thus becomes an empty result with a true return, so an empty real path alone does not mean
  // failure.
  if (!real.empty() && real.back() == u'/') real.pop_back();  // the root alone
  return true;
}

bool ReadLinkedFileSize(LPCWSTR path, uint64_t& size) {
  struct stat linked = {};
  std::string native = WideToNative(path);
  PathLookup lookup(native);
  // Folders and devices are refused too, and size is then left as it was.
  if (!lookup.Reached() || fstatat(lookup.Folder(), lookup.Rest(), &linked, 0) != 0 || !S_ISREG(linked.st_mode)) {
    return false;
  }
  size = static_cast<uint64_t>(linked.st_size);
  return true;
}
