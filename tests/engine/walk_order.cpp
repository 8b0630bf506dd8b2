/*
 * Collects a folder's entry names with the Win32 find calls, unsorted and without the two dot
 * entries.
 */
#include "tests/engine/walk_order.h"

std::vector<std::string> NamesInWalkOrder(const std::filesystem::path& folder) {
  WideString pattern = ToWide(folder) + PATH_SEPARATOR TEXT("*");
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  // A folder that cannot be enumerated yields an empty list, not an error.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = FromWide(entry.cFileName).generic_string();
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return names;
}
