// The names tried for a file put into a folder that may hold its name
// already: its own, then numbered before its extension.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

// The number'th try of name into out: name itself, then "stem.2.ext",
// "stem.3.ext", ...; the stem cut (never inside a surrogate pair) so that the
// whole is at most room units, room less than MAX_PATH. A name whose only dot
// starts it has no extension.
void NumberedName(LPCWSTR name, uint32_t number, size_t room, WCHAR (&out)[MAX_PATH]);
