#include "platform/disk_kind.h"

#include <winioctl.h>

#include <cstddef>

namespace {

// The name that opens the volume mounted at mountPoint ("X:\" or a folder
// ending in a backslash): \\.\X: for a drive letter, else the volume's
// \\?\Volume{...} name without its last backslash.
bool VolumeDeviceName(LPCWSTR mountPoint, WCHAR* device, DWORD capacity) {
  if (mountPoint[0] != 0 && mountPoint[1] == L':' && mountPoint[2] == L'\\' && mountPoint[3] == 0) {
    lstrcpyW(device, L"\\\\.\\?:");
    device[4] = mountPoint[0];
    return true;
  }
  if (!GetVolumeNameForVolumeMountPointW(mountPoint, device, capacity)) return false;
  int length = lstrlenW(device);
  if (length > 0 && device[length - 1] == L'\\') device[length - 1] = 0;
  return true;
}

}  // namespace

bool FolderIsOnRotatingDisk(LPCWSTR folder) {
  DWORD attributes = GetFileAttributesW(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  WCHAR mountPoint[MAX_PATH];
  WCHAR device[MAX_PATH];
  if (!GetVolumePathNameW(folder, mountPoint, MAX_PATH) || !VolumeDeviceName(mountPoint, device, MAX_PATH)) {
    return false;
  }
  // Access 0 asks the device about itself without reading it, so no rights
  // beyond those of any user are needed.
  HANDLE volume = CreateFileW(device, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (volume == INVALID_HANDLE_VALUE) return false;
  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR penalty = {};
  DWORD returned = 0;
  BOOL answered = DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &penalty, sizeof penalty,
                                  &returned, nullptr);
  CloseHandle(volume);
  return answered && returned > offsetof(DEVICE_SEEK_PENALTY_DESCRIPTOR, IncursSeekPenalty) &&
         penalty.IncursSeekPenalty;
}
