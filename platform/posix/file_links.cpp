#include "platform/file_links.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/posix/native_path.h"

bool ReadLinkedRealPath(LPCWSTR path, std::vector<WCHAR>& real) {
  real.clear();
  char* resolved = realpath(WideToNative(path).c_str(), nullptr);
  if (resolved == nullptr) return false;
  std::u16string wide = NativeToWide(std::string(resolved));
  std::free(resolved);
  real.assign(wide.begin(), wide.end());
  if (!real.empty() && real.back() == u'/') real.pop_back();  // the root alone
  return true;
}

bool ReadLinkedFileSize(LPCWSTR path, uint64_t& size) {
  struct stat linked = {};
  if (stat(WideToNative(path).c_str(), &linked) != 0 || !S_ISREG(linked.st_mode)) return false;
  size = static_cast<uint64_t>(linked.st_size);
  return true;
}
