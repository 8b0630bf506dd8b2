/*
 * Reads a file's identity from an open handle, widening a 64-bit index to 16 bytes so that one
 * comparison serves both sources.
 */
#include "platform/file_ids.h"

#include <cstring>

bool ReadFileId(HANDLE file, FileId& id) {
#ifdef _WIN32
  // FILE_ID_INFO and its class (18), from Windows 8 on; the build's headers
  // stop at Windows 7, where the call fails and the index below serves.
  struct {
    ULONGLONG VolumeSerialNumber;
    BYTE Identifier[16];
  } info;
  static_assert(sizeof info == 24, "FILE_ID_INFO's layout");
  if (GetFileInformationByHandleEx(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(18), &info, sizeof info)) {
    id.Volume = info.VolumeSerialNumber;
    std::memcpy(id.Id, info.Identifier, sizeof id.Id);
    return true;
  }
#endif
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return false;
  id.Volume = information.dwVolumeSerialNumber;
  std::memset(id.Id, 0, sizeof id.Id);
  // Low byte first: nFileIndexLow 0x0102 gives Id[0] = 2 and Id[1] = 1; bytes 8 to 15 stay zero.
  for (int i = 0; i < 4; ++i) {
    id.Id[i] = static_cast<BYTE>(information.nFileIndexLow >> (8 * i));
    id.Id[4 + i] = static_cast<BYTE>(information.nFileIndexHigh >> (8 * i));
  }
  return true;
}

bool FileIdKnown(const BYTE* id) {
  // An index of -1 widened above is eight 0xFF bytes, then eight zeros, which the test for all
  // ones would miss.
  bool zero = true, ones = true, lowOnes = true, highZero = true;
  for (int i = 0; i < 16; ++i) {
    zero = zero && id[i] == 0;
    ones = ones && id[i] == 0xFF;
    if (i < 8) lowOnes = lowOnes && id[i] == 0xFF;
    if (i >= 8) highZero = highZero && id[i] == 0;
  }
  return !zero && !ones && !(lowOnes && highZero);
}

bool SameFileId(const FileId& a, const FileId& b) {
  // Testing a.Id is enough, as b.Id holds equal bytes by then.
  return a.Volume == b.Volume && std::memcmp(a.Id, b.Id, sizeof a.Id) == 0 && FileIdKnown(a.Id);
}
