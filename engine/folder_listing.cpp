#include "engine/folder_listing.h"

#include "engine/shared_state.h"

void ReadFolderListing(LPCWSTR pattern, FolderListing& listing) {
  listing.Opened = false;
  listing.Entries.clear();
  listing.Names.clear();
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  listing.Opened = true;
  do {
    auto name = static_cast<uint32_t>(listing.Names.size());
    listing.Entries.push_back({entry.dwFileAttributes, entry.nFileSizeHigh, entry.nFileSizeLow, name});
    listing.Names.insert(listing.Names.end(), entry.cFileName, entry.cFileName + lstrlenW(entry.cFileName) + 1);
  } while (!AbortRequested() && FindNextFileW(find, &entry));
  FindClose(find);
}
