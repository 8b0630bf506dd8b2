/*
 * Zero-terminated UTF-16 string calls for builds without Win32; lstrcatW finds the end with
 * lstrlenW and has lstrcpyW write from there, neither checking the room in to.
 */
#include "platform/win32.h"

LPWSTR lstrcpyW(LPWSTR to, LPCWSTR from) {
  LPWSTR d = to;
  while ((*d++ = *from++) != 0) {
  }
  return to;
}

LPWSTR lstrcatW(LPWSTR to, LPCWSTR from) {
  lstrcpyW(to + lstrlenW(to), from);
  return to;
}

// Copies at most length - 1 units and always terminates, as on Windows.
LPWSTR lstrcpynW(LPWSTR to, LPCWSTR from, int length) {
  if (length <= 0) return to;
  int i = 0;
  for (; i < length - 1 && from[i] != 0; ++i) to[i] = from[i];
  to[i] = 0;
  return to;
}

int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  // Units compare by value, giving exactly -1, 0 or 1.
  return (*a > *b) - (*a < *b);
}

int lstrlenW(LPCWSTR s) {
  if (s == nullptr) return 0;
  int n = 0;
  while (s[n] != 0) ++n;
  return n;
}

