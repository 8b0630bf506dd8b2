// What makes two paths one file or one folder: the volume it lives on and its
// index there. Links, junctions and hard links give one file many paths.
#pragma once

#include "platform/win32.h"

struct FileIdentity {
  DWORD Volume;
  DWORD IndexHigh;
  DWORD IndexLow;

  bool operator==(const FileIdentity&) const = default;
  bool operator<(const FileIdentity& other) const {
    if (Volume != other.Volume) return Volume < other.Volume;
    if (IndexHigh != other.IndexHigh) return IndexHigh < other.IndexHigh;
    return IndexLow < other.IndexLow;
  }
};

// Of an open file; false when the system cannot tell.
bool ReadIdentity(HANDLE file, FileIdentity& identity);

// Of a folder or a file, opened only to ask, which no sharing mode refuses;
// false when it cannot be opened or told.
bool ReadPathIdentity(LPCWSTR path, FileIdentity& identity);
inline bool ReadFolderIdentity(LPCWSTR path, FileIdentity& identity) { return ReadPathIdentity(path, identity); }
