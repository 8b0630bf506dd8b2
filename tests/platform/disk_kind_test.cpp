// Which disks are a hypervisor's, by the names they give; whether a folder is
// on a rotating disk, checked against what the system says by another route:
// natively lsblk, under Wine its drives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/disk_kind.h"
#include "tests/support/temp_tree.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace fs = std::filesystem;

namespace {

bool OnRotatingDisk(const fs::path& folder) { return FolderIsOnRotatingDisk(ToWide(folder).c_str()); }

struct DiskCase {
  DiskNames Names;
  bool Virtual;
};

// Names as sysfs and the Windows device descriptor give them, padding included.
const DiskCase DiskCases[] = {
    {{"vda", "virtio_blk", "0x1af4", "", false}, true},
    {{"vdb", "", "", "", false}, true},
    {{"xvda", "vbd", "", "", false}, true},
    {{"sda", "sd", "", "", false}, false},
    {{"sda", "virtio_blk", "", "", false}, true},
    {{"sda", "sd", "QEMU    ", "QEMU HARDDISK   ", false}, true},
    {{"nvme0n1", "nvme", "", "QEMU NVMe Ctrl", false}, true},
    {{"sda", "sd", "VMware  ", "Virtual disk    ", false}, true},
    {{"sda", "sd", "VMware, ", "VMware Virtual S", false}, true},
    {{"sda", "sd", "ATA     ", "VBOX HARDDISK   ", false}, true},
    {{"sdb", "sd", "Msft    ", "Virtual Disk    ", false}, true},
    {{"sda", "sd", "Google  ", "PersistentDisk  ", false}, true},
    {{"nvme0n1", "nvme", "", "Amazon Elastic Block Store", false}, true},
    {{"", "", "Msft", "Virtual Disk", false}, true},
    {{"", "", "", "", true}, true},
    {{"", "", "qemu", "qemu harddisk", false}, true},
    {{"sda", "sd", "ATA     ", "ST2000DM008-2FR1", false}, false},
    {{"sdv", "sd", "ATA     ", "WDC WD40EFRX-68N", false}, false},
    {{"nvme0n1", "nvme", "", "Samsung SSD 980 PRO 1TB", false}, false},
    {{"mmcblk0", "mmcblk", "", "", false}, false},
    {{"sdc", "sd", "WD      ", "Elements 25A2    ", false}, false},
    {{"", "", "Samsung", "SSD 970 EVO", false}, false},
    {{"", "", "ATA", "My Virtual disk", false}, false},
    {{"", "", "", "", false}, false},
};

}  // namespace

TEST(DiskKind, HypervisorsDisksAreKnownByTheirNames) {
  for (const DiskCase& c : DiskCases) {
    SCOPED_TRACE(std::string(c.Names.Device) + " | " + c.Names.Driver + " | " + c.Names.Vendor + " | " + c.Names.Model +
                 (c.Names.VirtualBus ? " | virtual bus" : ""));
    EXPECT_EQ(IsVirtualDisk(c.Names), c.Virtual);
  }
}

// Where the temporary folder is on a rotating disk, this tells a missing
// folder and a file from the folder they are in.
TEST(DiskKind, WhatIsNoFolderIsNotRotating) {
  TempTree tree;
  tree.Write("file", "x");
  EXPECT_FALSE(OnRotatingDisk(tree.At("missing")));
  EXPECT_FALSE(OnRotatingDisk(tree.At("file")));
}

#ifndef _WIN32

namespace {

// Whether lsblk says a disk beneath the block device rotates: one that is no
// hypervisor's and whose ROTA is 1; -1 when lsblk does not list the device.
int LsblkRotational(dev_t device) {
  // lsblk is asked by the device's name, which its uevent file holds.
  std::string uevent =
      "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "/uevent";
  std::string name;
  if (FILE* file = std::fopen(uevent.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      if (std::strncmp(line, "DEVNAME=", 8) == 0) name.assign(line + 8, std::strcspn(line + 8, "\n"));
    }
    std::fclose(file);
  }
  if (name.empty()) return -1;
  std::string command = "lsblk -Psno KNAME,TYPE,ROTA,VENDOR,MODEL /dev/" + name + " 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return -1;
  int rotational = -1;
  char line[512];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    // KNAME="vda" TYPE="disk" ROTA="1" VENDOR="0x1af4" MODEL=""
    std::string text(line);
    auto field = [&](const char* name) {
      size_t at = text.find(std::string(name) + "=\"");
      if (at == std::string::npos) return std::string();
      at += std::strlen(name) + 2;
      return text.substr(at, text.find('"', at) - at);
    };
    if (rotational < 0) rotational = 0;
    std::string type = field("TYPE");
    // Partitions, device-mapper and md devices stand on the disks listed with them.
    if (type != "disk" && type != "loop") continue;
    std::string kname = field("KNAME"), vendor = field("VENDOR"), model = field("MODEL");
    bool virtualDisk = IsVirtualDisk({kname.c_str(), "", vendor.c_str(), model.c_str(), false});
    if (field("ROTA") == "1" && !virtualDisk) rotational = 1;
  }
  pclose(out);
  return rotational;
}

}  // namespace

TEST(DiskKind, FileSystemsWithoutADiskAreNotRotating) {
  fs::path memory = InMemoryFolder();
  if (memory.empty()) GTEST_SKIP() << "no tmpfs at /dev/shm";
  for (const fs::path& folder : {memory, fs::path("/proc")}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(OnRotatingDisk(folder));
  }
}

TEST(DiskKind, TheTemporaryFolderIsRotatingExactlyWhenLsblkSaysADiskBeneathItIs) {
  TempTree tree;
  struct stat info;
  ASSERT_EQ(stat(tree.Root().c_str(), &info), 0);
  int rotational = LsblkRotational(info.st_dev);
  if (rotational < 0) GTEST_SKIP() << "lsblk lists no device " << major(info.st_dev) << ":" << minor(info.st_dev);
  EXPECT_EQ(OnRotatingDisk(tree.Root()), rotational == 1);
  EXPECT_EQ(OnRotatingDisk(tree.MakeDir("a/b")), rotational == 1);
}

#else

// Wine opens C: but does not answer the seek-penalty query, and does not open
// Z: with access 0: nothing says rotating, so nothing is.
TEST(DiskKind, WinesDrivesDoNotSayTheyAreRotating) {
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) {
    GTEST_SKIP() << "on Windows the answer is the disk's";
  }
  TempTree tree;
  for (const fs::path& folder : {fs::path(L"C:\\"), fs::path(L"C:\\windows"), fs::path(L"Z:\\"), tree.Root()}) {
    SCOPED_TRACE(folder.string());
    EXPECT_FALSE(OnRotatingDisk(folder));
  }
}

#endif
