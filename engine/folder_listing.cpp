/*
 * Enumerates a pattern into fixed-size records and their names, laid end to end in a second array.
 * Opened turns true once the system reports the end, an abort stops the loop or the drive proves
 * empty; other failures leave error codes and no entries.
 */
#include "engine/folder_listing.h"

#include "engine/shared_state.h"
#include "platform/exact_paths.h"
#include "platform/held_files.h"

namespace {

// Keeps why the listing failed, read before any other call can change it.
void NoteFailure(FolderListing& listing) {
  listing.Error = GetLastError();
  listing.SystemError = LastSystemError();
}

}  // namespace

void ReadFolderListing(LPCWSTR pattern, FolderListing& listing) {
  listing.Opened = false;
  listing.Error = 0;
  listing.SystemError = 0;
  listing.Entries.clear();
  listing.Names.clear();
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(OpenName(pattern).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    // Only the root of an empty drive lists nothing at all: no "." and no "..".
    listing.Opened = GetLastError() == ERROR_FILE_NOT_FOUND;
    if (!listing.Opened) NoteFailure(listing);
    return;
  }
  for (;;) {
    // An offset, since a pointer into Names would dangle when the vector grows.
    auto name = static_cast<uint32_t>(listing.Names.size());
    // dwReserved0 holds a tag only when the reparse attribute is set.
    DWORD tag = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? entry.dwReserved0 : 0;
    listing.Entries.push_back({entry.dwFileAttributes, entry.nFileSizeHigh, entry.nFileSizeLow, tag, name});
    listing.Names.insert(listing.Names.end(), entry.cFileName, entry.cFileName + lstrlenW(entry.cFileName) + 1);
    // An abort still ends with Opened true, so the entries may be only part of the folder.
    if (AbortRequested()) break;
    if (!FindNextFileW(find, &entry)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) {
        NoteFailure(listing);
        FindClose(find);
        listing.Entries.clear();
        listing.Names.clear();
        return;
      }
      break;
    }
  }
  listing.Opened = true;
  FindClose(find);
}
