#include <cstddef>

#include "platform/disk_kind.h"

namespace {

enum NameField { DeviceField, DriverField, VendorField, ModelField };

// The names by which hypervisors' disks make themselves known, each the start
// of a field, in any case. Vendors and models come padded with spaces, which
// are passed over first.
struct VirtualDiskName {
  NameField Field;
  const char* Start;
};

constexpr VirtualDiskName VirtualDiskNames[] = {
    {DeviceField, "vd"},                  // virtio
    {DeviceField, "xvd"},                 // Xen
    {DriverField, "virtio_blk"},          //
    {DriverField, "vbd"},                 // Xen's front end
    {VendorField, "QEMU"},                //
    {ModelField, "QEMU"},                 // QEMU's ATA and NVMe disks
    {VendorField, "VMware"},              //
    {VendorField, "VBOX"},                //
    {ModelField, "VBOX"},                 // VirtualBox's ATA disk: vendor ATA
    {ModelField, "Virtual disk"},         // VMware, Hyper-V ("Virtual Disk")
    {VendorField, "Msft"},                // Hyper-V, Azure
    {VendorField, "Google"},              //
    {ModelField, "PersistentDisk"},       // Google's, on NVMe without a vendor
    {VendorField, "Amazon"},              //
    {ModelField, "Amazon Elastic Block"}  // EBS on NVMe
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWith(const char* text, const char* start) {
  if (text == nullptr) return false;
  while (*text == ' ') ++text;
  for (; *start != 0; ++start, ++text) {
    if (Lower(*text) != Lower(*start)) return false;
  }
  return true;
}

const char* FieldOf(const DiskNames& disk, NameField field) {
  switch (field) {
    case DeviceField:
      return disk.Device;
    case DriverField:
      return disk.Driver;
    case VendorField:
      return disk.Vendor;
    case ModelField:
      return disk.Model;
  }
  return nullptr;
}

}  // namespace

bool IsVirtualDisk(const DiskNames& disk) {
  if (disk.VirtualBus) return true;
  for (const VirtualDiskName& name : VirtualDiskNames) {
    if (StartsWith(FieldOf(disk, name.Field), name.Start)) return true;
  }
  return false;
}
