#include "platform/path_text.h"

bool ReadFinalPath(HANDLE file, DWORD flags, std::vector<WCHAR>& real) {
  real.resize(MAX_PATH);
  for (int attempt = 0; attempt < 4; ++attempt) {  // the path may have grown between two calls
    DWORD length = GetFinalPathNameByHandleW(file, real.data(), static_cast<DWORD>(real.size()), flags);
    if (length == 0) break;
    if (length < real.size()) {
      real.resize(length);
      if (!real.empty() && real.back() == PATH_SEPARATOR[0]) real.pop_back();
      return true;
    }
    real.resize(length);  // the size needed, with the terminating zero
  }
  real.clear();
  return false;
}
