// What makes two paths one file or one folder: the volume it lives on and its
// index there. Links, junctions and hard links give one file many paths.
#pragma once

#include <vector>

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

// The real path of an open file or folder, every link resolved, in the one
// form the system gives for all (Windows: "\\?\C:\..."). A root's
// separator at the end goes, so that any folder's path is a prefix of what
// lies in it followed by a separator. False, and real empty, when it cannot
// be read.
bool ReadRealPath(HANDLE file, std::vector<WCHAR>& real);
// Its place: the path within its volume after the volume's own name, the same
// whichever drive letter, share, subst, junction or mount it was reached by
// (Windows: "\\?\Volume{...}\..."; POSIX: "//MAJOR:MINOR/..."). False, and
// place empty, when it cannot be read.
bool ReadVolumePath(HANDLE file, std::vector<WCHAR>& place);
