#include "platform/file_links.h"
#include "platform/exact_paths.h"

#include "platform/path_text.h"

bool ReadLinkedRealPath(LPCWSTR path, std::vector<WCHAR>& real) {
  real.clear();
  // Opened for no access: only to ask where it is, which reads nothing of it.
  HANDLE file = OpenToAsk(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool known = ReadFinalPath(file, 0, real);
  CloseHandle(file);
  return known;
}

bool ReadLinkedFileSize(LPCWSTR path, uint64_t& size) {
  // Opened for no access, following the link: only to ask its size.
  HANDLE file = CreateFileW(OpenName(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  bool known =
      GetFileInformationByHandle(file, &information) && !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(file);
  if (known) size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return known;
}
