// What the console program takes from the system, read from its own .exe: a
// console program that loads user32 or gdi32 is never told of a sign-out or a
// shutdown, so it loads neither (nor shlwapi, which would bring them in).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const ScanExe = POMIRUKA_SCAN_EXE;

template <typename T>
bool ReadAt(const std::vector<char>& image, size_t offset, T& value) {
  if (offset > image.size() || image.size() - offset < sizeof value) return false;
  std::memcpy(&value, image.data() + offset, sizeof value);
  return true;
}

// The names of the DLLs a PE32+ image imports, upper case; empty when the
// file is no such image.
std::set<std::string> ImportedDlls(const std::vector<char>& image) {
  std::set<std::string> names;
  uint32_t header = 0, signature = 0;
  uint16_t sections = 0, optionalSize = 0, magic = 0;
  if (!ReadAt(image, 0x3C, header) || !ReadAt(image, header, signature) || signature != 0x4550) return names;
  const size_t file = header + 4;
  if (!ReadAt(image, file + 2, sections) || !ReadAt(image, file + 16, optionalSize)) return names;
  const size_t optional = file + 20;
  if (!ReadAt(image, optional, magic) || magic != 0x20B) return names;  // PE32+
  uint32_t importRva = 0;
  if (!ReadAt(image, optional + 112 + 8, importRva) || importRva == 0) return names;  // data directory 1
  // A virtual address into the file, through the section that holds it.
  auto offsetOf = [&](uint32_t rva, size_t& offset) {
    for (uint16_t s = 0; s < sections; ++s) {
      const size_t section = optional + optionalSize + s * 40u;
      uint32_t size = 0, address = 0, raw = 0;
      if (!ReadAt(image, section + 8, size) || !ReadAt(image, section + 12, address) ||
          !ReadAt(image, section + 20, raw)) {
        return false;
      }
      if (rva >= address && rva < address + size) {
        offset = raw + (rva - address);
        return true;
      }
    }
    return false;
  };
  size_t descriptor = 0;
  if (!offsetOf(importRva, descriptor)) return names;
  for (;; descriptor += 20) {
    uint32_t nameRva = 0;
    size_t name = 0;
    if (!ReadAt(image, descriptor + 12, nameRva) || nameRva == 0 || !offsetOf(nameRva, name)) break;
    std::string dll;
    for (; name < image.size() && image[name] != 0; ++name) {
      dll += static_cast<char>(std::toupper(static_cast<unsigned char>(image[name])));
    }
    names.insert(dll);
  }
  return names;
}

TEST(ConsoleImports, TheConsoleProgramLoadsNoWindowingLibrary) {
  std::ifstream in(ScanExe, std::ios::binary);
  ASSERT_TRUE(in) << ScanExe;
  const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::set<std::string> dlls = ImportedDlls(image);
  // It is read at all: the system's own library is always among them.
  ASSERT_EQ(dlls.count("KERNEL32.DLL"), 1u);
  for (const char* windowing : {"USER32.DLL", "GDI32.DLL", "SHLWAPI.DLL", "SHELL32.DLL", "COMCTL32.DLL"}) {
    EXPECT_EQ(dlls.count(windowing), 0u) << windowing;
  }
}

}  // namespace
