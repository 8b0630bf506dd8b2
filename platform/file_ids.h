// Which file a handle is open on, as the file system numbers its files: the
// volume's serial and the file's id on it. Equal ids of two open files make
// them one file; a closed file's id may pass to another.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// A file's id whole, as the acts hold it; the search keeps a folded one
// (FoldedFileId, engine/file_identity.h) in 12 bytes.
struct FileId {
  uint64_t Volume;
  BYTE Id[16];  // little end first; a 64-bit index is zero-extended
};

// From FILE_ID_INFO where the system gives it (Windows 8 on: the 64-bit
// serial and the 128-bit id, which ReFS needs), else from the 32-bit serial
// and the 64-bit index; POSIX: the device and the inode. False when it cannot
// be read.
bool ReadFileId(HANDLE file, FileId& id);

// Whether an id names one file: 0 is what a file system without ids gives
// every file, all ones (or -1 in the low 64 bits alone) what one gives a file
// it cannot number.
bool FileIdKnown(const BYTE* id);

// Whether two ids are known and those of one file.
bool SameFileId(const FileId& a, const FileId& b);
