/*
 * Checks the Win32-style file search calls against real files, folders and symlinks made in a
 * temporary tree. One helper runs a whole search and returns names in the order found, so the
 * first test can check both that order and, through a map, each entry's attributes and size. The
 * other tests call the search directly, for patterns it must refuse and for a name whose bytes
 * must survive the trip to UTF-16 and back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/win32.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  DWORD attributes;
  uint64_t size;
};

std::vector<std::pair<std::string, Entry>> List(const fs::path& folder) {
  std::vector<std::pair<std::string, Entry>> out;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((ToWide(folder) + u"/*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    // The size comes in two 32-bit halves: 5 GiB + 3 is high 1 and low 0x40000003. Widening before
    // the shift keeps the high half.
    out.push_back({FromWide(data.cFileName).string(),
                   {data.dwFileAttributes, (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow}});
  } while (FindNextFileW(find, &data));
  // Read before FindClose, which could replace the last error; any other code means the listing
  // broke off early.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(find);
  return out;
}

}  // namespace

TEST(Find, ListsDotsFirstThenEveryEntryWithAttributesAndWholeSizes) {
  TempTree tree;
  tree.Write("small", "12345");
  tree.WriteSized("huge", (5ull << 30) + 3, 0, true);
  tree.MakeDir("folder");
  fs::create_directory_symlink(tree.At("folder"), tree.At("folder-link"));
  fs::create_symlink(tree.At("small"), tree.At("file-link"));
  fs::create_symlink(tree.At("nowhere"), tree.At("dangling"));

  auto entries = List(tree.Root());
  // A failed search gives an empty list, so this must stop the test before the first two entries
  // are indexed.
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, ".");
  EXPECT_EQ(entries[1].first, "..");
  std::map<std::string, Entry> byName(entries.begin(), entries.end());
  // The two dot entries plus the six made above.
  ASSERT_EQ(byName.size(), 8u);
  for (const char* dir : {".", "..", "folder", "folder-link"}) {
    EXPECT_TRUE(byName[dir].attributes & FILE_ATTRIBUTE_DIRECTORY) << dir;
  }
  for (const char* file : {"small", "huge", "file-link", "dangling"}) {
    EXPECT_FALSE(byName[file].attributes & FILE_ATTRIBUTE_DIRECTORY) << file;
  }
  EXPECT_EQ(byName["small"].size, 5u);
  EXPECT_EQ(byName["file-link"].size, 5u);  // the target's size
  EXPECT_EQ(byName["huge"].size, (5ull << 30) + 3);
  EXPECT_TRUE(byName["folder-link"].attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  // A link to nothing is no file.
  EXPECT_TRUE(byName["dangling"].attributes & FILE_ATTRIBUTE_DEVICE);
  EXPECT_FALSE(byName["file-link"].attributes & FILE_ATTRIBUTE_DEVICE);
}

TEST(Find, RefusesWhatCannotBeEnumerated) {
  TempTree tree;
  tree.Write("file", "x");
  WIN32_FIND_DATAW data;
  // In turn: a missing folder, a file used as a folder, a wildcard other than a bare star, and a
  // folder with no pattern.
  for (std::u16string pattern : {ToWide(tree.At("missing")) + u"/*", ToWide(tree.At("file")) + u"/*",
                                 ToWide(tree.Root()) + u"/x*", ToWide(tree.Root())}) {
    EXPECT_EQ(FindFirstFileW(pattern.c_str(), &data), INVALID_HANDLE_VALUE);
  }
}

TEST(Find, NamesThatAreNotUtf8OpenAndDeleteTheirOwnFile) {
  TempTree tree;
  // Neither byte is valid here: 0xE9 needs continuation bytes but a hyphen follows, and 0xFF never
  // occurs in UTF-8.
  const std::string name = "caf\xE9-\xFF";
  std::ofstream(tree.Root() / name) << "x";
  WIN32_FIND_DATAW data;
  std::u16string folder = ToWide(tree.Root());
  HANDLE find = FindFirstFileW((folder + u"/*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::u16string found;
  do {
    if (std::u16string(data.cFileName) != u"." && std::u16string(data.cFileName) != u"..") found = data.cFileName;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // Each invalid byte becomes the lone surrogate 0xDC00 plus its value, so 0xE9 gives 0xDCE9 and
  // the byte can be recovered when the path is opened.
  EXPECT_EQ(found, u"caf\xDCE9-\xDCFF");
  std::u16string path = folder + u"/" + found;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(DeleteFileW(path.c_str()));
  EXPECT_FALSE(fs::exists(tree.Root() / name));
}
