#include "platform/system_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/posix/native_path.h"
#include "platform/posix/path_lookup.h"

std::basic_string<WCHAR> FullFolderPath(const std::basic_string<WCHAR>& given) {
  std::basic_string<WCHAR> folder = given;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

BOOL FolderIsVolumeRoot(LPCWSTR path) {
  std::string native = WideToNative(path);
  PathLookup lookup(native);
  struct stat here = {}, above = {};
  if (!lookup.Reached() || fstatat(lookup.Folder(), lookup.Rest(), &here, 0) != 0 ||
      fstatat(lookup.Folder(), (std::string(lookup.Rest()) + "/..").c_str(), &above, 0) != 0) {
    return FALSE;
  }
  // "/.." is "/" itself.
  return here.st_dev != above.st_dev || here.st_ino == above.st_ino;
}

int HomeTrashPath(WCHAR* path) {
  path[0] = 0;
  std::string trash;
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_DATA_HOME is to be ignored, as its convention says.
  if (data != nullptr && data[0] == '/') {
    trash = std::string(data) + "/Trash";
  } else if (home != nullptr && home[0] == '/') {
    trash = std::string(home) + "/.local/share/Trash";
  } else {
    return 0;
  }
  if (!NativeToWide(trash.data(), trash.size(), path, MAX_PATH)) return 0;
  return lstrlenW(path);
}
