#include "engine/chunk_walk.h"

bool MoveFilePosition(HANDLE file, LONG distance, DWORD method) {
  // The high part lets a position pass 4 GiB; with it, failure is told by the
  // last error, since the low part alone may be all ones.
  LONG high = 0;
  DWORD low = SetFilePointer(file, distance, &high, method);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}
