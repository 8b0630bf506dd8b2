#include "platform/file_links.h"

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
