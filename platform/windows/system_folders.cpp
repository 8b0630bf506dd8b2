#include "platform/system_folders.h"

#include "platform/exact_paths.h"
#include "platform/path_text.h"

namespace {

// "D:" or "D:photos": relative to that drive's current folder.
bool IsDriveRelative(const std::basic_string<WCHAR>& path) {
  return path.size() >= 2 && path[1] == ':' && (path.size() == 2 || !IsSeparator(path[2]));
}

// Whether a path without separators at its end names a root, which keeps one:
// "D:" alone, "\\?\D:" and a share without its separator name something else
// (the drive's current folder, the volume device).
bool IsRootWithoutSeparator(const std::basic_string<WCHAR>& path) {
  std::basic_string<WCHAR> rest = path;
  bool extended = rest.compare(0, 4, L"\\\\?\\") == 0;
  if (extended) rest = rest.substr(4);
  if (rest.size() == 2 && rest[1] == ':') return true;
  if (extended && rest.compare(0, 7, L"Volume{") == 0) return rest.find('\\') == std::basic_string<WCHAR>::npos;
  size_t start = 0;
  if (extended && rest.compare(0, 4, L"UNC\\") == 0) {
    start = 4;
  } else if (!extended && rest.size() > 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    start = 2;
  } else {
    return rest.empty();
  }
  // A share: its server's name and its own, and nothing more.
  size_t between = rest.find_first_of(L"\\/", start);
  return between != std::basic_string<WCHAR>::npos && between > start && between + 1 < rest.size() &&
         rest.find_first_of(L"\\/", between + 1) == std::basic_string<WCHAR>::npos;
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
  while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  if (IsRootWithoutSeparator(folder)) folder += '\\';
  return folder;
}

BOOL VolumeIgnoresCase(LPCWSTR) { return TRUE; }

std::basic_string<WCHAR> AbsoluteFolderPath(const std::basic_string<WCHAR>& given) {
  if (given.empty()) return {};
  if (given.compare(0, 4, L"\\\\?\\") == 0) return FullFolderPath(given);
  WCHAR full[MAX_PATH];
  DWORD length = GetFullPathNameW(given.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return {};
  return FullFolderPath(std::basic_string<WCHAR>(full, length));
}

BOOL PathIsFolder(LPCWSTR path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TRUE : FALSE;
}

namespace {

// The Win32 form of a "\\?\" path: "\\?\E:\x" is "E:\x", "\\?\UNC\s\x" is "\\s\x".
std::basic_string<WCHAR> Win32Form(const std::basic_string<WCHAR>& exact) {
  if (exact.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + exact.substr(7);
  if (exact.compare(0, 4, L"\\\\?\\") == 0) return exact.substr(4);
  return exact;
}

// Whether a full path names the root of its volume, as GetVolumePathNameW says.
bool IsVolumeRootPath(const std::basic_string<WCHAR>& full) {
  WCHAR volume[MAX_PATH];
  if (full.empty() || full.size() >= MAX_PATH || !GetVolumePathNameW(full.c_str(), volume, MAX_PATH)) return false;
  // The volume's path ends in a separator; the folder's may not.
  int length = lstrlenW(volume);
  auto pathLength = static_cast<int>(full.size());
  while (pathLength > 0 && IsSeparator(full[pathLength - 1])) --pathLength;
  while (length > 0 && volume[length - 1] == '\\') --length;
  return length == pathLength && CompareStringOrdinal(full.c_str(), pathLength, volume, length, TRUE) == CSTR_EQUAL;
}

}  // namespace

BOOL FolderIsVolumeRoot(LPCWSTR path) {
  // Judged from the full path, never from the spelling: ".", "E:\Photos\.." are
  // E:'s root (GetVolumePathNameW would take a relative name for the boot
  // volume's). And from where the folder really is: a link or junction to a
  // drive's root is that root too.
  if (IsVolumeRootPath(Win32Form(AbsoluteFolderPath(path)))) return TRUE;
  return IsVolumeRootPath(Win32Form(ExactFolderPath(OpenName(path).c_str()))) ? TRUE : FALSE;
}

int HomeTrashPath(WCHAR* path) {
  path[0] = 0;
  return 0;
}
