#include "platform/system_folders.h"

std::basic_string<WCHAR> FullFolderPath(const std::basic_string<WCHAR>& given) {
  if (given.empty()) return {};
  WCHAR full[MAX_PATH];
  DWORD length = GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return {};
  while (length > 1 && full[length - 1] == '\\' && !PathIsRootW(full)) full[--length] = 0;
  return std::basic_string<WCHAR>(full, length);
}

BOOL FolderIsVolumeRoot(LPCWSTR path) {
  WCHAR volume[MAX_PATH];
  if (!GetVolumePathNameW(path, volume, MAX_PATH)) return FALSE;
  // The volume's path ends in a separator; the folder's may not.
  int length = lstrlenW(volume);
  int pathLength = lstrlenW(path);
  while (pathLength > 0 && (path[pathLength - 1] == '\\' || path[pathLength - 1] == '/')) --pathLength;
  while (length > 0 && volume[length - 1] == '\\') --length;
  return length == pathLength && CompareStringOrdinal(path, pathLength, volume, length, TRUE) == CSTR_EQUAL;
}

int HomeTrashPath(WCHAR* path) {
  path[0] = 0;
  return 0;
}
