#include "platform/file_links.h"

bool ReadLinkedRealPath(LPCWSTR path, std::vector<WCHAR>& real) {
  real.clear();
  // Opened for no access: only to ask where it is, which reads nothing of it.
  HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  real.resize(MAX_PATH);
  DWORD length = GetFinalPathNameByHandleW(file, real.data(), static_cast<DWORD>(real.size()), 0);
  if (length >= real.size()) {
    real.resize(length);
    length = GetFinalPathNameByHandleW(file, real.data(), static_cast<DWORD>(real.size()), 0);
  }
  CloseHandle(file);
  if (length == 0 || length >= real.size()) {
    real.clear();
    return false;
  }
  real.resize(length);
  if (!real.empty() && real.back() == L'\\') real.pop_back();
  return true;
}

bool ReadLinkedFileSize(LPCWSTR path, uint64_t& size) {
  // Opened for no access, following the link: only to ask its size.
  HANDLE file =
      CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  bool known =
      GetFileInformationByHandle(file, &information) && !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(file);
  if (known) size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return known;
}
