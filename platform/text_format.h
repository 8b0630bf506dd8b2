// The engine's own formatter of short texts, the same in both builds: on
// Windows the console program so needs no user32 (its wsprintfW), whose mere
// loading keeps the system's sign-out and shutdown events from a console
// program's handler.
#pragma once

#include "platform/win32.h"

// Writes format into out, of capacity units (the terminating zero included),
// cutting what does not fit; returns the units written without the zero.
// Knows %s (a wide string), %d, %u, zero-padded widths such as %04d, and %%.
int FormatText(LPWSTR out, int capacity, LPCWSTR format, ...);
