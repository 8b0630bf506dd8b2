#include "engine/system_folders.h"

#include <initializer_list>

namespace {

WCHAR LowerAscii(WCHAR c) { return c >= 'A' && c <= 'Z' ? static_cast<WCHAR>(c - 'A' + 'a') : c; }

// Whether name starts with prefix, ASCII letters whatever their case; the
// place after it in rest.
bool StartsWithName(LPCWSTR name, const char* prefix, LPCWSTR& rest) {
  int i = 0;
  for (; prefix[i] != 0; ++i) {
    if (LowerAscii(name[i]) != LowerAscii(static_cast<WCHAR>(prefix[i]))) return false;
  }
  rest = name + i;
  return true;
}

bool IsName(LPCWSTR name, const char* expected) {
  LPCWSTR rest = nullptr;
  return StartsWithName(name, expected, rest) && rest[0] == 0;
}

bool IsNumber(LPCWSTR text) {
  if (text[0] == 0) return false;
  for (; *text != 0; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

}  // namespace

TrashKind TrashKindOf(LPCWSTR name, DWORD attributes) {
  if (IsHiddenSystemFile(attributes)) return TrashAtVolumeRoot;
  for (const char* system : {"$RECYCLE.BIN", "RECYCLER", "System Volume Information", ".Trash"}) {
    if (IsName(name, system)) return TrashAtVolumeRoot;
  }
  LPCWSTR user = nullptr;
  if (StartsWithName(name, ".Trash-", user) && IsNumber(user)) return TrashAtVolumeRoot;
  if (IsName(name, "Trash")) return TrashOfHome;
  return NotTrash;
}
