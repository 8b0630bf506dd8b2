/*
 * Expands the format one unit at a time through put, which drops whatever exceeds capacity - 1, so
 * the closing zero has room. With capacity 4, "%03d" of 12345 gives "123" and returns 3.
 */
#include "platform/text_format.h"

#include <cstdarg>
#include <cstdio>

int FormatText(LPWSTR out, int capacity, LPCWSTR format, ...) {
  if (capacity <= 0) return 0;
  int used = 0;
  auto put = [&](WCHAR c) {
    if (used < capacity - 1) out[used++] = c;
  };
  va_list args;
  va_start(args, format);
  for (const WCHAR* f = format; *f != 0; ++f) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    ++f;
    bool zero = false;
    if (*f == '0') zero = true, ++f;
    int width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
    if (*f == 's') {
      // A width before %s is read but has no effect.
      for (const WCHAR* s = va_arg(args, const WCHAR*); *s != 0; ++s) put(*s);
    } else if (*f == 'd' || *f == 'u') {
      char digits[32];
      if (*f == 'd') {
        std::snprintf(digits, sizeof digits, zero ? "%0*d" : "%*d", width, va_arg(args, int));
      } else {
        std::snprintf(digits, sizeof digits, zero ? "%0*u" : "%*u", width, va_arg(args, unsigned));
      }
      for (const char* d = digits; *d != 0; ++d) put(static_cast<WCHAR>(*d));
    } else if (*f == '%') {
      put('%');
    } else {
      // A format ending in a lone % also stops here, before the loop could step past its zero.
      break;  // a conversion the engine never uses
    }
  }
  va_end(args);
  out[used] = 0;
  return used;
}
