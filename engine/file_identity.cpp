#include "engine/file_identity.h"

bool ReadIdentity(HANDLE file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
  return true;
}

bool ReadPathIdentity(LPCWSTR path, FileIdentity& identity) {
  HANDLE folder = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  bool known = ReadIdentity(folder, identity);
  CloseHandle(folder);
  return known;
}

namespace {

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

}  // namespace

bool ReadRealPath(HANDLE file, std::vector<WCHAR>& real) { return ReadFinalPath(file, 0, real); }

bool ReadVolumePath(HANDLE file, std::vector<WCHAR>& place) { return ReadFinalPath(file, VOLUME_NAME_GUID, place); }
