// Whether a folder is on a rotating disk, checked against what the system says
// by another route: natively lsblk's ROTA column, under Wine its drives.
#include <gtest/gtest.h>

#include <cstdio>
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

}  // namespace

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

// lsblk's ROTA for the block device, 1 or 0; -1 when lsblk does not list it.
int LsblkRotational(dev_t device) {
  FILE* out = popen("lsblk -rno MAJ:MIN,ROTA 2>/dev/null", "r");
  if (out == nullptr) return -1;
  std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  int rotational = -1;
  char line[256];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::string text(line);
    size_t space = text.find(' ');
    if (space != std::string::npos && text.compare(0, space, wanted) == 0 && space + 1 < text.size()) {
      rotational = text[space + 1] == '1' ? 1 : 0;
    }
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

TEST(DiskKind, TheTemporaryFolderIsRotatingExactlyWhenLsblkSaysItsDiskIs) {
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
