// What makes two paths one file or one folder: the volume it lives on and its
// index there. Links, junctions and hard links give one file many paths.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

// Where the system gives them (Windows 8 and later: FileIdInfo), from the
// volume's 64-bit serial and the file's 128-bit id, which ReFS needs; else
// from the 32-bit serial and the 64-bit index. Kept in 12 bytes (a digest
// holds one): the upper halves are mixed into the lower ones, exactly so
// where they are 0 (NTFS, FAT); two files told apart by the upper halves
// alone may then read as one, which only ever leaves a file out of a group.
// Folded, unlike FileId (platform/file_ids.h), which the acts hold whole.
struct FoldedFileId {
  DWORD Volume;
  DWORD IndexHigh;
  DWORD IndexLow;

  bool operator==(const FoldedFileId&) const = default;
  bool operator<(const FoldedFileId& other) const {
    if (Volume != other.Volume) return Volume < other.Volume;
    if (IndexHigh != other.IndexHigh) return IndexHigh < other.IndexHigh;
    return IndexLow < other.IndexLow;
  }
};

// An identity from a volume serial and a 128-bit file id (16 bytes, little
// end first); false for an id of 0 or all ones, which a file system without
// ids gives every file (also -1 in the low 64 bits alone): such a file is
// never the same as another.
bool IdentityFromFileId(uint64_t volumeSerial, const BYTE* id, FoldedFileId& identity);

// Of an open file; false when the system cannot tell.
bool ReadIdentity(HANDLE file, FoldedFileId& identity);
// Whether a file's identity stays its own once it is closed: not so on network
// and redirected drives, which may give a closed file's id to another. From
// its real path (ReadRealPath; a share's is "\\?\UNC\...") and whether its
// drive letter is one the system calls remote (GetDriveTypeW: DRIVE_REMOTE);
// an empty path cannot tell, so false.
bool IdentityOutlivesHandle(const std::vector<WCHAR>& realPath, bool remoteDrive);
// The same of an open file, from where it lies (POSIX: always so).
bool IdentityOutlives(HANDLE file);
// As ReadIdentity, for a record that keeps the identity after the file is
// closed: false also where it would not stay the file's own.
bool ReadLastingIdentity(HANDLE file, FoldedFileId& identity);

// Of a folder or a file, opened only to ask, which no sharing mode refuses;
// false when it cannot be opened or told.
bool ReadPathIdentity(LPCWSTR path, FoldedFileId& identity);
inline bool ReadFolderIdentity(LPCWSTR path, FoldedFileId& identity) { return ReadPathIdentity(path, identity); }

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
