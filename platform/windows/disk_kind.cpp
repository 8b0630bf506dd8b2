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

// The descriptor's string at offset, or empty: 0 means the device has none,
// and one that does not lie within what was returned is not trusted.
const char* DescriptorString(const BYTE* descriptor, DWORD returned, DWORD offset) {
  if (offset == 0 || offset >= returned) return "";
  const char* text = reinterpret_cast<const char*>(descriptor + offset);
  for (DWORD i = offset; i < returned; ++i) {
    if (descriptor[i] == 0) return text;
  }
  return "";
}

// Asked before the seek penalty, which a hypervisor's disk may claim: its bus,
// or the vendor and product it reports.
bool IsHypervisorsDisk(HANDLE volume) {
  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  // The descriptor with its strings after it; 1 KiB holds every known one.
  alignas(STORAGE_DEVICE_DESCRIPTOR) BYTE buffer[1024] = {};
  DWORD returned = 0;
  if (!DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer, sizeof buffer, &returned,
                       nullptr) ||
      returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, RawPropertiesLength)) {
    return false;
  }
  const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer);
  DiskNames names = {"", "", DescriptorString(buffer, returned, descriptor->VendorIdOffset),
                     DescriptorString(buffer, returned, descriptor->ProductIdOffset),
                     descriptor->BusType == BusTypeVirtual || descriptor->BusType == BusTypeFileBackedVirtual};
  return IsVirtualDisk(names);
}

bool IncursSeekPenalty(HANDLE volume) {
  STORAGE_PROPERTY_QUERY query = {};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR penalty = {};
  DWORD returned = 0;
  BOOL answered = DeviceIoControl(volume, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &penalty, sizeof penalty,
                                  &returned, nullptr);
  return answered && returned > offsetof(DEVICE_SEEK_PENALTY_DESCRIPTOR, IncursSeekPenalty) &&
         penalty.IncursSeekPenalty;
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
  bool rotating = !IsHypervisorsDisk(volume) && IncursSeekPenalty(volume);
  CloseHandle(volume);
  return rotating;
}
