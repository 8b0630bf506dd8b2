#include "platform/system_folders.h"

#include "platform/path_text.h"

namespace {

// "D:" or "D:photos": relative to that drive's current folder.
bool IsDriveRelative(const std::basic_string<WCHAR>& path) {
  return path.size() >= 2 && path[1] == ':' && (path.size() == 2 || !IsSeparator(path[2]));
}

}  // namespace

std::basic_string<WCHAR> FullFolderPath(const std::basic_string<WCHAR>& given) {
  if (given.empty()) return {};
  std::basic_string<WCHAR> folder = given;
  if (IsDriveRelative(given)) {
    WCHAR full[MAX_PATH];
    DWORD length = GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return {};
    folder.assign(full, length);
  }
  while (folder.size() > 1 && IsSeparator(folder.back()) && !PathIsRootW(folder.c_str())) folder.pop_back();
  // A drive's root keeps its separator: "D:" alone would be its current folder.
  if (folder.size() == 2 && folder[1] == ':') folder += '\\';
  return folder;
}

BOOL VolumeIgnoresCase(LPCWSTR) { return TRUE; }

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
