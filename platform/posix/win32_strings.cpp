#include <cstdarg>
#include <cstdio>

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
  return (*a > *b) - (*a < *b);
}

int lstrlenW(LPCWSTR s) {
  if (s == nullptr) return 0;
  int n = 0;
  while (s[n] != 0) ++n;
  return n;
}

int wsprintfW(LPWSTR out, LPCWSTR format, ...) {
  constexpr int Limit = 1024;  // units, terminating zero included
  int used = 0;
  auto put = [&](WCHAR c) {
    if (used < Limit - 1) out[used++] = c;
  };
  va_list args;
  va_start(args, format);
  for (const WCHAR* f = format; *f != 0; ++f) {
    if (*f != u'%') {
      put(*f);
      continue;
    }
    ++f;
    bool zero = false;
    if (*f == u'0') zero = true, ++f;
    int width = 0;
    while (*f >= u'0' && *f <= u'9') width = width * 10 + (*f++ - u'0');
    if (*f == u's') {
      for (const WCHAR* s = va_arg(args, const WCHAR*); *s != 0; ++s) put(*s);
    } else if (*f == u'd' || *f == u'u') {
      char digits[32];
      if (*f == u'd') {
        std::snprintf(digits, sizeof digits, zero ? "%0*d" : "%*d", width, va_arg(args, int));
      } else {
        std::snprintf(digits, sizeof digits, zero ? "%0*u" : "%*u", width, va_arg(args, unsigned));
      }
      for (const char* d = digits; *d != 0; ++d) put(static_cast<WCHAR>(*d));
    } else if (*f == u'%') {
      put(u'%');
    } else {
      break;  // a conversion the engine never uses
    }
  }
  va_end(args);
  out[used] = 0;
  return used;
}
