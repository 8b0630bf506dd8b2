// One folder's entries, read whole, so that a walk can have the listings of
// folders ahead read for it while it works through the current one.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

struct ListedEntry {
  DWORD Attributes;
  DWORD SizeHigh;
  DWORD SizeLow;
  DWORD ReparseTag;  // beside FILE_ATTRIBUTE_REPARSE_POINT: what kind of link or mount (platform/file_links.h)
  uint32_t Name;     // where its zero-terminated name starts in Names

  uint64_t Size() const { return (static_cast<uint64_t>(SizeHigh) << 32) | SizeLow; }
};

struct FolderListing {
  bool Opened = false;  // false: the folder could not be listed, from its start or part way
  DWORD Error = 0;      // then the Win32 error
  int SystemError = 0;  // and the system's own number (errno on Linux)
  std::vector<ListedEntry> Entries;
  std::vector<WCHAR> Names;

  const WCHAR* NameOf(const ListedEntry& entry) const { return Names.data() + entry.Name; }
};

// Every entry the pattern enumerates, in the order the system gives them. The
// reading stops after the entry at which an abort is seen. A listing that
// fails part way keeps no entries: what it holds is not the folder.
void ReadFolderListing(LPCWSTR pattern, FolderListing& listing);
